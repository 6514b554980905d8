// A launcher with a public key: the update list's signature, age and expiry
// decide whether the pass goes on; a refused list checks and fetches nothing.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <gcrypt.h>
#else
#include <openssl/evp.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "engine/pass/update_pass.h"
#include "manifest/manifest.h"
#include "manifest/signature.h"
#include "platform/zstd.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

#ifdef _WIN32
// The Windows build has libgcrypt (the launcher verifies with it) and no OpenSSL.
// Each key made has a secret of its own, counted rather than drawn: libgcrypt's
// random generator gathers from the desktop window, and under Wine that starts
// the desktop's process, which keeps the test's output open long after the
// test has ended (ctest then waits for it until the test's time-out).
struct Ed25519Key {
    std::string publicKey;  // 32 raw bytes
    // The deleter passed with the pointer releases the S-expression, so copies of this struct
    // share one private key that is freed with the last of them.
    std::shared_ptr<gcry_sexp> key;

    Ed25519Key() {
        gcry_check_version(nullptr);
        static std::atomic<unsigned> made{0};
        std::string secret(32, '\x5a');
        const unsigned number = ++made;
        std::memcpy(secret.data(), &number, sizeof number);
        gcry_sexp_t secretOnly = nullptr, pair = nullptr;
        gcry_sexp_build(&secretOnly, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", 32,
                        secret.data());
        gcry_ctx_t curve = nullptr;
        gcry_mpi_ec_new(&curve, secretOnly, nullptr);
        gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", curve, 1);
        unsigned bits = 0;
        const void* encoded = q ? gcry_mpi_get_opaque(q, &bits) : nullptr;
        if (encoded) publicKey.assign(static_cast<const char*>(encoded), bits / 8);
        gcry_sexp_build(&pair, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(publicKey.size()), publicKey.data(), 32, secret.data());
        key.reset(pair, &gcry_sexp_release);
        gcry_mpi_release(q);
        gcry_ctx_release(curve);
        gcry_sexp_release(secretOnly);
    }

    // Returns the raw 64-byte signature, the same form the OpenSSL variant gives, so the tests
    // need not know which library signed.
    std::string Sign(const std::string& message) const {
        gcry_sexp_t data = nullptr, signature = nullptr;
        // The %b format takes a length as an int and then a pointer, hence the cast. The message
        // goes in by length, not as a terminated string.
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data());
        gcry_pk_sign(&signature, data, key.get());
        // An Ed25519 signature is R followed by S, 32 bytes each. In the other order it would not
        // verify.
        const std::string raw = Token(signature, "r") + Token(signature, "s");
        gcry_sexp_release(data);
        gcry_sexp_release(signature);
        return raw;
    }

private:
    // Finds the named list inside the S-expression and returns the data after the name: element 0
    // is the name itself, element 1 the value. A value that is absent gives an empty string.
    static std::string Token(gcry_sexp_t sexp, const char* name) {
        gcry_sexp_t token = gcry_sexp_find_token(sexp, name, 0);
        std::size_t length = 0;
        const char* bytes = gcry_sexp_nth_data(token, 1, &length);
        // The bytes point into the token, so they are copied before it is released.
        std::string value(bytes ? bytes : "", bytes ? length : 0);
        gcry_sexp_release(token);
        return value;
    }
};
#else
struct Ed25519Key {
    std::string publicKey;  // 32 raw bytes
    std::shared_ptr<EVP_PKEY> key;

    Ed25519Key() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        // OpenSSL writes into the caller's buffer, so the string needs its full size first. The
        // length goes in as the room available and comes back as the bytes written.
        publicKey.resize(32);
        std::size_t length = publicKey.size();
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    }

    std::string Sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // Room for the fixed 64 bytes of an Ed25519 signature, which EVP_DigestSign fills in
        // place.
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        // The digest stays null because Ed25519 does its own hashing. For the same reason the
        // message is signed in one call below and not fed in pieces.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};
#endif

class SignedList : public ::testing::Test {
protected:
    PassRig rig;
    HttpServer server;
    Ed25519Key operatorKey;
    // Same text as the default of Release::file. Tests that leave the file alone compare the
    // downloaded a.dat with this, so the two have to change together.
    const std::string content = "the game's data";

