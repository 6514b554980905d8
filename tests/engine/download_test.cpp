// The download phase against a real HTTP server on 127.0.0.1: ordering,
// folders, single fetches, batches, retries and failures. The pass's size
// limits are scaled down (16 KiB alone, 32 KiB a batch), so that honest
// objects stay small.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <vector>

#include "engine/fetch/bandwidth_cap.h"
#include "engine/pass/update_pass.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t Threshold = 16 * 1024;  // objects above it come alone
constexpr std::size_t LargeNoise = 20000;      // noise this long packs to more than Threshold
// This line follows the path of an object that the server named as missing twice. Other failures
// must not carry it, because there the spelling of the path is not the trouble.
const std::string Hint = "Path is case-sensitive - try to correct it.";

// Fills in the path and the size and leaves every other field at its default. That is enough for
// ordering a list and for making folders; a fetch also needs the digest, which DownloadTest::Add
// supplies.
File SizedEntry(const std::string& path, std::int64_t size) {
    File f;
    f.path = FromUtf8(path);
    f.size = size;
    return f;
}

// Reduces a list to its sizes so that one vector comparison checks the order. The sizes within
// each case are distinct, so equal sizes in equal places mean the same entries.
std::vector<std::int64_t> Sizes(const std::vector<File>& files) {
    std::vector<std::int64_t> out;
    for (const File& f : files) out.push_back(f.size);
    return out;
}

