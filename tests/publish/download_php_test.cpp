// server/download.php and the static objects, served by a real `php -S` on
// a folder that vorn-publish wrote.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/publish/support/publish_test_support.h"
#include "tests/support/suite_setup.h"

namespace vorn::publish::testing {
namespace {

const std::map<std::string, std::string>& GameFiles() {
    static const std::map<std::string, std::string> files{
        {"a.txt", "the first small file"},
        {"data/maps/town one.dat", RandomBytes(40000, 7)},
        {"data/\xc3\xbcn\xc3\xaf" "code/caf\xc3\xa9.txt", "caf\xc3\xa9 au lait"},
        {"z/last.bin", std::string(100000, 'z')},
    };
    return files;
}

// One published server folder and one PHP server for all tests here.
class DownloadPhpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setup.Run([] {
            temp = new TempDir;
            for (const auto& [path, bytes] : GameFiles()) WriteFile(temp->Path() / "game" / path, bytes);
            const CommandResult run = RunPublish({(temp->Path() / "game").string(), Out().string()});
            vorn::test::Require(run.exitCode == 0, "vorn-publish failed: " + run.output);
            // Things that must never be served: a secret beside the server folder
            // and a link inside it that points at it.
            WriteFile(temp->Path() / "secret.bz2", "SECRET");
            fs::create_symlink(temp->Path() / "secret.bz2", Out() / "leak.bz2");
            fs::create_directory_symlink(temp->Path(), Out() / "up");
            server = new PhpServer(Out());
        });
    }
    static void TearDownTestSuite() {
        delete server;  // stops php by its process id
        server = nullptr;
        delete temp;
        temp = nullptr;
    }
    void SetUp() override { setup.Check(); }
    static fs::path Out() { return temp->Path() / "out"; }
    static std::string Object(const std::string& slashPath) { return ReadFile(Out() / (slashPath + ".bz2")); }
    static HttpReply Batch(const std::vector<std::string>& names) {
        return HttpPost(server->BaseAddress() + "download.php", BatchBody(names));
    }

    static vorn::test::SuiteSetup setup;
    static TempDir* temp;
    static PhpServer* server;
};
vorn::test::SuiteSetup DownloadPhpTest::setup;
TempDir* DownloadPhpTest::temp = nullptr;
PhpServer* DownloadPhpTest::server = nullptr;

TEST_F(DownloadPhpTest, ObjectsAndTheManifestAreStaticFiles) {
    const HttpReply manifest = HttpGet(server->BaseAddress() + "files.xml");
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, ReadFile(Out() / "files.xml"));

    // Addresses as the launcher builds them: "/" between folders, each name
    // percent-encoded in UTF-8.
    const HttpReply town = HttpGet(server->BaseAddress() + "data/maps/town%20one.dat.bz2");
    EXPECT_EQ(town.status, 200);
    EXPECT_EQ(Bunzip2(town.body), GameFiles().at("data/maps/town one.dat"));
    const HttpReply cafe = HttpGet(server->BaseAddress() + "data/%C3%BCn%C3%AFcode/caf%C3%A9.txt.bz2");
    EXPECT_EQ(cafe.status, 200);
    EXPECT_EQ(Bunzip2(cafe.body), "caf\xc3\xa9 au lait");
}

TEST_F(DownloadPhpTest, BatchRepliesWithTheObjectsInRequestOrder) {
    const HttpReply reply = Batch({"z\\last.bin.bz2", "data\\maps\\town one.dat.bz2",
                                   "data\\\xc3\xbcn\xc3\xaf" "code\\caf\xc3\xa9.txt.bz2", "a.txt.bz2"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, Object("z/last.bin") + Object("data/maps/town one.dat") +
                              Object("data/\xc3\xbcn\xc3\xaf" "code/caf\xc3\xa9.txt") + Object("a.txt"));
    // The zstd objects beside them, mixed with bzip2 ones as a launcher asks
    // for the entries of a list from before them.
    const HttpReply mixed = Batch({"z\\last.bin.zst", "a.txt.bz2", "data\\maps\\town one.dat.zst"});
    EXPECT_EQ(mixed.status, 200);
    EXPECT_EQ(mixed.body, ReadFile(Out() / "z/last.bin.zst") + Object("a.txt") +
                              ReadFile(Out() / "data/maps/town one.dat.zst"));
}

TEST_F(DownloadPhpTest, AMissingObjectEndsTheReplyWithItsName) {
    const HttpReply reply = Batch({"a.txt.bz2", "data\\Maps\\town one.dat.bz2", "z\\last.bin.bz2"});
    EXPECT_EQ(reply.body, Object("a.txt") + "Missing data\\Maps\\town one.dat.bz2");
}

TEST_F(DownloadPhpTest, NamesLeavingTheObjectFolderAreRefusedLikeMissingOnes) {
    const std::vector<std::string> hostile{
        "..\\..\\etc\\passwd.bz2",
        "../secret.bz2",
        "data\\..\\..\\secret.bz2",
        "/etc/passwd",
        "\\etc\\passwd.bz2",
        "C:\\Windows\\win.ini.bz2",
        "leak.bz2",                                  // a link to a file outside
        "up\\secret.bz2",                            // through a link to a folder outside
        std::string("a.txt.bz2\0.php", 14),          // NUL inside a name
        std::string("a.txt\0.bz2", 10),
        "files.xml",                                 // not an object
        "a.txt.gz",
        "a.txt.zstd",
        "download.php",
        "",
    };
    for (const auto& name : hostile) {
        const HttpReply reply = Batch({name});
        EXPECT_EQ(reply.body, "Missing " + name) << "name: " << name;
        EXPECT_EQ(reply.body.find("SECRET"), std::string::npos);
        EXPECT_EQ(reply.body.find("root:"), std::string::npos);
    }
}

TEST_F(DownloadPhpTest, RequestsThatAreNotABatchAreAnsweredWithAnError) {
    EXPECT_EQ(HttpGet(server->BaseAddress() + "download.php").status, 400);
    const HttpReply notBzip2 = HttpPost(server->BaseAddress() + "download.php", "files=plain%20text");
    EXPECT_EQ(notBzip2.status, 400);
    EXPECT_NE(notBzip2.body.find("not a bzip2 stream"), std::string::npos) << notBzip2.body;
    EXPECT_EQ(HttpPost(server->BaseAddress() + "download.php", "other=1").status, 400);
}

// A launcher never names an object twice: a list that does is refused before
// anything is sent, however the name is spelt.
TEST_F(DownloadPhpTest, AnObjectNamedTwiceIsRefused) {
    const std::vector<std::vector<std::string>> lists{
        {"a.txt.bz2", "z\\last.bin.bz2", "a.txt.bz2"},
        {"z\\last.bin.bz2", "z/last.bin.bz2"},
    };
    for (const auto& names : lists) {
        const HttpReply reply = Batch(names);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body.rfind("Bad request: an object is named twice: ", 0), 0) << reply.body;
    }
}