    // What one publish put on the server: a list of one file, and the
    // launcher's own entry when `launcher` is given.
    struct Release {
        double timestamp = 0.0;
        double published = 0.0;  // 0: no list time
        double expires = 0.0;    // 0: never
        std::string file = "the game's data";
        std::string launcher;
        bool critical = false;  // always checked by its digest
    };

    // The release's list; its objects are put on the server.
    std::string List(const Release& r) {
        server.PutObject("data\\a.dat", r.file);
        std::string root = "<files";
        // Zero leaves the attribute out altogether, so a list without a time or an expiry is
        // tested as such and not as one dated 1970.
        if (r.published > 0) root += " published=\"" + TimestampHex(r.published) + "\"";
        if (r.expires > 0) root += " expires=\"" + TimestampHex(r.expires) + "\"";
        root += ">\n";
        if (!r.launcher.empty()) {
            server.PutObject("vorn-launcher", r.launcher);
            root += "  <self path=\"vorn-launcher\" hash=\"" + Md5Hex(r.launcher) + "\" size=\"" +
                    std::to_string(Bz2(r.launcher).size()) + "\"/>\n";
        }
        // The hash is taken over the plain content, the size over its bz2 form. A critical entry
        // differs only in its element name.
        return root + (r.critical ? "  <critical" : "  <normal") + " path=\"data\\a.dat\" hash=\"" + Md5Hex(r.file) +
               "\" size=\"" + std::to_string(Bz2(r.file).size()) + "\" timestamp=\"" + TimestampHex(r.timestamp) +
               "\"/>\n</files>\n";
    }
    // A list of one file with the given timestamp (and list time, when > 0).
    std::string List(double timestamp, double published = 0.0) {
        return List(Release{.timestamp = timestamp, .published = published});
    }

    // Serves the release, signed, as the whole update folder (a replay too).
    void Serve(const Release& r) {
        // The string is built once and then both served and signed. The signature covers its exact
        // bytes, so even one added space makes it fail, as the tampered list case shows.
        const std::string list = List(r);
        server.Put("files.xml", list);
        server.Put("files.xml.sig", operatorKey.Sign(list));
    }

    // Reads what the pass recorded as the newest list accepted. The link test comes first because
    // exists() follows links: a link at this name counts as no state, even when it leads to a
    // valid one. A file that does not decode gives nullopt as well.
    std::optional<double> TrustState() const {
        const auto file = rig.dir / "bin" / TrustStateFileName;
        if (std::filesystem::is_symlink(file) || !std::filesystem::exists(file)) return std::nullopt;
        return DecodeTrustState(ReadFile(file));
    }

    PassOutcome Run(std::optional<std::string> key, std::string address = {}, std::vector<std::string> mirrors = {}) {
        DownloadSettings settings = rig.Settings(address.empty() ? server.BaseUrl() : address);
        settings.manifestKey = std::move(key);
        settings.connection.floorSeconds = floorSeconds;
        for (const std::string& m : mirrors) settings.mirrors.push_back(FromUtf8(m));
        UpdatePass thread(&rig.stamp, &rig.taskbar, settings);
        thread.Start();
        thread.WaitFor();
        return thread.Outcome();
    }

    long floorSeconds = 60;  // for Run

    // Paths in the order the server logged them. Tests compare the whole vector, so one extra
    // request, such as an object fetched after a refusal, fails them.
    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests()) paths.push_back(r.path);
        return paths;
    }

    // EXPECT_EQ does not end the function, so the empty case needs its own return before the first
    // box is read.
    std::string OnlyBox() const {
        EXPECT_EQ(rig.boxes.Boxes().size(), 1u);
        if (rig.boxes.Boxes().empty()) return {};
        return rig.boxes.Boxes()[0].caption + ": " + rig.boxes.Boxes()[0].text;
    }
};