// The expected lists are those of an exchange, not of a stable partition. From 1, 20, 2, 12 MiB,
// the 20 changes places with the 1, giving 20, 1, 2, 12; then the 12 changes places with that 1,
// giving 20, 12, 2, 1. The large entries keep their list order, while the small ones may not: here
// the 2 ends up before the 1.
TEST(OrderForFetchingTest, MovesLargeEntriesToTheFrontInListOrder) {
    struct Case {
        std::vector<std::int64_t> in, out;
    };
    const std::int64_t T = LargeFileThreshold;
    const std::vector<Case> cases = {
        {{1 * MiB, 20 * MiB, 2 * MiB, 12 * MiB, 0}, {20 * MiB, 12 * MiB, 2 * MiB, 1 * MiB, 0}},
        {{T, T + 1, 5, 0}, {T + 1, T, 5, 0}},  // exactly the threshold is small
        {{30 * MiB, 10 * MiB, 0}, {30 * MiB, 10 * MiB, 0}},
        {{1, 2, 3, 0}, {1, 2, 3, 0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<File> files;
        // A size of 0 stands for the end marker, so that entry gets the empty path that the check
        // gives its marker. In each expected list that has one, the marker must still come last.
        for (std::size_t i = 0; i < c.in.size(); ++i) files.push_back(SizedEntry(c.in[i] ? "f" + std::to_string(i) : "", c.in[i]));
        UpdatePass::OrderForFetching(files);
        EXPECT_EQ(Sizes(files), c.out);
    }
}

// Under a cap, a batch that gets its share arrives well within the time the
// server gives its reply.
TEST(BatchSizeForCapTest, BatchesFitTheServersTimeAtTheirShareOfTheCap) {
    // A rate of 0 means no cap, so the limit comes back unchanged. The next line expects the same
    // from a cap so high that a quarter of it still carries a full batch in time.
    EXPECT_EQ(BatchSizeForCap(BatchSizeLimit, 0, 4), BatchSizeLimit);
    EXPECT_EQ(BatchSizeForCap(BatchSizeLimit, 10 * MiB, 4), BatchSizeLimit);
    for (const std::int64_t rate : {1000, 10 * 1024, 35 * 1024, 100 * 1024, 500 * 1024})
        for (const unsigned transfers : {1u, 2u, 8u}) {
            SCOPED_TRACE(std::to_string(rate) + " B/s shared by " + std::to_string(transfers));
            const std::int64_t bytes = BatchSizeForCap(BatchSizeLimit, rate, transfers);
            // The seconds a batch needs when all transfers share the cap evenly and each gets rate
            // / transfers. For example, 4096 bytes at 1000 B/s shared by 2 take 4096 * 2 / 1000 =
            // 8.192 seconds.
            const double seconds = static_cast<double>(bytes) * transfers / static_cast<double>(rate);
            // The time the server gives a reply: a fixed base plus an allowance that grows with
            // the size of the batch. A bigger batch therefore earns more time, but it also takes
            // longer to send.
            const double allowed = static_cast<double>(BatchTimeBase) +
                                   static_cast<double>(BatchTimePerMiB) * static_cast<double>(bytes) / MiB;
            // 4096 bytes is the smallest batch, however low the cap. At that floor the batch may
            // need more than half of the server's time, which is why the next check on the time
            // leaves the floor out.
            EXPECT_GE(bytes, 4096);
            EXPECT_LE(bytes, BatchSizeLimit);
            if (bytes > 4096) EXPECT_LE(seconds, allowed / 2 + 0.01);
            // No smaller than it must be: twice the bytes would not fit.
            if (bytes < BatchSizeLimit) EXPECT_GT(2 * seconds, (allowed + BatchTimePerMiB * bytes / double(MiB)) / 2);
        }
}

// What Bz2Compress packs must come back unchanged from Bz2Decompress. An empty input counts too:
// it must still give a complete stream, one that unpacks to nothing.
TEST(Bz2CompressTest, RoundTripsThroughTheServersDecoder) {
    const std::string list = "a\\b.dat.bz2*c.txt.bz2";
    EXPECT_EQ(Bz2Decompress(Bz2Compress(list.data(), static_cast<unsigned>(list.size()), 9, 0, 0)), list);
    EXPECT_EQ(Bz2Decompress(Bz2Compress("", 0, 9, 0, 0)), "");
}

// Runs the download phase against a server of its own. A test publishes objects with Add, which
// also builds the list, and then calls Download, which closes, orders and fetches that list. The
// mirrors, the cap rate and the floor reach the pass through Configure alone, so a test that
// changes them must call Configure afterwards. A test that downloads more than once must clear the
// list in between, because Download leaves its end marker in it.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override { Configure(2 * Threshold); }

    // A pass whose batches close once past `batchLimit` bytes.
    void Configure(std::int64_t batchLimit, bool batchEndpoint = true) {
        auto settings = rig.Settings(server.BaseUrl());
        settings.largeObjectThreshold = Threshold;
        settings.batchSizeLimit = batchLimit;
        settings.batchEndpoint = batchEndpoint;
        for (const std::string& m : mirrors) settings.mirrors.push_back(FromUtf8(m));
        // Each call makes a new cap, so a test that configures again starts with a fresh bucket
        // and not with the debt of an earlier round. The settings hold it by shared pointer, which
        // lets all connections made from them draw on the same one.
        if (capRate > 0) settings.connection.cap = std::make_shared<BandwidthCap>(capRate);
        settings.connection.floorSeconds = floorSeconds;
        // Replaces the pass but leaves the list and the published objects as they are. A test may
        // therefore add its entries first and work out a limit from their sizes before it
        // configures, as the batch limit test does.
        pass = std::make_unique<UpdatePass>(&rig.stamp, &rig.taskbar, settings);
    }

    // Adds an entry whose object the server holds; the list's size is that of
    // the object (`served`, when the server sends other content than the list
    // describes).
    void Add(const std::string& path, const std::string& content, std::optional<std::string> served = {}) {
        server.PutObject(path, served.value_or(content));
        File f;
        f.path = FromUtf8(path);
        // The digest is that of the described content, even when the server holds something else,
        // while the size below is that of the object really served. An entry with `served` thus
        // passes the check of its size and fails on its digest.
        ParseHash(f, Md5Hex(content));
        f.size = static_cast<std::int64_t>(Bz2(served.value_or(content)).size());
        f.timestamp = 1.0;
        files.push_back(f);
        // Download reorders the list, so an index into it no longer tells the order of adding;
        // this vector keeps that order. The map below is keyed by path, so adding a path again
        // replaces the content expected for it.
        contents.push_back(content);
        published[path] = content;
    }

    // Closes the list as the check leaves it, orders it, and runs the phase.
    bool Download() {
        // A default entry, with an empty path and size 0, is the end marker that the check puts
        // behind a list that is not empty.
        files.emplace_back();
        // The threshold must be the one that Configure gives the pass. Without the second argument
        // the full-size LargeFileThreshold would apply, and the scaled-down objects of these tests
        // would all count as small and stay where they are.
        UpdatePass::OrderForFetching(files, Threshold);
        return RunPhase(*pass, [&] { pass->DownloadFiles(files); });
    }

    std::string Local(const std::string& manifestPath) { return ReadFile(platform::NativePath(manifestPath)); }

    // A set, because GETs that run side by side reach the server in no fixed order. It also folds
    // repeated requests into one, so tests that care about repeats compare the number of requests
    // as well.
    static std::set<std::string> Targets(const std::vector<HttpServer::Request>& requests) {
        std::set<std::string> out;
        for (const auto& r : requests) out.insert(r.target);
        return out;
    }

    std::vector<HttpServer::Request> Requests(const std::string& method) {
        std::vector<HttpServer::Request> out;
        for (auto& r : server.Requests())
            if (r.method == method) out.push_back(r);
        return out;
    }

    HttpServer server;
    std::vector<std::string> mirrors;  // addresses for Configure
    std::int64_t capRate = 0;          // bytes per second for Configure; 0: no cap
    long floorSeconds = 60;            // for Configure
    PassRig rig;
    std::unique_ptr<UpdatePass> pass;
    std::vector<File> files;
    std::vector<std::string> contents;               // in the order added
    std::map<std::string, std::string> published;    // manifest path -> content
};

// Calls the phase directly, since Download would append an end marker. A list with nothing to
// fetch leaves the check wholly empty, without a marker, and that is the case tried here.
TEST_F(DownloadTest, EmptyListMakesNoRequestAndReportsUpToDate) {
    EXPECT_TRUE(RunPhase(*pass, [&] { pass->DownloadFiles(files); }));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(rig.Status(), "All files are up to date");
    EXPECT_EQ(rig.status.tag, 7);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin"));
}

TEST_F(DownloadTest, LargeEntriesComeAloneByGet) {
    Add("big\\one.dat", Noise(LargeNoise));
    Add("two.dat", Noise(LargeNoise + 4000));
    ASSERT_TRUE(Download());

    const auto gets = Requests("GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(Targets(gets), (std::set<std::string>{"/big/one.dat.bz2", "/two.dat.bz2"}));
    EXPECT_TRUE(Requests("POST").empty());
    EXPECT_EQ(Local("big\\one.dat"), contents[0]);
    EXPECT_EQ(Local("two.dat"), contents[1]);
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
    EXPECT_EQ(rig.status.tag, 6);
    EXPECT_EQ(rig.taskbarObject.state, TaskbarState::Normal);
    // The bar measures the listed sizes, which are those of the packed objects, and not the bytes
    // written to disk. The end marker would add 0, so the two entries are the whole sum.
    EXPECT_EQ(rig.totalBar.max, files[0].size + files[1].size);
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir / "bin"));  // the game program's folder
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST_F(DownloadTest, SmallEntriesGoInOnePostInListOrder) {
    Add("a\\b.dat", "alpha");
    Add("c.txt", "charlie");
    // Whether an entry is large is decided by its packed size. 70000 equal letters pack to far
    // less than the threshold of 16384, so this entry travels in the batch although its file is
    // larger than that.
    Add("d\\e\\f.bin", std::string(70000, 'x'));  // unpacks to more than one output buffer
    ASSERT_TRUE(Download());

    const auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(Requests("GET").empty());
    EXPECT_EQ(posts[0].path, "download.php");
    EXPECT_EQ(posts[0].batch, (std::vector<std::string>{"a\\b.dat.bz2", "c.txt.bz2", "d\\e\\f.bin.bz2"}));
    EXPECT_EQ(posts[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Local("a\\b.dat"), "alpha");
    EXPECT_EQ(Local("c.txt"), "charlie");
    EXPECT_EQ(Local("d\\e\\f.bin"), std::string(70000, 'x'));
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
}

// Were every object 2000 bytes long, the limit would be 18 * 2000 + 1000 = 37000. Eighteen objects
// make 36000 and leave the batch open; the nineteenth brings it to 38000 and closes it. An entry
// that crosses the limit thus still belongs to the batch, which may exceed the limit by part of
// one object.
TEST_F(DownloadTest, BatchesCloseOnceThePastLimit) {
    // Twenty small objects of nearly one size, a batch limit of 18.5 of them:
    // the first batch closes at the nineteenth, the second holds one.
    Add("huge1", Noise(LargeNoise, 1));
    for (int i = 0; i < 10; ++i) Add("s" + std::to_string(i), Noise(1500, 10 + i));
    Add("huge2", Noise(LargeNoise, 2));
    for (int i = 10; i < 20; ++i) Add("s" + std::to_string(i), Noise(1500, 10 + i));
    // Starts from the second entry because the first is a large one. The loop then passes over
    // both large entries, so the two bounds describe the small objects alone.
    std::int64_t smallest = files[1].size, largest = files[1].size;
    for (const File& f : files)
        if (f.size < Threshold) smallest = std::min(smallest, f.size), largest = std::max(largest, f.size);
    // The packed sizes differ slightly, so this makes sure that the split does not depend on them:
    // nineteen of even the smallest object must exceed the limit. Eighteen of the largest stay
    // below it by the way it is computed.
    ASSERT_GT(19 * smallest, 18 * largest + largest / 2);
    Configure(18 * largest + largest / 2);
    ASSERT_TRUE(Download());

    const auto gets = Requests("GET");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(Targets(gets), (std::set<std::string>{"/huge1.bz2", "/huge2.bz2"}));
    const auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].batch.size(), 19u);
    EXPECT_EQ(posts[1].batch.size(), 1u);
    for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
}