// A small request whose list unpacks to far more than any launcher sends is
// refused by a PHP with an ordinary memory limit, not killed by it.
TEST_F(DownloadPhpTest, AListThatUnpacksBeyond64MiBIsRefused) {
    PhpServer limited(Out(), {"-d", "memory_limit=128M"});
    const std::size_t beyond = (64 << 20) + 1;
    const std::vector<std::string> bombs{
        std::string(beyond, '*'),                     // endless empty names
        "a.txt.bz2*" + std::string(beyond, 'x'),      // one endless name
    };
    for (const auto& list : bombs) {
        const std::string body = BatchBody({list});  // one "name": the list as it stands
        ASSERT_LT(body.size(), 4096u);
        const HttpReply reply = HttpPost(limited.BaseAddress() + "download.php", body);
        EXPECT_EQ(reply.status, 413);
        EXPECT_EQ(reply.body, "Request too large: the list unpacks to more than 64 MiB");
    }
    EXPECT_EQ(HttpPost(limited.BaseAddress() + "download.php", BatchBody({"a.txt.bz2"})).body, Object("a.txt"));
}

// One reply carries at most 32 MiB of objects, counted before anything is
// sent. Objects behind a missing one are never sent, so they do not count.
TEST(DownloadPhpBoundsTest, ObjectsAddingUpToMoreThan32MiBAreRefused) {
    TempDir temp;
    WriteFile(temp.Path() / "game" / "a.txt", "a");
    const fs::path out = temp.Path() / "out";
    const CommandResult run = RunPublish({(temp.Path() / "game").string(), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The script sends objects as they are: sparse files will do.
    for (const auto& [name, size] : {std::pair{"half1.bz2", 16 << 20}, {"half2.bz2", 16 << 20}, {"byte.bz2", 1}}) {
        std::ofstream(out / name).close();
        fs::resize_file(out / name, size);
    }
    PhpServer server(out);
    const auto batch = [&](const std::vector<std::string>& names) {
        return HttpPost(server.BaseAddress() + "download.php", BatchBody(names));
    };

    const HttpReply exactly = batch({"half1.bz2", "half2.bz2"});
    EXPECT_EQ(exactly.status, 200);
    EXPECT_EQ(exactly.body.size(), std::size_t{32} << 20);

    const HttpReply over = batch({"half1.bz2", "half2.bz2", "byte.bz2"});
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Request too large: the objects add up to more than 32 MiB");

    const HttpReply cut = batch({"half1.bz2", "gone.bz2", "half2.bz2", "byte.bz2"});
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body.size(), (std::size_t{16} << 20) + std::string("Missing gone.bz2").size());
    EXPECT_EQ(cut.body.substr(16 << 20), "Missing gone.bz2");
}

// A batch of three large objects goes through a PHP whose memory limit is far
// below their sum: the script must stream them, never hold them whole.
TEST(DownloadPhpStreamingTest, ABatchLargerThanPhpsMemoryLimitIsStreamed) {
    TempDir temp;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        WriteFile(temp.Path() / "game" / ("big" + std::to_string(i) + ".bin"), RandomBytes(8 << 20, 10 + i));
        names.push_back("big" + std::to_string(i) + ".bin.bz2");
    }
    const fs::path out = temp.Path() / "out";
    const CommandResult run = RunPublish({(temp.Path() / "game").string(), out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    PhpServer server(out, {"-d", "memory_limit=8M"});
    const HttpReply reply = HttpPost(server.BaseAddress() + "download.php", BatchBody(names));
    std::string expected;
    for (const auto& name : names) expected += ReadFile(out / name);
    EXPECT_EQ(reply.body.size(), expected.size());
    EXPECT_TRUE(reply.body == expected);
}

}  // namespace
}  // namespace vorn::publish::testing