TEST_F(SignedList, OnlyAListSignedWithTheConfiguredKeyIsUsed) {
    const Ed25519Key otherKey;
    const std::string list = List(100.0);
    std::string flipped = operatorKey.Sign(list);
    // One changed bit keeps the signature at 64 bytes, so it is refused for not matching and not
    // for its length.
    flipped[10] ^= 0x01;
    struct Case {
        const char* what;
        std::optional<std::string> key;   // the launcher's key
        std::string served;               // files.xml
        std::optional<std::string> sig;   // files.xml.sig; none: 404
        std::string refusal;              // empty: accepted
    };
    // The wrong lengths are 63 bytes, one too few, and 64 + 100000, far too many; both are called
    // damaged. A key cut to 31 bytes must still lead to a refusal: it must not count as having no
    // key, which would accept the list unsigned.
    const std::vector<Case> cases{
        {"valid", operatorKey.publicKey, list, operatorKey.Sign(list), ""},
        {"tampered list", operatorKey.publicKey, list + " ", operatorKey.Sign(list), "does not match its signature"},
        {"tampered signature", operatorKey.publicKey, list, flipped, "does not match its signature"},
        {"missing signature", operatorKey.publicKey, list, std::nullopt, "has no signature"},
        {"short signature", operatorKey.publicKey, list, operatorKey.Sign(list).substr(0, 63), "signature is damaged"},
        {"signature too long", operatorKey.publicKey, list, operatorKey.Sign(list) + std::string(100000, 'x'),
         "signature is damaged"},
        {"wrong key", otherKey.publicKey, list, operatorKey.Sign(list), "does not match its signature"},
        {"damaged key in the launcher", operatorKey.publicKey.substr(0, 31), list, operatorKey.Sign(list),
         "does not match its signature"},
        {"no key configured, no signature", std::nullopt, list, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case is accepted and leaves a data folder behind. Without this reset, the
        // later checks that a refused list creates nothing would fail on those leftovers.
        std::filesystem::remove_all(rig.dir / "data");
        std::filesystem::remove_all(rig.dir / "bin");
        rig.stamp = 0.0;
        rig.boxes.Clear();
        server.ClearRequests();
        server.Put("files.xml", c.served);
        if (c.sig) server.Put("files.xml.sig", *c.sig);
        else  // nginx's own page, longer than a signature: still a missing one, not a damaged one
            server.Script("files.xml.sig",
                          HttpServer::Reply::Html(404, "<html>\r\n<head><title>404 Not Found</title></head>\r\n<body>\r\n"
                                                       "<center><h1>404 Not Found</h1></center>\r\n<hr><center>nginx/"
                                                       "1.22.1</center>\r\n</body>\r\n</html>\r\n"));

        const PassOutcome outcome = Run(c.key);
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome, PassOutcome::FilesCurrent);
            EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), content);
            EXPECT_TRUE(rig.boxes.Boxes().empty());
            const auto paths = RequestedPaths();
            // A launcher with a key asks for the signature exactly once; one without a key never
            // asks for it.
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "files.xml.sig"), c.key ? 1 : 0);
            continue;
        }
        EXPECT_EQ(outcome, PassOutcome::Failed);
        const std::string box = OnlyBox();
        // rfind with position 0 can only match at the start, so this tests that the box begins
        // with the caption.
        EXPECT_EQ(box.rfind("Untrusted update list: ", 0), 0u) << box;
        EXPECT_NE(box.find("signature"), std::string::npos) << box;
        EXPECT_NE(box.find(c.refusal), std::string::npos) << box;
        EXPECT_EQ(rig.Status(), "Could not update files");
        EXPECT_TRUE(rig.start.enabled);
        // The two requests are all that a refusal may cost: no object is asked for.
        EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
        EXPECT_EQ(rig.stamp, 0.0);
    }
}