TEST_F(DownloadTest, ObjectAddressesEncodeUtf8AndBatchesKeepBackslashes) {
    Add("data\\maps\\town one.dat", Noise(LargeNoise, 3));
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // in one piece, the \xA9 would swallow the e of \"es\". The two bytes C3 A9 are one accented
    // letter in UTF-8, and the address must carry them as %C3%A9.
    Add("donn\xC3\xA9" "es\\\xC3\xA9t\xC3\xA9.dat", Noise(LargeNoise, 4));
    Add("data\\maps\\small one.dat", "small");
    ASSERT_TRUE(Download());

    EXPECT_EQ(Targets(Requests("GET")),
              (std::set<std::string>{"/data/maps/town%20one.dat.bz2", "/donn%C3%A9es/%C3%A9t%C3%A9.dat.bz2"}));
    const auto posts = Requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    // A batch names its objects by their list paths, with backslashes and a plain space, plus the
    // suffix. The addresses of the GETs above instead have slashes and percent codes, so the two
    // forms must not be mixed up.
    EXPECT_EQ(posts[0].batch, (std::vector<std::string>{"data\\maps\\small one.dat.bz2"}));
    EXPECT_EQ(Local("data\\maps\\town one.dat"), contents[0]);
    EXPECT_EQ(Local("donn\xC3\xA9" "es\\\xC3\xA9t\xC3\xA9.dat"), contents[1]);
}

TEST_F(DownloadTest, MissingOnceIsSentAgainFromThatEntry) {
    for (const char* name : {"a", "b", "c", "e\\f.dat", "g"}) Add(name, std::string("content ") + name);
    server.Missing("e\\f.dat.bz2", 1);
    ASSERT_TRUE(Download());

    const auto posts = Requests("POST");
    // The first reply already delivered a, b and c, and those are not asked for again. The second
    // POST starts at the entry that was missing and takes along what came after it.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].batch, (std::vector<std::string>{"e\\f.dat.bz2", "g.bz2"}));
    for (const char* name : {"a", "b", "c", "e\\f.dat", "g"}) EXPECT_EQ(Local(name), std::string("content ") + name);
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
}

#ifndef _WIN32  // a POSIX descriptor limit; Windows flushes file by file as it commits
// Saving to the disk holds each written folder open until the flush; a game
// of more folders than the process may open at once is saved all the same,
// also by as many workers as a large machine has, each filling folders.
TEST_F(DownloadTest, GameOfManyFoldersIsSavedWithinTheHandleLimit) {
    ScopedWorkers many("16");
    for (int i = 0; i < 600; ++i) Add("d" + std::to_string(i) + "\\f.dat", "content " + std::to_string(i));
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit lowered = previous;
    // Lowers the soft limit alone, to below the 600 folders of the list. The hard limit stays, so
    // the process may raise the soft one back without privileges. The minimum keeps a machine with
    // a stricter limit from being given a higher one.
    lowered.rlim_cur = std::min<rlim_t>(previous.rlim_cur, 450);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The result is kept and not asserted here, since a failing assertion would leave the test
    // before the old limit is restored, and later tests in this process would run with the low
    // one.
    const bool done = Download();
    ::setrlimit(RLIMIT_NOFILE, &previous);
    // Prints each box before the assertion below ends the test, so that a failure shows its reason
    // and not just that the download did not succeed.
    for (const auto& box : rig.boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
    ASSERT_TRUE(done);
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
    EXPECT_EQ(Local("d599\\f.dat"), "content 599");
}
#endif

TEST_F(DownloadTest, MissingTwiceNamesThePathWithTheHint) {
    for (const char* name : {"a", "b", "c", "e\\f.dat", "g"}) Add(name, std::string("content ") + name);
    server.Missing("e\\f.dat.bz2", 2);
    EXPECT_FALSE(Download());

    // The first batch and one retry. When the retry finds the same entry missing again, the phase
    // gives up and sends no third request.
    EXPECT_EQ(Requests("POST").size(), 2u);
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "e\\f.dat\n" + Hint);
    EXPECT_EQ(boxes[0].caption, "Unable to download...");
    EXPECT_EQ(boxes[0].icon, platform::Icon::Error);
    EXPECT_EQ(Local("c"), "content c");  // received whole before the failure
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))  // nothing half received is left
        EXPECT_FALSE(platform::IsStagedName(e.path().filename().string())) << e.path();
    EXPECT_EQ(rig.Status(), "Could not update files");
    EXPECT_EQ(rig.status.tag, 3);
}

TEST_F(DownloadTest, HtmlErrorPageInPlaceOfAnObjectGivesTheStatusAndAddress) {
    Add("big.dat", Noise(LargeNoise));
    server.Script("big.dat.bz2", HttpServer::Reply::Html(404, "<html>Not here</html>"));
    EXPECT_FALSE(Download());
    auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "HTTP 404: " + server.BaseUrl() + "big.dat.bz2");
    EXPECT_EQ(boxes[0].caption, "Unable to download...");
    EXPECT_EQ(rig.Status(), "Could not update files");
}

TEST_F(DownloadTest, ErrorPagesForEveryBatchGiveTheStatusOrAddressNeverThePage) {
    struct Case {
        int status;
        std::string page;
        std::string expected;
    };
    const std::string webPage = "The server sent a web page, not the objects: " + server.BaseUrl() + "download.php";
    // With status 500 the code alone tells the failure. With status 200 nothing in the status is
    // wrong, so the text must say that a page came in place of the objects. The last page begins
    // with a newline and is only a fragment, and it must be recognised all the same.
    const Case cases[] = {
        {500, "<html>Server broke</html>", "HTTP 500: " + server.BaseUrl() + "download.php"},
        {200, "<html>Server broke</html>", webPage},
        {200, "\n<h1>Bad gateway</h1>", webPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The previous round left its end marker in the list. Without clearing, the new entries
        // would be added behind that marker.
        files.clear();
        rig.boxes.Clear();
        server.ClearRequests();
        Add("a", "aa");
        Add("b", "bb");
        // The page is scripted for two requests, the first POST and its retry, so that both
        // attempts fail.
        server.Script("download.php", HttpServer::Reply::Html(c.status, c.page), 2);
        EXPECT_FALSE(Download());
        EXPECT_EQ(Requests("POST").size(), 2u);  // the one retry at the same entry
        const auto boxes = rig.boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.expected);
    }
}

