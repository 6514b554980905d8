// A launcher with a public key: the update list's signature and age decide
// whether the pass goes on; a refused list checks and fetches nothing.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Units/DownloaderThread.h"
#include "Units/ManifestSignature.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

struct Ed25519Key {
    std::string publicKey;  // 32 raw bytes
    std::shared_ptr<EVP_PKEY> key;

    Ed25519Key() : key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
        publicKey.resize(32);
        std::size_t length = publicKey.size();
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    }

    std::string Sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};

class SignedList : public ::testing::Test {
protected:
    PassRig rig;
    HttpServer server;
    Ed25519Key operatorKey;
    const std::string content = "the game's data";

    // A list of one file with the given timestamp (and list time, when > 0).
    std::string List(double timestamp, double published = 0.0) {
        server.PutObject("data\\a.dat", content);
        return "<files" + (published > 0 ? " published=\"" + TimestampHex(published) + "\"" : std::string()) +
               ">\n  <normal path=\"data\\a.dat\" hash=\"" + Md5Hex(content) + "\" size=\"" +
               std::to_string(Bz2(content).size()) + "\" timestamp=\"" + TimestampHex(timestamp) + "\"/>\n</files>\n";
    }

    PassOutcome Run(std::optional<std::string> key) {
        DownloadSettings settings = rig.Settings(server.BaseUrl());
        settings.manifestKey = std::move(key);
        TDownloaderThread thread(&rig.stamp, &rig.taskbar, settings);
        thread.Start();
        thread.WaitFor();
        return thread.Outcome();
    }

    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests()) paths.push_back(r.path);
        return paths;
    }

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
    flipped[10] ^= 0x01;
    struct Case {
        const char* what;
        std::optional<std::string> key;   // the launcher's key
        std::string served;               // files.xml
        std::optional<std::string> sig;   // files.xml.sig; none: 404
        std::string refusal;              // empty: accepted
    };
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
            EXPECT_EQ(std::count(paths.begin(), paths.end(), "files.xml.sig"), c.key ? 1 : 0);
            continue;
        }
        EXPECT_EQ(outcome, PassOutcome::Failed);
        const std::string box = OnlyBox();
        EXPECT_EQ(box.rfind("Untrusted update list: ", 0), 0u) << box;
        EXPECT_NE(box.find("signature"), std::string::npos) << box;
        EXPECT_NE(box.find(c.refusal), std::string::npos) << box;
        EXPECT_EQ(rig.Status(), "Could not update files");
        EXPECT_TRUE(rig.start.enabled);
        EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
        EXPECT_EQ(rig.stamp, 0.0);
    }
}

TEST_F(SignedList, AnOlderListIsRefusedAndANewerOneAccepted) {
    // Installed up to 300; the same launcher without a key takes any list.
    rig.stamp = 300.0;
    std::string old = List(250.0);
    server.Put("files.xml", old);
    server.Put("files.xml.sig", operatorKey.Sign(old));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::Failed);
    EXPECT_NE(OnlyBox().find("older than the files installed here"), std::string::npos) << OnlyBox();
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"files.xml", "files.xml.sig"}));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data"));
    EXPECT_EQ(rig.stamp, 300.0);

    // The same files in a list published later (the newest file was removed).
    rig.boxes.Clear();
    std::string republished = List(250.0, 400.0);
    server.Put("files.xml", republished);
    server.Put("files.xml.sig", operatorKey.Sign(republished));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_TRUE(rig.boxes.Boxes().empty());

    rig.boxes.Clear();
    std::filesystem::remove_all(rig.dir / "data");
    std::string newer = List(350.0);
    server.Put("files.xml", newer);
    server.Put("files.xml.sig", operatorKey.Sign(newer));
    EXPECT_EQ(Run(operatorKey.publicKey), PassOutcome::FilesCurrent);
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), content);
    EXPECT_EQ(rig.stamp, 350.0);
}

}  // namespace
}  // namespace vorn::test