// Mirrors are trusted through the signature alone: the list and its
// signature come from the first address that answers, and the objects are
// checked against that signed list wherever they come from.
// Patches are named only by the list, under its signature: a patch offer
// slipped into a signed list makes the list untrusted, and nothing is asked for.
TEST_F(SignedList, APatchOfferComesOnlyWithTheSignedList) {
    const std::string old = Noise(5000, 3), current = old + "the next release";
    WriteFile(rig.dir / "data" / "a.dat", old);
    const std::string patch = "patches/" + Md5Hex(old) + "-" + Md5Hex(current) + ".zst";
    server.Put(patch, PatchFrom(old, current));
    const std::string offer = " patches=\"" + Md5Hex(old) + ":" + std::to_string(PatchFrom(old, current).size()) + "\"";
    const std::string signedList = [&] {
        std::string list = List(Release{.timestamp = 1.0, .file = current});
        return list.insert(list.rfind("/>"), offer);
    }();
    ASSERT_NE(signedList.find(offer), std::string::npos);

    // The offer added after signing: refused before anything is asked.
    const std::string plain = List(Release{.timestamp = 1.0, .file = current});
    server.Put("files.xml", std::string(plain).insert(plain.rfind("/>"), offer));
    server.Put("files.xml.sig", operatorKey.Sign(plain));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("does not match its signature"), std::string::npos);
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), old);

    // Signed with the offer: the patch brings the file.
    rig.boxes.Clear();
    server.ClearRequests();
    server.Put("files.xml", signedList);
    server.Put("files.xml.sig", operatorKey.Sign(signedList));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), current);
    const auto paths = RequestedPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), patch), 1);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "data/a.dat.bz2"), 0);
}

// The zstd object is named by the list alone, under its signature, and so
// is the bzip2 object that a refused one gives way to.
TEST_F(SignedList, AZstdObjectComesOnlyWithTheSignedListAndARefusedOneGivesWayToTheSignedBzip2Object) {
    const std::string file = Noise(5000, 4);
    const std::string zstd = *platform::ZstdCompressBuffer(Noise(5000, 5), 19);  // another content
    server.Put("data/a.dat.zst", zstd);
    const std::string names = " zsize=\"" + std::to_string(zstd.size()) + "\" zhash=\"" + Md5Hex(zstd) + "\"";
    const std::string plain = List(Release{.timestamp = 1.0, .file = file});
    const std::string withZstd = std::string(plain).insert(plain.rfind("/>"), names);

    // Named after signing: refused before anything is asked.
    server.Put("files.xml", withZstd);
    server.Put("files.xml.sig", operatorKey.Sign(plain));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("does not match its signature"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data" / "a.dat"));
    for (const std::string& path : RequestedPaths()) EXPECT_EQ(path.find("data/"), std::string::npos) << path;

    // Signed: asked for, refused (its content's digest is not the list's),
    // and the bzip2 object of the signed list brings the file.
    rig.boxes.Clear();
    server.ClearRequests();
    server.Put("files.xml", withZstd);
    server.Put("files.xml.sig", operatorKey.Sign(withZstd));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_TRUE(ReadFile(rig.dir / "data" / "a.dat") == file);
    std::vector<std::string> objects;  // by GET, or in a batch
    for (const auto& r : server.Requests()) {
        if (r.path.rfind("data/", 0) == 0) objects.push_back(r.path);
        objects.insert(objects.end(), r.batch.begin(), r.batch.end());
    }
    EXPECT_EQ(objects, (std::vector<std::string>{"data\\a.dat.zst", "data/a.dat.bz2"}));
}

TEST_F(SignedList, ListAndSignatureComeFromTheFirstAddressThatAnswers) {
    const std::string down = [] {
        HttpServer gone;  // a port that nobody listens on any more
        return gone.BaseUrl();
    }();
    HttpServer missing;  // answers 404 for everything
    const std::string list = List(100.0);
    // The list, and a signature that trickles: too slow, the next address serves both.
    HttpServer trickling;
    trickling.Put("files.xml", list);
    trickling.Put("files.xml.sig", operatorKey.Sign(list));
    trickling.Script("files.xml.sig", HttpServer::Reply::Pieces(1, std::chrono::milliseconds(400)), -1);
    // An operator who moved the folder: files.xml is sent on to the server's,
    // where the signature and the objects come from too.
    HttpServer moved;
    moved.Script("files.xml", HttpServer::Reply::Redirect(301, server.BaseUrl() + "files.xml"), -1);
    struct Case {
        const char* what;
        std::string address;
        std::string sig;      // what the answering mirror serves as the signature
        std::string refusal;  // empty: accepted
    };
    const std::vector<Case> cases{
        {"update address down", down, operatorKey.Sign(list), ""},
        {"update address without the list", missing.BaseUrl(), operatorKey.Sign(list), ""},
        {"update address's signature too slow", trickling.BaseUrl(), operatorKey.Sign(list), ""},
        {"list sent on to the mirror's folder", moved.BaseUrl(), operatorKey.Sign(list), ""},
        {"mirror with a forged signature", down, Ed25519Key().Sign(list), "does not match its signature"},
    };
    floorSeconds = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(rig.dir / "data");
        std::filesystem::remove_all(rig.dir / "bin");
        rig.stamp = 0.0;
        rig.boxes.Clear();
        server.ClearRequests();
        server.Put("files.xml", list);
        server.Put("files.xml.sig", c.sig);
        const PassOutcome outcome = Run(operatorKey.publicKey, c.address, {server.BaseUrl()});
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome, PassOutcome::FilesCurrent);
            EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), content);
            EXPECT_TRUE(rig.boxes.Boxes().empty());
            EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig", "download.php"}));
            continue;
        }
        EXPECT_EQ(outcome, PassOutcome::Failed);
        EXPECT_NE(OnlyBox().find(c.refusal), std::string::npos) << OnlyBox();
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
    }
}

