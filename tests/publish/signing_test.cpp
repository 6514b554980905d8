// vorn-publish --signing-key: the signature beside files.xml, the keys it
// refuses, and the list's own publish time that keeps growing.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>

#include <pugixml.hpp>

#include "tests/publish/support/publish_test_support.h"

namespace vorn::publish::testing {
namespace {

// Makes a key file with the openssl tool, as an operator would.
fs::path MakeKey(const fs::path& dir, const std::string& name, std::vector<std::string> genpkeyArgs) {
    const fs::path file = dir / name;
    std::vector<std::string> argv{"openssl", "genpkey"};
    argv.insert(argv.end(), genpkeyArgs.begin(), genpkeyArgs.end());
    argv.insert(argv.end(), {"-out", file.string()});
    const CommandResult r = RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return file;
}

// Verifies with the private key file's public half, independently of the tool.
bool SignatureValid(const fs::path& privateKeyPem, const std::string& message, const std::string& signature) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(privateKeyPem.c_str(), "r"), &std::fclose);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                      &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return key && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// A time on the list's root (0 when the attribute is missing).
double ListTime(const fs::path& manifest, const char* attribute = "published") {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str()));
    const std::string hex = doc.document_element().attribute(attribute).as_string();
    if (hex.empty()) return 0.0;
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

double ListPublished(const fs::path& manifest) {
    const double published = ListTime(manifest);
    EXPECT_NE(published, 0.0);
    return published;
}

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class Signing : public ::testing::Test {
protected:
    TempDir temp;
    fs::path game = temp.Path() / "game";
    fs::path out = temp.Path() / "out";
    fs::path key = MakeKey(temp.Path(), "key.pem", {"-algorithm", "ed25519"});

    CommandResult Publish(std::vector<std::string> args = {}) {
        args.push_back(game.string());
        args.push_back(out.string());
        return RunPublish(args);
    }
};

TEST_F(Signing, SignsTheExactBytesOfTheListAndDropsAStaleSignatureWhenUnsigned) {
    WriteFile(game / "a.txt", "first");
    const CommandResult signedRun = Publish({"--signing-key", key.string()});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;
    const std::string signature = ReadFile(out / "files.xml.sig");
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(SignatureValid(key, ReadFile(out / "files.xml"), signature));
    EXPECT_FALSE(SignatureValid(key, ReadFile(out / "files.xml") + " ", signature));

    WriteFile(game / "a.txt", "second");
    ASSERT_EQ(Publish({"--signing-key=" + key.string()}).exitCode, 0);
    EXPECT_TRUE(SignatureValid(key, ReadFile(out / "files.xml"), ReadFile(out / "files.xml.sig")));

    // Publishing without the key leaves no signature that no longer matches.
    WriteFile(game / "a.txt", "third");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_FALSE(fs::exists(out / "files.xml.sig"));
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(Signing, AKeyThatCannotBeUsedPublishesNothing) {
    const fs::path publicOnly = temp.Path() / "public.pem";
    ASSERT_EQ(RunProgram({"openssl", "pkey", "-in", key.string(), "-pubout", "-out", publicOnly.string()}).exitCode, 0);
    WriteFile(temp.Path() / "garbage.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    struct Case {
        const char* what;
        fs::path keyFile;
        std::string message;
    } cases[] = {
        {"missing file", temp.Path() / "nonexistent.pem", "cannot read the key file"},
        {"not a key", temp.Path() / "garbage.pem", "no readable private key"},
        {"a public key", publicOnly, "no readable private key"},
        {"an EC key", MakeKey(temp.Path(), "ec.pem", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}),
         "not an Ed25519 key"},
    };
    WriteFile(game / "a.txt", "content");
    for (const auto& c : cases) {
        const CommandResult run = Publish({"--signing-key", c.keyFile.string()});
        EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find("cannot use the signing key"), std::string::npos) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST_F(Signing, TheListTimeGrowsWhenOnlyAFileIsRemovedAndStaysWhenNothingChanged) {
    WriteFile(game / "old.txt", "old");
    ASSERT_EQ(Publish().exitCode, 0);
    WriteFile(game / "newest.txt", "added by mistake");
    ASSERT_EQ(Publish().exitCode, 0);
    const double withMistake = ListPublished(out / "files.xml");

    const std::string before = ReadFile(out / "files.xml");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_EQ(ReadFile(out / "files.xml"), before) << "an unchanged game republishes the same list";

    fs::remove(game / "newest.txt");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_GT(ListPublished(out / "files.xml"), withMistake)
        << "a list without its newest file is still newer than the one before";
}

TEST_F(Signing, ExpiresSetsTheRootsExpiryAndARenewalIsANewerList) {
    WriteFile(game / "a.txt", "content");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_EQ(ListTime(out / "files.xml", "expires"), 0.0) << "without the option nothing expires";

    const double before = SecondsNow();
    const CommandResult run = Publish({"--signing-key", key.string(), "--expires", "7"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const double expires = ListTime(out / "files.xml", "expires");
    EXPECT_GE(expires, before + 7 * 86400.0);
    EXPECT_LE(expires, SecondsNow() + 7 * 86400.0);
    EXPECT_TRUE(SignatureValid(key, ReadFile(out / "files.xml"), ReadFile(out / "files.xml.sig")));
    const double published = ListPublished(out / "files.xml");

    // The same game published again before it expires: a later expiry, and a
    // newer list, so that a launcher that took it refuses the one it renewed.
    ASSERT_EQ(Publish({"--signing-key", key.string(), "--expires=30"}).exitCode, 0);
    EXPECT_GT(ListTime(out / "files.xml", "expires"), expires);
    EXPECT_GT(ListPublished(out / "files.xml"), published);
}

TEST_F(Signing, ExpiresTakesOnlyAWholeNumberOfDays) {
    WriteFile(game / "a.txt", "content");
    for (const std::string days : {"0", "-1", "1.5", "7d", "", "36501", "99999999999999999999"}) {
        const CommandResult run = Publish({"--expires", days});
        EXPECT_EQ(run.exitCode, 2) << days << ": " << run.output;
        EXPECT_NE(run.output.find("--expires needs a whole number of days"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << days;
    }
}

}  // namespace
}  // namespace vorn::publish::testing