// A static host or CDN: no batch endpoint, every object by plain GET.
TEST_F(DownloadTest, WithoutTheBatchEndpointSmallObjectsComeByGetsSideBySide) {
    ScopedWorkers two("2");
    Configure(2 * Threshold, false);
    Add("big.dat", Noise(LargeNoise, 7));
    for (int i = 0; i < 12; ++i) Add("s\\" + std::to_string(i), Noise(900, 20 + i));
    // Slow replies, so that GETs in flight together show.
    server.Script("*", HttpServer::Reply::Pieces(300, std::chrono::milliseconds(10)), -1);
    ASSERT_TRUE(Download());

    EXPECT_TRUE(Requests("POST").empty());
    // One large object and twelve small ones make thirteen GETs, so no object is asked for twice.
    EXPECT_EQ(Requests("GET").size(), 13u);
    EXPECT_GT(server.MostConnectionsAtOnce(), 2);  // more GETs than workers
    for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
}

TEST_F(DownloadTest, AnEndpointThatIsNotThereHandsTheRestToGets) {
    // These answers say that there is no batch endpoint, and so no second POST is tried:
    // everything still open is fetched by GET. A 500 is different: the endpoint exists but failed,
    // and the batch is sent once more. The 405 comes with an empty body, so the status alone must
    // be enough.
    const std::pair<int, std::string> answers[] = {
        {404, "<html>No such script</html>"}, {405, ""}, {501, "<html>Not implemented</html>"}};
    for (const auto& [status, page] : answers) {
        SCOPED_TRACE(status);
        files.clear();
        server.ClearRequests();
        rig.boxes.Clear();
        Add("a", "alpha");
        Add("b\\c.dat", Noise(3000, 8));
        server.Script("download.php", HttpServer::Reply::Html(status, page));
        ASSERT_TRUE(Download());
        EXPECT_EQ(Requests("POST").size(), 1u);
        EXPECT_EQ(Targets(Requests("GET")), (std::set<std::string>{"/a.bz2", "/b/c.dat.bz2"}));
        for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
        EXPECT_TRUE(rig.boxes.Boxes().empty());
    }
}

TEST_F(DownloadTest, FailedGetsOfSmallObjectsNameTheStatusOrReasonAndAddress) {
    struct Case {
        const char* what;
        HttpServer::Reply reply;
        std::string expected;  // the box's text; empty: checked below
    };
    const std::string address = server.BaseUrl() + "b.bz2";
    // The fourth reply sends the object with four bytes more behind it, so its length no longer
    // agrees with the list. The last one breaks off after 30 bytes; curl's own wording then stands
    // in the middle of the text, so its expected text stays empty and the test compares only the
    // beginning and the address.
    const Case cases[] = {
        {"not found", HttpServer::Reply::Html(404, "<html>Not here</html>"), "HTTP 404: " + address},
        {"server error", HttpServer::Reply::Html(503, "<html>Busy</html>"), "HTTP 503: " + address},
        {"a page in its place", HttpServer::Reply::Html(200, "<html>Soft 404</html>"),
         "The server did not send the object: " + address},
        {"longer than listed", HttpServer::Reply::Append("more"),
         "The reply for \"b\" is damaged: its data does not match the size that the update list gives for it."},
        {"cut", HttpServer::Reply::DropAfter(30), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(2 * Threshold, false);
        files.clear();
        rig.boxes.Clear();
        Add("a", "alpha");
        Add("b", Noise(2000, 9));
        server.Script("b.bz2", c.reply);
        EXPECT_FALSE(Download());
        const auto boxes = rig.boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        if (!c.expected.empty()) {
            EXPECT_EQ(boxes[0].text, c.expected);
        } else {
            EXPECT_EQ(boxes[0].text.rfind("The connection to the update server broke off. Try again.\n", 0), 0u)
                << boxes[0].text;
            EXPECT_NE(boxes[0].text.find(": " + address), std::string::npos) << boxes[0].text;
        }
        EXPECT_EQ(boxes[0].caption, "Unable to download...");
        EXPECT_EQ(rig.Status(), "Could not update files");
    }
}

// One cap for every transfer of the fetch: large GETs beside batches, and
// small GETs side by side, all paused and resumed by the one bucket.
TEST_F(DownloadTest, TheCapHoldsForAllTransfersTogether) {
    ScopedWorkers two("2");
    for (const bool batchEndpoint : {true, false}) {
        SCOPED_TRACE(batchEndpoint ? "batches" : "small GETs");
        TempDir game;
        // Each round works in a folder of its own, so that files from the round before cannot pass
        // for downloaded ones.
        std::filesystem::current_path(game.Path());
        files.clear();
        capRate = 200 * 1024;
        Configure(2 * Threshold, batchEndpoint);
        Add("one.dat", Noise(LargeNoise * 6, 40));
        Add("two.dat", Noise(LargeNoise * 6, 41));
        for (int i = 0; i < 20; ++i) Add("s" + std::to_string(i), Noise(8000, 50 + i));
        std::int64_t bytes = 0;
        // The sum must be taken before Download. The listed sizes are packed sizes, the bytes that
        // really cross the connection, and these are what the cap limits.
        for (const File& f : files) bytes += f.size;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Download());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const auto& [path, content] : published) EXPECT_EQ(ReadFile(path), content) << path;
        // Never faster than the cap, less what the bucket lets through at
        // once (its burst, and the last chunks taken into debt).
        EXPECT_GE(seconds, 0.9 * static_cast<double>(bytes) / static_cast<double>(capRate));
        // Leaves the temporary folder before it goes out of scope at the end of the round. The
        // process would otherwise stand in a removed folder, and relative paths would fail.
        std::filesystem::current_path(rig.dir);
    }
}

TEST_F(DownloadTest, DroppedConnectionFailsWithTheTransferError) {
    Add("a", Noise(5000));
    Add("b", "bb");
    server.Script("download.php", HttpServer::Reply::DropAfter(40));
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The player's words, then curl's own text; no letter case hint: no name was missing.
    const std::string words = "The connection to the update server broke off. Try again.\n";
    ASSERT_EQ(boxes[0].text.rfind(words, 0), 0u) << boxes[0].text;
    // What follows the player's words must be curl's description: not empty, not merely the name
    // of the first object, and on a single line.
    const std::string reason = boxes[0].text.substr(words.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason, "a");
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(rig.Status(), "Could not update files");
}

// No Content-Length and a closed connection: the transfer itself succeeds,
// but the object's stream never ended.
HttpServer::Reply CleanCut() {
    HttpServer::Reply cut = HttpServer::Reply::DropAfter(60);
    cut.sendContentLength = false;
    return cut;
}