TEST_F(SignedList, AnOlderListIsRefusedAndANewerOneAccepted) {
    // Installed up to 300; the same launcher without a key takes any list.
    rig.stamp = 300.0;
    // Without a list time the file's timestamp gives the list's age: 250 is below the installed
    // 300, so the list is refused although its signature is good.
    std::string old = List(250.0);
    server.Put("files.xml", old);
    server.Put("files.xml.sig", operatorKey.Sign(old));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("older release"), std::string::npos) << OnlyBox();
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
    EXPECT_EQ(rig.stamp, 300.0);

    // The same files in a list published later (the newest file was removed).
    rig.boxes.Clear();
    // The list time 400 now decides instead of the file's 250, and 400 is not older than 300.
    std::string republished = List(250.0, 400.0);
    server.Put("files.xml", republished);
    server.Put("files.xml.sig", operatorKey.Sign(republished));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_TRUE(rig.boxes.Boxes().empty());

    rig.boxes.Clear();
    std::filesystem::remove_all(rig.dir / "data");
    // 450 is above both the stamp of 300 and the list time of 400 accepted just before. Again
    // there is no list time, so the file's timestamp counts.
    std::string newer = List(450.0);
    server.Put("files.xml", newer);
    server.Put("files.xml.sig", operatorKey.Sign(newer));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), content);
    EXPECT_EQ(rig.stamp, 450.0);
}

TEST_F(SignedList, AnOldListReplayedAfterAPassThatFetchedNothingIsRefused) {
    // Installed from release 1. Release 2 broke the file and release 3 undid
    // it; a player who skipped release 2 fetches nothing from release 3.
    const Release first{.timestamp = 100.0, .published = 100.0, .file = "good", .critical = true};
    const Release broken{.timestamp = 200.0, .published = 200.0, .file = "bad", .critical = true};
    // Same content as the first release, so the digest of the installed file already matches and
    // nothing is fetched, although the timestamp went from 100 to 300.
    const Release undone{.timestamp = 300.0, .published = 300.0, .file = "good", .critical = true};
    Serve(first);
    ASSERT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    Serve(undone);
    server.ClearRequests();
    ASSERT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_EQ(rig.stamp, 100.0);  // what was fetched; the list accepted is newer
    // The stamp alone would not stop the replay below: the broken list's 200 is newer than the
    // stamp's 100. It is older than the 300 recorded here, and that is what gets it refused.
    EXPECT_EQ(TrustState(), 300.0);

    Serve(broken);
    server.ClearRequests();
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("older release"), std::string::npos) << OnlyBox();
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), "good");
    EXPECT_EQ(TrustState(), 300.0);
}

TEST_F(SignedList, AnOldListReplayedAfterALauncherOnlyReleaseIsRefused) {
    // Release 2 replaces only the launcher; the launcher updates itself to it.
    const std::string firstBuild = "#!/bin/sh\n# launcher, first build\n";
    const std::string secondBuild = ProgramBuild("# launcher, second build\n");
    WriteFile(rig.proc.exePath, firstBuild);
    const Release first{.timestamp = 100.0, .published = 100.0, .launcher = firstBuild};
    const Release second{.timestamp = 100.0, .published = 200.0, .launcher = secondBuild};
    Serve(first);
    ASSERT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    Serve(second);
    ASSERT_EQ(Run(operatorKey.publicKey), PassOutcome::SelfUpdating);
    EXPECT_EQ(TrustState(), 200.0);
    ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
    ASSERT_EQ(ReadFile(rig.proc.exePath), secondBuild);

    // The first release's folder served again, signature and all.
    Serve(first);
    server.ClearRequests();
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("older release"), std::string::npos) << OnlyBox();
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_EQ(ReadFile(rig.proc.exePath), secondBuild);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "update.sh"));
}

TEST_F(SignedList, AKeyedLauncherRefusesAnExpiredListAndNamesTheDate) {
    // Seconds since the Unix epoch, the same scale as the list's times. The expiry a whole day
    // ahead cannot pass while the test runs.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double expired = 1700000000.0;  // 2023-11-14 22:13:20 UTC
    struct Case {
        const char* what;
        bool keyed;
        double expires;
        bool accepted;
    } cases[] = {
        {"expired", true, expired, false},
        {"expires tomorrow", true, now + 86400.0, true},
        {"no expiry", true, 0.0, true},
        {"expired, launcher without a key", false, expired, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(rig.dir / "data");
        std::filesystem::remove_all(rig.dir / "bin");
        rig.stamp = 0.0;
        rig.boxes.Clear();
        server.ClearRequests();
        Serve(Release{.timestamp = 100.0, .published = 100.0, .expires = c.expires});
        // The same expired list is served with and without a key; a launcher without one does not
        // hold the expiry against it.
        const PassOutcome outcome = Run(c.keyed ? std::optional(operatorKey.publicKey) : std::nullopt);
        if (c.accepted) {
            EXPECT_EQ(outcome, PassOutcome::FilesCurrent);
            EXPECT_TRUE(rig.boxes.Boxes().empty());
            EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), content);
            continue;
        }
        EXPECT_EQ(outcome, PassOutcome::Failed);
        // The whole text is compared, so any change of wording has to be made here too. The date
        // drops the seconds: 22:13:20 is shown as 22:13.
        EXPECT_EQ(OnlyBox(),
                  "Untrusted update list: The update list has expired: it was valid until 2023-11-14 "
                  "22:13 UTC. Nothing was updated. The server has not published a current list; try "
                  "again later.");
        EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
        EXPECT_EQ(TrustState(), std::nullopt) << "a refused list is not recorded";
    }
}

TEST_F(SignedList, TheTrustStateIsOnlyEverAFileOfItsOwnBesideTheStamp) {
    // Whatever stands at the state's name, a list older than data.dat's stamp
    // is refused, a newer one accepted, and the state is then a file of its own.
    TempDir outside;
    // Lies outside the game folder, so a write that went through the link would show up as a
    // change to this file.
    const auto target = outside.Path() / "state";
    const auto state = rig.dir / "bin" / TrustStateFileName;
    struct Case {
        const char* what;
        std::function<void()> put;
    } cases[] = {
        {"none (first run)", [] {}},
        {"damaged", [&] { WriteFile(state, "vorn-trust 1 newest=zz\n"); }},
        {"a link to a newer state outside",
         [&] {
             // 1e9 is far newer than either list served below. If the link were followed, even the
             // list of 350 would be refused as old, so its acceptance shows that the linked state
             // was not used.
             WriteFile(target, EncodeTrustState(1e9));
             std::filesystem::create_symlink(target, state);
         }},
#ifndef _WIN32
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(state.c_str(), 0644), 0); }},
#endif
    };
    // Nothing writes to the FIFO, so a plain blocking open for reading would hang the pass, and
    // this loop with it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(rig.dir / "bin");
        // Made anew because neither a link nor a FIFO can be created in a folder that does not
        // exist.
        std::filesystem::create_directory(rig.dir / "bin");
        c.put();
        // Set again for each case, between the two lists: 250 has to be refused and 350 accepted.
        rig.stamp = 300.0;
        rig.boxes.Clear();
        Serve(Release{.timestamp = 250.0});
        EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
        EXPECT_NE(OnlyBox().find("older release"), std::string::npos) << OnlyBox();

        rig.boxes.Clear();
        Serve(Release{.timestamp = 350.0});
        EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
        EXPECT_TRUE(rig.boxes.Boxes().empty());
        // TrustState gives nullopt for a link, so reading 350 also shows that the link was
        // replaced by a regular file.
        EXPECT_EQ(TrustState(), 350.0);
    }
    // The state outside still holds its first value: the pass replaced the link and did not write
    // through it.
    EXPECT_EQ(ReadFile(target), EncodeTrustState(1e9));
}