// One box for each way a fetch fails: what happened in a player's words,
// then the detail (the object, the address, the library's code); the letter
// case hint only where a name was missing.
TEST_F(DownloadTest, FailedFetchesSayWhatHappenedThenTheDetail) {
    const std::string lost = "The connection to the update server broke off. Try again.\n";
    const std::string damaged =
        "A downloaded file was damaged on the way. Try again; if it happens again, tell the server's team.\n";
    const std::string partial = "The update server did not send the whole file. Try again later.\n";
    const std::string redirected = "The update server sent the launcher on to an address that it does not follow.\n";
    const std::string big = Noise(LargeNoise);
    struct Case {
        const char* what;
        std::function<void(HttpServer&)> fault;
        std::string text;  // with BASE for the server's address
    };
    const Case cases[] = {
        {"large object spoiled",
         [&](HttpServer& s) {
             std::string spoiled = Bz2(big);
             // Changes four bits in the middle of the packed data and leaves its length alone. The
             // transfer and the size check therefore succeed, and the damage shows only in the
             // unpacking, where bzip2 reports a data error, -4.
             spoiled[spoiled.size() / 2] ^= 0x55;
             s.Put("big.dat.bz2", spoiled);
         },
         damaged + "big.dat (BZ_Error: -4)"},
        {"large object cut", [](HttpServer& s) { s.Script("big.dat.bz2", CleanCut()); },
         lost + "The reply ended before \"big.dat\" was complete: BASEbig.dat.bz2"},
        {"a part to a plain GET",
         [&](HttpServer& s) {
             HttpServer::Reply part;
             part.status = 206;
             part.body = Bz2(big).substr(0, 100);
             part.headers = {{"Content-Range", "bytes 0-99/" + std::to_string(Bz2(big).size())}};
             s.Script("big.dat.bz2", part);
         },
         partial + "HTTP 206: BASEbig.dat.bz2"},
        {"a redirect of an object",
         [](HttpServer& s) { s.Script("big.dat.bz2", HttpServer::Reply::Redirect(302, "/elsewhere/big.dat.bz2")); },
         redirected + "HTTP 302: BASEbig.dat.bz2"},
        {"batch cut", [](HttpServer& s) { s.Script("download.php", CleanCut()); },
         lost + "The reply ended before \"x\" was complete: BASEdownload.php"},
        {"batch named a missing object twice", [](HttpServer& s) { s.Missing("x.bz2", 2); }, "x\n" + Hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game;
        std::filesystem::current_path(game.Path());
        files.clear();
        rig.boxes.Clear();
        Configure(2 * Threshold);
        Add("big.dat", big);
        // The first entry of the batch has to be long. A reply cut after 60 bytes then ends inside
        // this object, so the text must name x; with a tiny first object the cut could fall into
        // the next one.
        Add("x", Noise(5000));
        Add("y", "yy");
        // The fault comes after the entries are added, because Add stores the good object and
        // would overwrite a spoiled one. The list keeps the honest size and digest in each case.
        c.fault(server);
        EXPECT_FALSE(Download());
        const auto boxes = rig.boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        std::string expected = c.text;
        // The port of the server is known only at run time, so the mark is replaced here. The case
        // of the missing name has no address in its text and is compared as it stands.
        if (const auto at = expected.find("BASE"); at != std::string::npos) expected.replace(at, 4, server.BaseUrl());
        EXPECT_EQ(boxes[0].text, expected) << boxes[0].caption;
        EXPECT_EQ(boxes[0].caption, "Unable to download...");
        EXPECT_EQ(rig.Status(), "Could not update files");
        std::filesystem::current_path(rig.dir);
    }
}

TEST_F(DownloadTest, UnreachableServerNamesTheNetworkError) {
    int port;
    {
        // Takes a port from the system and gives it back at the end of the block. A connection to
        // it is then refused at once, with no wait for a timeout.
        HttpServer gone;  // a port that nobody listens on any more
        port = gone.Port();
    }
    auto settings = rig.Settings("http://127.0.0.1:" + std::to_string(port) + "/");
    pass = std::make_unique<UpdatePass>(&rig.stamp, &rig.taskbar, settings);
    // The object goes to the fixture's own server, whose address this pass was not given. The
    // phase must therefore fail on the connection, although the object exists.
    Add("a", "aa");
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("127.0.0.1"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find(Hint), std::string::npos) << boxes[0].text;
}

TEST_F(DownloadTest, DigestMismatchInOneWorkerFailsThePassAndTheOthersFinish) {
    ScopedWorkers two("2");
    Add("a", "good");
    // The server holds another content than the list describes, but the listed size is that of the
    // served object. The digest is the one thing that does not fit, so the failure arises after
    // the object has been received and unpacked.
    Add("b", "expected", "something else");
    Add("c", "good too");
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Hashes mismatch!");
    EXPECT_EQ(boxes[0].caption, "b");
    EXPECT_FALSE(std::filesystem::exists("b"));  // nothing unverified takes the name
    EXPECT_EQ(Local("c"), "good too");  // the sequence goes on after a mismatch
    EXPECT_EQ(rig.Status(), "Could not update files");
}

TEST_F(DownloadTest, RepliesWhoseSizesLieFailNamingThePath) {
    struct Case {
        const char* what;
        std::int64_t sizeChange;  // of b's listed size
        std::string trailer;      // after the batch's last object
    };
    const Case cases[] = {
        {"listed one byte short", -1, ""},
        {"listed one byte long", +1, ""},
        {"listed far too long", +5000, ""},
        {"bytes after the last object", 0, "trailing bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game;
        std::filesystem::current_path(game.Path());
        // An older copy stands at the path. If the new object proves damaged, this copy must still
        // be there, which shows that the file is replaced only after the new content is complete
        // and verified.
        WriteFile("b", "previous");
        files.clear();
        contents.clear();
        rig.boxes.Clear();
        Add("a", "alpha");
        Add("b", std::string(4000, 'b'));
        Add("c", "gamma");
        // Moves the boundary between b and c. One byte short, the last byte of b falls to the next
        // object; one byte long, b takes the first byte of c; with 5000 more, the reply is over
        // long before b is complete. Each of these must be blamed on b.
        files[1].size += c.sizeChange;
        if (!c.trailer.empty()) {
            // The extra bytes come at the end of the whole reply, so b has to be the last entry
            // for the error to name it. The contents vector is not swapped, which is why index 1
            // still means b below.
            std::swap(files[1], files[2]);  // b last
            server.Script("download.php", HttpServer::Reply::Append(c.trailer));
        }
        EXPECT_FALSE(Download());
        const auto boxes = rig.boxes.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "The reply for \"b\" is damaged: its data does not match the size that the update list gives for it.");
        EXPECT_EQ(boxes[0].caption, "Unable to download...");
        // b is whole and verified when only bytes behind it are wrong.
        EXPECT_EQ(ReadFile("b"), c.trailer.empty() ? "previous" : contents[1]);
        EXPECT_EQ(ReadFile("a"), "alpha");
        EXPECT_EQ(rig.Status(), "Could not update files");
        for (const auto& e : std::filesystem::directory_iterator("."))
            EXPECT_FALSE(platform::IsStagedName(e.path().filename().string())) << e.path();
        std::filesystem::current_path(rig.dir);
    }
}

TEST_F(DownloadTest, TwoLargeGetsRunAtOnceEachIntoItsOwnWorker) {
    ScopedWorkers two("2");
    Configure(2 * Threshold);
    Add("one.dat", Noise(LargeNoise * 4, 5));
    Add("two.dat", Noise(LargeNoise * 4, 6));
    Add("three.dat", Noise(LargeNoise * 4, 7));
    Add("small.txt", "small");
    // Slow enough that each transfer is still running when the next one starts.
    server.Script("*", HttpServer::Reply::Pieces(8192, std::chrono::milliseconds(15)), 3);
    ASSERT_TRUE(Download());
    EXPECT_GE(server.MostConnectionsAtOnce(), 2);
    EXPECT_EQ(Requests("GET").size(), 3u);
    for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    // The bar must end exactly full. Bytes counted twice, or missed when transfers report side by
    // side, would show here as a difference.
    EXPECT_EQ(rig.totalBar.position, rig.totalBar.max);
}

// A worker that a large GET leaves free takes the batches while the GET still
// streams; pinned to one worker, the batches wait until it has been read.
// The GET takes about a second; the order of events, not a time, decides.
TEST_F(DownloadTest, BatchesRunBesideTheLastLargeGetWhenAWorkerIsFree) {
    using std::chrono::milliseconds;
    for (const bool pinned : {false, true}) {
        ScopedWorkers workers(pinned ? "1" : "2");
        Configure(2 * Threshold);
        files.clear();
        published.clear();
        server.ClearRequests();
        Add("large.dat", Noise(LargeNoise * 4, 8));
        Add("a.txt", "alpha");
        Add("b.txt", Noise(3000, 9));
        // The object must need more than eight pieces of 8192 bytes. At 100 ms between pieces the
        // GET then lasts long enough for the POST to arrive clearly before or clearly after its
        // last piece.
        ASSERT_GT(files[0].size, 8 * 8192);
        server.Script("large.dat.bz2", HttpServer::Reply::Pieces(8192, milliseconds(100)));
        ASSERT_TRUE(Download()) << pinned;
        const auto gets = Requests("GET"), posts = Requests("POST");
        ASSERT_EQ(gets.size(), 1u);
        ASSERT_EQ(posts.size(), 1u);
        // The time of the last piece is optional and is dereferenced below, so its presence is
        // asserted first.
        ASSERT_TRUE(gets[0].lastPieceSent);
        if (pinned)
            EXPECT_GT(posts[0].received, *gets[0].lastPieceSent);
        else
            EXPECT_LT(posts[0].received, *gets[0].lastPieceSent);
        for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
        EXPECT_TRUE(rig.boxes.Boxes().empty());
        // Both rounds use the same names and contents. Were the files of the first round left in
        // place, the second could pass the content checks without having written anything.
        for (const char* path : {"large.dat", "a.txt", "b.txt"}) std::filesystem::remove(path);
    }
}

// A large object that fails while a batch runs beside it stops the batch and
// is told as its own fetch; nothing unverified takes a name.
TEST_F(DownloadTest, LargeObjectFailingBesideARunningBatchStopsBoth) {
    ScopedWorkers two("2");
    Configure(2 * Threshold);
    Add("large.dat", Noise(LargeNoise * 4, 10));
    Add("a.txt", "alpha");
    HttpServer::Reply cut = HttpServer::Reply::Pieces(4096, std::chrono::milliseconds(30));
    // Five pieces of 4096 bytes make 20480, so the connection breaks with about the fifth piece,
    // some 150 ms after the start. The batch sends two bytes every 30 ms and is still far from its
    // end by then, so the failure meets it while it runs.
    cut.dropAfter = 20000;
    server.Script("large.dat.bz2", cut);
    server.Script("download.php", HttpServer::Reply::Pieces(2, std::chrono::milliseconds(30)));
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // This reply announced its length, so curl itself notices that bytes are missing and reports a
    // partial file. The cut without a length in the test of failed fetches is noticed only because
    // the object's stream is incomplete, and has another text.
    EXPECT_EQ(boxes[0].text, "The connection to the update server broke off. Try again.\n" +
                                 std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)) + ": " + server.BaseUrl() + "large.dat.bz2");
    EXPECT_EQ(boxes[0].caption, "Unable to download...");
    EXPECT_FALSE(std::filesystem::exists("large.dat"));
    EXPECT_EQ(rig.Status(), "Could not update files");
    for (const auto& e : std::filesystem::directory_iterator("."))
        EXPECT_FALSE(platform::IsStagedName(e.path().filename().string())) << e.path();
}