TEST_F(SignedList, AGameFolderThatIsALinkGetsNoStateAndNothingIsFetched) {
    TempDir outside;
    // The whole bin folder leads elsewhere this time, so a state file written there would land
    // outside the game folder.
    std::filesystem::create_directory_symlink(outside.Path(), rig.dir / "bin");
    Serve(Release{.timestamp = 100.0, .published = 100.0});
    // The list itself is good, so the outcome is Stopped and not the Failed of an untrusted list.
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Stopped);
    EXPECT_NE(OnlyBox().find("Cannot write"), std::string::npos) << OnlyBox();
    EXPECT_NE(OnlyBox().find(TrustStateFileName), std::string::npos) << OnlyBox();
    // No object follows the signature: the pass has to record the list before it may fetch, and
    // stops when it cannot.
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
}

TEST(TrustState, OnlyItsOwnExactFormIsRead) {
    EXPECT_EQ(DecodeTrustState(EncodeTrustState(1234.5)), 1234.5);
    // Each string breaks one part of the form: no text, no value, another version number, no final
    // newline, text after the newline, a value that is not a number, and a plus sign in place of
    // the first character. Nothing is repaired or skipped over.
    for (const std::string& damaged : std::vector<std::string>{
             "", "vorn-trust 1 newest=", "vorn-trust 2 newest=" + EncodeTimestamp(5.0) + "\n",
             "vorn-trust 1 newest=" + EncodeTimestamp(5.0), "vorn-trust 1 newest=" + EncodeTimestamp(5.0) + "\nmore",
             "vorn-trust 1 newest=" + EncodeTimestamp(std::numeric_limits<double>::quiet_NaN()) + "\n",
             "vorn-trust 1 newest=+" + EncodeTimestamp(5.0).substr(1) + "\n"})
        EXPECT_EQ(DecodeTrustState(damaged), std::nullopt) << damaged;
    EXPECT_EQ(UtcDateText(0.0), "1970-01-01 00:00 UTC");
    // 951782400 is midnight at the start of 29 February 2000, a leap day. 86399 seconds later it
    // is 23:59:59, which must be cut to 23:59 and not rounded up into March.
    EXPECT_EQ(UtcDateText(951782400.0 + 86399.0), "2000-02-29 23:59 UTC");
}

// The boxes of refused lists are in each language; a language without them
// shows the English ones.
TEST(RefusalText, InTheLanguageOfThePass) {
    for (const ListRefusal refusal : {ListRefusal::NoSignature, ListRefusal::DamagedSignature,
                                      ListRefusal::WrongSignature, ListRefusal::OlderRelease, ListRefusal::Expired}) {
        const std::string english = RefusalText(refusal, "2030-01-01 00:00 UTC");
        const std::string arabic = RefusalText(refusal, "2030-01-01 00:00 UTC", 100);
        EXPECT_FALSE(english.empty());
        EXPECT_NE(arabic, english) << english;
        EXPECT_EQ(arabic.find("%s"), std::string::npos) << arabic;
        EXPECT_EQ(RefusalText(refusal, "2030-01-01 00:00 UTC", 500), english);
    }
    EXPECT_NE(RefusalText(ListRefusal::Expired, "2030-01-01 00:00 UTC", 100).find("2030-01-01 00:00 UTC"),
              std::string::npos);
}

}  // namespace
}  // namespace vorn::test