TEST_F(DownloadTest, SmallPiecesAcrossStreamBoundaries) {
    Add("one", "first");
    Add("two", std::string(3000, 't'));
    Add("three", "third");
    // With 7 bytes at a time, every object is spread over several pieces, and one piece can hold
    // the end of one object together with the start of the next. The reader must divide them by
    // the listed sizes and not by how the data arrives.
    server.Script("download.php", HttpServer::Reply::Pieces(7, std::chrono::milliseconds(1)));
    ASSERT_TRUE(Download());
    EXPECT_EQ(Local("one"), "first");
    EXPECT_EQ(Local("two"), std::string(3000, 't'));
    EXPECT_EQ(Local("three"), "third");
}

// Nothing that Add puts into an entry speaks of permissions, so the phase has to decide by itself
// which file becomes executable. The text file makes sure that it does not simply mark everything.
TEST_F(DownloadTest, ProgramsGetExecuteBits) {
    Add("bin\\start.sh", "#!/bin/sh\necho hi\n");
    Add("readme.txt", "plain text");
    ASSERT_TRUE(Download());
    EXPECT_NE(std::filesystem::status("bin/start.sh").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::status("readme.txt").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
}

TEST_F(DownloadTest, CreatesEveryMissingFolderParentsFirst) {
    std::filesystem::create_directory("a");
    // The list mixes a folder that already exists, a nested path whose parents are all missing, a
    // file at the top that needs no folder, and the end marker, whose empty path must not be taken
    // for a folder.
    const std::vector<File> list{SizedEntry("a\\b\\c.dat", 1), SizedEntry("a\\d.dat", 1),
                                 SizedEntry("x\\y\\z\\w.dat", 1), SizedEntry("top.dat", 1), File{}};
    EXPECT_TRUE(RunPhase(*pass, [&] { pass->CreateFolders(list); }));
    for (const char* folder : {"a/b", "x/y/z"}) EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_FALSE(std::filesystem::exists("a/d.dat"));  // only folders are made
    EXPECT_FALSE(std::filesystem::exists("a/b/c.dat"));
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST_F(DownloadTest, FolderThatCannotBeMadeStopsThePass) {
    WriteFile("a", "a file where a folder should be");
    Add("a\\b.dat", "never written");
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The folder \"a\" could not be made: a file of that name is in the way. Move it away "
                             "and try again.\n" +
                                 platform::SystemError(EEXIST).Text() + " (error " + std::to_string(EEXIST) + ")");
    EXPECT_EQ(boxes[0].caption, "Unable to download...");
    EXPECT_EQ(boxes[0].icon, platform::Icon::Error);
    // No request was sent at all: the folders are made before the first fetch, so a folder that
    // cannot be made costs no download.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(rig.Status(), "Could not update files");
}

TEST_F(DownloadTest, PathsLeavingTheGameFolderAreRefusedBeforeAnythingIsMade) {
    TempDir outside;
    std::filesystem::create_directory_symlink(outside.Path(), "link");
    // Three ways out of the game folder: climbing with two dots, passing through a link inside the
    // folder that leads elsewhere, and an absolute path. The second looks harmless as text, so the
    // real folder on disk has to be examined.
    for (const std::string bad : {"..\\escape\\x.dat", "link\\x.dat", "/abs\\x.dat"}) {
        rig.boxes.Clear();
        // The good entry stands before the bad one on purpose. If paths were tested one by one
        // while the folders are made, \"fine\" would exist by the time the bad path is reached;
        // all paths must be judged first.
        const std::vector<File> list{SizedEntry("fine\\ok.dat", 1), SizedEntry(bad, 1), File{}};
        EXPECT_FALSE(RunPhase(*pass, [&] { pass->CreateFolders(list); })) << bad;
        ASSERT_EQ(rig.boxes.Boxes().size(), 1u) << bad;
        EXPECT_NE(rig.boxes.Boxes()[0].text.find(bad), std::string::npos) << rig.boxes.Boxes()[0].text;
        EXPECT_FALSE(std::filesystem::exists("fine")) << bad;
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    EXPECT_FALSE(std::filesystem::exists(rig.dir.parent_path() / "escape"));
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// The update address and a mirror of the same folder; what fails on the first
// comes from the second.
class MirroredDownloadTest : public DownloadTest {
protected:
    // A port that nobody listens on any more.
    static std::string DownAddress() {
        // The server ends when the function returns, and its port closes with it. The address is
        // returned as a string of its own and outlives the server.
        HttpServer gone;
        return gone.BaseUrl();
    }
    // An entry whose object both addresses hold.
    void AddBoth(const std::string& path, const std::string& content) {
        // Both servers hold the same object, and Add has already entered it in the list, so the
        // mirror needs the object alone. A fault that a test then puts on the first server leaves
        // the mirror's copy good.
        Add(path, content);
        mirror.PutObject(path, content);
    }
    std::set<std::string> MirrorTargets() { return Targets(mirror.Requests()); }

    HttpServer mirror;
};

TEST_F(MirroredDownloadTest, AnObjectThatFailsOnTheUpdateAddressComesFromTheMirror) {
    // 2000 times one letter and 2000 times another pack to the same length:
    // a wrong object of the listed size.
    const std::string good(2000, 'g'), wrong(2000, 'w');
    ASSERT_EQ(Bz2(good).size(), Bz2(wrong).size());
    struct Case {
        const char* what;
        bool batchEndpoint;
        std::function<void(HttpServer&)> fault;  // on the update address
        // A mirror is asked for single objects even after a failed batch, so these are object
        // addresses and not the batch script. Anything the update address delivered correctly must
        // not appear here: after a digest mismatch in \"small\", \"other\" from the same batch is
        // kept.
        std::set<std::string> fromMirror;        // the targets asked of the mirror
    };
    const Case cases[] = {
        {"small object missing on a static host", false,
         [](HttpServer& s) { s.Script("small.bz2", HttpServer::Reply::Html(404, "<html>gone</html>")); }, {"/small.bz2"}},
        {"server error for a large object", true,
         [](HttpServer& s) { s.Script("large.bz2", HttpServer::Reply::Html(503, "<html>busy</html>")); },
         {"/large.bz2"}},
        {"large object cut", true, [](HttpServer& s) { s.Script("large.bz2", HttpServer::Reply::DropAfter(5000)); },
         {"/large.bz2"}},
        {"large object too slow", true,
         [](HttpServer& s) { s.Script("large.bz2", HttpServer::Reply::Pieces(1, std::chrono::milliseconds(300))); },
         {"/large.bz2"}},
        {"batch too slow", true,
         [](HttpServer& s) { s.Script("download.php", HttpServer::Reply::Pieces(1, std::chrono::milliseconds(300))); },
         {"/small.bz2", "/other.bz2"}},
        {"digest mismatch in a batch", true, [&](HttpServer& s) { s.PutObject("small", wrong); }, {"/small.bz2"}},
        {"every batch fails", true,
         [](HttpServer& s) { s.Script("download.php", HttpServer::Reply::Html(500, "<html>broke</html>"), -1); },
         {"/small.bz2", "/other.bz2"}},
    };
    floorSeconds = 1;  // honest transfers here are far above the floor
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game;
        std::filesystem::current_path(game.Path());
        files.clear();
        rig.boxes.Clear();
        server.ClearRequests();
        mirror.ClearRequests();
        mirrors = {mirror.BaseUrl()};
        Configure(2 * Threshold, c.batchEndpoint);
        AddBoth("large", Noise(LargeNoise, 11));
        AddBoth("small", good);
        AddBoth("other", "other");
        // Must follow AddBoth: the mismatch case replaces the stored object of \"small\", and
        // adding the entry afterwards would put the good one back.
        c.fault(server);
        rig.totalBar.highest = 0;
        EXPECT_TRUE(Download());
        EXPECT_TRUE(rig.boxes.Boxes().empty());
        for (const auto& [path, content] : published) EXPECT_EQ(ReadFile(path), content) << path;
        EXPECT_EQ(MirrorTargets(), c.fromMirror);
        // What came again from the mirror counts once in the total.
        EXPECT_LE(rig.totalBar.highest, rig.totalBar.max);
        std::filesystem::current_path(rig.dir);
    }
}

TEST_F(MirroredDownloadTest, AnUpdateAddressThatIsDownLeavesEveryObjectToTheMirrors) {
    ScopedWorkers two("2");
    // The first mirror is down too; the second serves.
    pass.reset();
    {
        // Configure builds its settings around the fixture's running server, so they are put
        // together by hand here. AddBoth still stores the objects on that server, but no address
        // in these settings leads to it, and the requests counted below show that the second
        // mirror served them all.
        auto settings = rig.Settings(DownAddress());
        settings.largeObjectThreshold = Threshold;
        settings.mirrors = {FromUtf8(DownAddress()), FromUtf8(mirror.BaseUrl())};
        pass = std::make_unique<UpdatePass>(&rig.stamp, &rig.taskbar, settings);
    }
    AddBoth("large", Noise(LargeNoise, 12));
    for (int i = 0; i < 5; ++i) AddBoth("s" + std::to_string(i), Noise(500, 30 + i));
    EXPECT_TRUE(Download());
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    for (const auto& [path, content] : published) EXPECT_EQ(Local(path), content) << path;
    EXPECT_EQ(mirror.Requests().size(), 6u);  // each object once, by GET
}

TEST_F(MirroredDownloadTest, TheListComesFromTheFirstAddressThatAnswers) {
    const std::string down = DownAddress();
    auto settings = rig.Settings(down);
    settings.mirrors = {FromUtf8(mirror.BaseUrl())};
    pass = std::make_unique<UpdatePass>(&rig.stamp, &rig.taskbar, settings);
    std::string list;
    // Neither answers with a list: the box names each address with what it did.
    EXPECT_FALSE(RunPhase(*pass, [&] { list = pass->FetchList(); }));
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    // The first line describes the failure of the first address, which refused the connection.
    // Then each address follows in the order tried with its own reason: the mirror was reached,
    // but had no list yet and answered 404.
    EXPECT_EQ(rig.boxes.Boxes()[0].text, "The update server does not accept connections right now. Try again later.\n"
                                         "Couldn't connect to server: " + down + "files.xml\n"
                                         "HTTP 404: " + mirror.BaseUrl() + "files.xml");

    mirror.Put("files.xml", "<files/>");
    ASSERT_TRUE(RunPhase(*pass, [&] { list = pass->FetchList(); }));
    EXPECT_EQ(list, "<files/>");
    // The rest of the pass starts at the mirror; the update address stays as a mirror.
    EXPECT_EQ(pass->Settings().address, FromUtf8(mirror.BaseUrl()));
    EXPECT_EQ(pass->Settings().mirrors, std::vector<std::u16string>{FromUtf8(down)});
}

// An address that sends the list too slowly, or answers with a redirect it
// may not follow, has failed: the list comes from the mirror. Without one,
// the box says what the address did, in the player's words, and names it.
TEST_F(MirroredDownloadTest, AListTooSlowOrRedirectedWhereItMayNotGoFailsItsAddress) {
    using namespace std::chrono_literals;
    const std::string slow = "The update server sent too slowly, so the download was given up. Try again later.\n";
    const std::string redirected = "The update server sent the launcher on to an address that it does not follow.\n";
    struct Case {
        const char* what;
        HttpServer::Reply reply;  // the update address's answer for files.xml, every time
        long floorBytesPerSecond;
        std::string text;  // the box without a mirror; BASE is the update address
    };
    // The announced length is far more than the server will send in the time of the test, so the
    // transfer cannot end by itself. At 3 bytes a second it stays below the floor of 4096 and is
    // given up for its speed.
    HttpServer::Reply trickle = HttpServer::Reply::Pieces(1, 300ms);  // 3 bytes a second
    trickle.declaredLength = 10'000'000;
    // 20 bytes every 50 ms make 400 a second, above the floor of 100 that its case sets. The speed
    // check therefore lets it run, and the deadline of 2 seconds for the whole list must end it.
    // Both ways report the same timeout.
    HttpServer::Reply justAboveTheFloor = HttpServer::Reply::Pieces(20, 50ms);  // 400 bytes a second
    justAboveTheFloor.declaredLength = 10'000'000;
    const Case cases[] = {
        {"below the floor", trickle, 4096, slow + "Timeout was reached: BASEfiles.xml"},
        {"above the floor, past the deadline", justAboveTheFloor, 100, slow + "Timeout was reached: BASEfiles.xml"},
        {"a redirect without a body or a place", HttpServer::Reply::Redirect(301), 4096,
         redirected + "HTTP 301: BASEfiles.xml"},
        {"a redirect to a file", HttpServer::Reply::Redirect(302, "file:///etc/passwd"), 4096, ""},
        {"redirects without end", HttpServer::Reply::Redirect(302, "/files.xml"), 4096, ""},
    };
    const std::string served = "<files/>";
    mirror.Put("files.xml", served);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer origin;
        // The padding gives the slow replies enough to send: 20008 bytes at 400 a second would
        // take about 50 seconds, well past the deadline. It also tells the two lists apart, so a
        // result without the spaces must have come from the mirror.
        origin.Put("files.xml", std::string(20000, ' ') + served);
        origin.Script("files.xml", c.reply, -1);
        for (const bool withMirror : {true, false}) {
            auto settings = rig.Settings(origin.BaseUrl());
            settings.connection.floorSeconds = 1;
            settings.connection.floorBytesPerSecond = c.floorBytesPerSecond;
            settings.connection.listDeadlineSeconds = 2;
            if (withMirror) settings.mirrors = {FromUtf8(mirror.BaseUrl())};
            pass = std::make_unique<UpdatePass>(&rig.stamp, &rig.taskbar, settings);
            rig.boxes.Clear();
            std::string list;
            const bool fetched = RunPhase(*pass, [&] { list = pass->FetchList(); });
            if (withMirror) {
                EXPECT_TRUE(fetched);
                EXPECT_EQ(list, served);
                EXPECT_EQ(pass->Settings().address, FromUtf8(mirror.BaseUrl()));
                // With a mirror the fetch succeeds, and there is no box to examine. The checks
                // that follow belong to the round without one.
                continue;
            }
            EXPECT_FALSE(fetched);
            ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
            const std::string text = rig.boxes.Boxes()[0].text;
            // For these cases curl's own words stand between the player's line and the address, so
            // only the beginning and the address are compared.
            if (c.text.empty()) {
                EXPECT_EQ(text.rfind(redirected, 0), 0u) << text;
                EXPECT_NE(text.find(": " + origin.BaseUrl() + "files.xml"), std::string::npos) << text;
            } else {
                std::string expected = c.text;
                expected.replace(expected.find("BASE"), 4, origin.BaseUrl());
                EXPECT_EQ(text, expected);
            }
        }
    }
}

TEST_F(MirroredDownloadTest, WhenEveryAddressFailsTheBoxNamesTheLastTried) {
    mirrors = {mirror.BaseUrl()};
    Configure(2 * Threshold, false);
    Add("small", "content");
    server.Script("small.bz2", HttpServer::Reply::Html(503, "<html>busy</html>"));  // and the mirror does not have it
    EXPECT_FALSE(Download());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Both addresses failed, the first with 503 and the mirror with 404, and the box tells only
    // the later one. The list fetch differs: its box names every address. The check below shows
    // that the first address was really asked before the mirror.
    EXPECT_EQ(boxes[0].text, "HTTP 404: " + mirror.BaseUrl() + "small.bz2");
    EXPECT_EQ(Targets(server.Requests()), (std::set<std::string>{"/small.bz2"}));
}

}  // namespace
}  // namespace vorn::test
