// Cut transfers resumed for real: a pass cut at 60 % of a large object, and
// the next pass against hosts that honour the range, ignore it, changed the
// object meanwhile, or answer it wrongly; the launcher's own object after
// Ctrl-C; and nginx as the static host.
#include <gtest/gtest.h>

#include <csignal>
#include <curl/curl.h>
#include <functional>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "engine/fetch/resume.h"
#include "engine/pass/update_pass.h"
#include "platform/bzip2.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"
#include "tests/support/static_nginx.h"

// Runs passes against a local HTTP server that drops the connection part way, then checks what the
// next pass asks for and what ends up on disk. The fixture holds the content, its packed object
// and the cut point. CutPass leaves a part file behind and clears the recorded requests, so
// ObjectRequests then shows the second pass alone. Two later tests write part files by hand, and
// the last one runs the real launcher as a child process, which gets this process's environ.
extern char** environ;

namespace vorn::test {
namespace {

// The object is packed from 300000 bytes of noise and has to stay above this, or it would not come
// by a GET of its own.
constexpr std::int64_t Threshold = 16 * 1024;  // objects above it come alone

// A folder that cannot be opened gives the same empty list as one without parts. The names are not
// sorted, so the tests here expect at most one.
std::vector<std::string> Parts(const std::filesystem::path& folder) {
    const platform::Folder opened = platform::Folder::At(folder);
    return opened.IsOpen() ? opened.PartFileLeaves() : std::vector<std::string>{};
}

// An absent header reads as "", which the tests use to say that no Range was sent. Callers pass
// the name in lower case.
std::string Header(const HttpServer::Request& request, const std::string& name) {
    const auto it = request.headers.find(name);
    return it == request.headers.end() ? "" : it->second;
}

// Members are initialised in the order they are declared: content, the object packed from it, then
// the cut measured on the object. Keep that order when adding fields.
class ResumedPass : public ::testing::Test {
protected:
    HttpServer server;
    PassRig rig;
    const std::string content = Noise(300000);
    std::string object = Bz2(content);
    // Multiplied before dividing, so little is lost to rounding: 1001 bytes give 6006 / 10 = 600.
    std::size_t cutAt = object.size() * 6 / 10;

    // The hash is that of the unpacked content while the size is that of the packed object. The
    // same content packed differently therefore still passes the hash.
    File Listed() const {
        File f;
        f.path = u"data\\big.dat";
        ParseHash(f, Md5Hex(content));
        f.size = static_cast<std::int64_t>(object.size());
        f.timestamp = 1.0;
        return f;
    }

    // Builds a new UpdatePass for each call, so whatever a second pass knows of the first it has
    // from the disk. An empty File closes the list.
    bool Pass() {
        auto settings = rig.Settings(server.BaseUrl());
        settings.largeObjectThreshold = Threshold;
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        std::vector<File> files{Listed(), File{}};
        return RunPhase(pass, [&] { pass.DownloadFiles(files); });
    }

    // A first pass whose connection drops at 60 % of the object.
    void CutPass() {
        // The tests count on this reply being used up by the failing pass: the next one has to be
        // served the object that was put before.
        server.Script("data/big.dat.bz2", HttpServer::Reply::DropAfter(cutAt));
        ASSERT_FALSE(Pass());
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data" / "big.dat"));
        // Cleared after the failed pass, so that the requests and message boxes seen later belong
        // to the second pass.
        server.ClearRequests();
        rig.boxes.Clear();
    }

    // Leaves out requests for other paths, so the counts in the tests are of this object's
    // transfers.
    std::vector<HttpServer::Request> ObjectRequests() const {
        std::vector<HttpServer::Request> out;
        for (const auto& r : server.Requests())
            if (r.path == "data/big.dat.bz2") out.push_back(r);
        return out;
    }
};

TEST_F(ResumedPass, NextPassAsksOnlyForTheRestGuardedByTheValidator) {
    server.Put("data/big.dat.bz2", object);
    CutPass();
    EXPECT_EQ(Parts(rig.dir / "data"), std::vector<std::string>{"big.dat"});
    const std::string etag = server.ETagOf("data/big.dat.bz2");

    ASSERT_TRUE(Pass()) << (rig.boxes.Boxes().empty() ? "" : rig.boxes.Boxes()[0].text);
    const auto requests = ObjectRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The kept bytes are 0 to cutAt - 1, so the range starts at cutAt itself: with 600 of 1000
    // bytes kept it reads "bytes=600-".
    EXPECT_EQ(Header(requests[0], "range"), "bytes=" + std::to_string(cutAt) + "-");
    // If-Range makes the host send the rest only while its object still has this ETag; otherwise
    // it answers with the whole object.
    EXPECT_EQ(Header(requests[0], "if-range"), etag);
    EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
    EXPECT_TRUE(Parts(rig.dir / "data").empty());
    // The bar counts the kept bytes as well: it ends at the full object size although about 40 %
    // came in this pass.
    EXPECT_EQ(rig.totalBar.position, static_cast<std::int64_t>(object.size()));
}

TEST_F(ResumedPass, HostsThatCannotGoOnFromTheKeptBytesSendTheObjectWhole) {
    // The same content packed at another block size: other bytes, and a new
    // validator, for the same list entry.
    std::string repacked;
    ASSERT_EQ(platform::Bzip2CompressBuffer(content, repacked, 1), BZ_OK);
    // If both packings gave the same bytes, the "object changed" case would change nothing.
    ASSERT_NE(repacked, object);
    // The last position in Content-Range is inclusive: an object of 1000 bytes gives "bytes
    // 0-999/1000".
    const std::string whole = "bytes 0-" + std::to_string(object.size() - 1) + "/" + std::to_string(object.size());
    const struct {
        const char* name;
        std::function<void()> between;  // what the host does before the second pass
        std::vector<std::string> ranges;  // the Range header of each request of the second pass
    } cases[] = {
        {"ignores ranges", [&] { server.IgnoreRanges(); }, {"bytes=" + std::to_string(cutAt) + "-"}},
        // If-Range no longer matches: the host sends the new object whole,
        // and nothing of the old one is mixed in.
        {"object changed", [&] { server.Put("data/big.dat.bz2", object); }, {"bytes=" + std::to_string(cutAt) + "-"}},
        // A range that starts elsewhere: the kept bytes go, and the object comes again whole.
        {"answers another range",
         [&] {
             // The status claims a partial answer, but its Content-Range starts at 0 and not at
             // cutAt. Appending this body to the kept bytes would repeat the first 60 %.
             HttpServer::Reply wrong;
             wrong.status = 206;
             wrong.body = object;
             wrong.headers = {{"Content-Range", whole}};
             // Meant for one request. The one after it, sent without a Range, gets the stored
             // object, hence the empty second entry in the expected ranges.
             server.Script("data/big.dat.bz2", wrong);
         },
         {"bytes=" + std::to_string(cutAt) + "-", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the finished big.dat of the case before; CutPass expects that the file does not
        // exist.
        std::filesystem::remove_all(rig.dir / "data");
        // Undoes the first case's setting, since all cases share one server.
        server.IgnoreRanges(false);
        // The first pass gets the other packing, or the same one.
        server.Put("data/big.dat.bz2", std::string(c.name) == "object changed" ? repacked : object);
        // In the "object changed" case this keeps the start of the repacked object under that
        // object's validator.
        CutPass();
        ASSERT_EQ(Parts(rig.dir / "data"), std::vector<std::string>{"big.dat"});
        c.between();

        ASSERT_TRUE(Pass()) << (rig.boxes.Boxes().empty() ? "" : rig.boxes.Boxes()[0].text);
        std::vector<std::string> ranges;
        for (const auto& r : ObjectRequests()) ranges.push_back(Header(r, "range"));
        // Comparing the whole list checks the number of requests too: one for the first two cases,
        // two for the last.
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
        EXPECT_TRUE(Parts(rig.dir / "data").empty());
    }
}

TEST_F(ResumedPass, WithoutAValidatorNothingIsKept) {
    server.Put("data/big.dat.bz2", object);
    server.SendValidators(HttpServer::Validators::None);
    CutPass();
    // With no validator there is nothing to put in If-Range, so a later range request could join
    // bytes of two different objects.
    EXPECT_TRUE(Parts(rig.dir / "data").empty());
    ASSERT_TRUE(Pass());
    const auto requests = ObjectRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Header(requests[0], "range"), "");
    EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
}

TEST_F(ResumedPass, WholePassClearsPartsOfCurrentAndUnlistedFilesAndKeepsTheOneStillToCome) {
    // data\big.dat is in place already, data\gone.dat left the list,
    // data\next.dat is still to come (its host is down for this pass).
    const std::string nextContent = Noise(100000, 3);
    // Copied from the listed file; path, hash and size are then replaced, so the entry describes
    // an object of its own.
    File next = Listed();
    next.path = u"data\\next.dat";
    ParseHash(next, Md5Hex(nextContent));
    next.size = static_cast<std::int64_t>(Bz2(nextContent).size());
    // Keeps the hash and size of big.dat. Its path alone matters, because the list below does not
    // name it.
    File gone = Listed();
    gone.path = u"data\\gone.dat";
    std::filesystem::create_directories(rig.dir / "data");
    WriteFile(rig.dir / "data" / "big.dat", content);
    // Part files are placed relative to the working folder, which the rig makes the game folder.
    for (const File& f : {Listed(), gone, next}) {
        PartFile part(platform::Folder::Working(), f);
        part.Restart("\"v\"");
        // All three parts get the same bytes, since the test looks at which parts remain and not
        // at what they hold.
        part.Append(object.data(), 1000);
        part.Close();
    }
    // Names big.dat with the hash of the file already on disk, and next.dat with one that no file
    // has yet. gone.dat is left out.
    server.Put("files.xml", "<files><normal path=\"data\\big.dat\" hash=\"" + Md5Hex(content) + "\" size=\"" +
                                std::to_string(object.size()) + "\" timestamp=\"4059000000000000\"/>" +
                                "<normal path=\"data\\next.dat\" hash=\"" + Md5Hex(nextContent) + "\" size=\"" +
                                std::to_string(next.size) + "\" timestamp=\"4059000000000000\"/></files>");
    server.Script("data/next.dat.bz2", HttpServer::Reply::Html(503, "<html>down</html>"));
    // Runs the pass from the list onwards, where Pass() calls DownloadFiles alone. The clearing of
    // parts is what needs the list.
    auto thread = rig.MakeThread(server.BaseUrl());
    thread->Start();
    thread->WaitFor();
    // The pass fails because of next.dat, and the two parts that are no longer needed are cleared
    // all the same.
    EXPECT_EQ(thread->Outcome(), PassOutcome::FetchFailed);
    EXPECT_EQ(Parts(rig.dir / "data"), std::vector<std::string>{"next.dat"});
    EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
}

TEST_F(ResumedPass, StaticNginxOverHttp2AnswersTheRange) {
    // A machine without nginx fails this test rather than skipping it.
    ASSERT_TRUE(StaticNginx::Installed());
    TempDir work;
    const auto site = work.Path() / "site";
    std::filesystem::create_directories(site / "data");
    WriteFile(site / "data" / "big.dat.bz2", object);
    StaticNginx nginx(site, work.Path() / "nginx");
    // The launcher trusts the bundle that the environment names (CURL_CA_BUNDLE first).
    const char* before = std::getenv("CURL_CA_BUNDLE");
    // Puts the variable back in a destructor because a failing ASSERT returns from the test early.
    // The old value is copied into a string, as setenv may invalidate the pointer that getenv
    // gave; nullopt means it was not set.
    struct Restore {
        std::optional<std::string> value;
        ~Restore() { value ? ::setenv("CURL_CA_BUNDLE", value->c_str(), 1) : ::unsetenv("CURL_CA_BUNDLE"); }
    } restore{before ? std::optional<std::string>(before) : std::nullopt};
    ::setenv("CURL_CA_BUNDLE", nginx.CaFile().c_str(), 1);

    // What a cut transfer from this host kept: the first 60 % and its ETag.
    std::string etag;
    {
        CURL* curl = curl_easy_init();
        const std::string url = nginx.Address() + "data/big.dat.bz2";
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        // Makes the request a HEAD: the ETag is wanted, not the body. It shows up as the first of
        // the two requests counted below.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(curl, CURLOPT_CAINFO, nginx.CaFile().c_str());
        // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt is
        // variadic and would otherwise be passed the closure object.
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
            // libcurl does not end header data with a null byte, so the length has to be given.
            const std::string line(d, s * n);
            // HTTP/2 sends header names in lower case. The value starts at index 6, after the
            // name, colon and space; for a line etag: "ab" its last character is at index 9, and 9
            // - 5 = 4 characters are taken, without the line end.
            if (line.rfind("etag:", 0) == 0 || line.rfind("ETag:", 0) == 0)
                *static_cast<std::string*>(out) = line.substr(6, line.find_last_not_of("\r\n") - 5);
            // Any other count would make libcurl abort the transfer.
            return s * n;
        });
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &etag);
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
        curl_easy_cleanup(curl);
    }
    ASSERT_FALSE(etag.empty());
    std::filesystem::create_directories(rig.dir / "data");
    {
        // Closed before the pass starts, and stored under the ETag that nginx itself gave, so
        // If-Range matches and the rest may follow.
        PartFile part(platform::Folder::Working(), Listed());
        part.Restart(etag);
        part.Append(object.data(), cutAt);
        part.Close();
    }

    // Spelled out here because Pass() takes its address from the fixture's own server.
    auto settings = rig.Settings(nginx.Address());
    settings.largeObjectThreshold = Threshold;
    UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
    std::vector<File> files{Listed(), File{}};
    ASSERT_TRUE(RunPhase(pass, [&] { pass.DownloadFiles(files); }))
        << (rig.boxes.Boxes().empty() ? "" : rig.boxes.Boxes()[0].text) << nginx.Logs();
    EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
    EXPECT_TRUE(Parts(rig.dir / "data").empty());
    // nginx logs a request once its answer is out, which may be after the client has it all.
    auto requests = nginx.Requests();
    // Waits up to 100 times 20 ms, about two seconds, and stops once both requests are in the log.
    for (int i = 0; i < 100 && requests.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        requests = nginx.Requests();
    }
    ASSERT_EQ(requests.size(), 2u) << nginx.Logs();  // the HEAD above, then the pass's GET
    EXPECT_EQ(requests[1].protocol, "HTTP/2.0");
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(cutAt) + "-");
    EXPECT_EQ(requests[1].status, 206);
    // The rest alone was sent: an object of 1000 bytes cut at 600 leaves 400.
    EXPECT_EQ(requests[1].bytes, static_cast<std::int64_t>(object.size() - cutAt));
}

// The launcher's own object, interrupted with Ctrl-C and fetched on from
// where it stopped by the next run.
TEST(ResumedSelfUpdate, InterruptedLauncherObjectGoesOnInTheNextRun) {
    const std::string bin = VORN_BINARY_DIR;
    TempDir game;
    HttpServer server;
    const auto launcher = game.Path() / "vorn-launcher";
    const auto other = game.Path() / "build-b";
    std::filesystem::copy_file(bin + "/vorn-launcher", launcher);
    // Writes the settings into the given executable. A failing ASSERT in here leaves the lambda,
    // not the test.
    auto configure = [&](const std::filesystem::path& exe, const std::string& extra) {
        const std::string cmd = bin + "/setwright '" + exe.string() + "' --update-address '" + server.BaseUrl() +
                                "' --game-path bin/game --skip-shortcut 1 " + extra;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    };
    configure(launcher, "");
    const std::string running = ReadFile(launcher);
    // Copied after the first configure, so both builds have the same address and game path. The
    // spare flag alone makes their bytes, and so their hashes, differ.
    std::filesystem::copy_file(launcher, other);
    configure(other, "--spare-flag second-build");
    const std::string build = ReadFile(other), object = Bz2(build);
    const std::string game_ = "#!/bin/sh\necho game\n";
    server.Put("vorn-launcher.bz2", object);
    server.PutObject("bin\\game", game_);
    server.Put("files.xml", "<files><self path=\"vorn-launcher\" hash=\"" + Md5Hex(build) + "\" size=\"" +
                                std::to_string(object.size()) + "\"/><normal path=\"bin\\game\" hash=\"" +
                                Md5Hex(game_) + "\" size=\"" + std::to_string(Bz2(game_).size()) +
                                "\" timestamp=\"4059000000000000\"/></files>");
    // Slow enough to be interrupted half way.
    server.Script("vorn-launcher.bz2", HttpServer::Reply::Pieces(object.size() / 100, std::chrono::milliseconds(20)));

    const auto out = game.Path() / "output.txt";
    // exec replaces the shell with the launcher, so pid is the launcher's: the signal reaches it
    // and waitpid reports how it ended.
    const std::string command =
        "cd '" + game.Path().string() + "' && exec ./vorn-launcher --headless > '" + out.string() + "' 2>&1";
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // The backslash is part of the file name here, not a folder separator.
    const auto part = game.Path() / ".vorn-part\\vorn-launcher";
    // About 100 pieces 20 ms apart take some two seconds, so half the object is there after about
    // one; the deadline is for a launcher that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           !(std::filesystem::exists(part) && std::filesystem::file_size(part) > object.size() / 2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The launcher has to end by the signal itself. An ordinary exit, even with an error code,
    // fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(out);
    ASSERT_TRUE(std::filesystem::exists(part));
    // Compared inside EXPECT_TRUE so that a failure does not print two whole binaries.
    EXPECT_TRUE(ReadFile(launcher) == running);
    server.ClearRequests();

    // timeout ends a launcher that hangs and returns a code other than 0, which the assertion
    // below catches.
    const std::string rerun =
        "cd '" + game.Path().string() + "' && timeout 120 ./vorn-launcher --headless > '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(rerun.c_str()), 0) << ReadFile(out);
    // The script swaps the launcher after about two seconds and starts it again.
    const auto swapped = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for both signs of a finished swap: the stamp file beside the game and the
    // disappearance of update.sh.
    while (std::chrono::steady_clock::now() < swapped &&
           !(std::filesystem::exists(game.Path() / "bin" / "data.dat") &&
             !std::filesystem::exists(game.Path() / "update.sh")))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Md5Hex(ReadFile(launcher)), Md5Hex(build));
    EXPECT_FALSE(std::filesystem::exists(part));
    std::vector<std::string> ranges;
    for (const auto& r : server.Requests())
        if (r.path == "vorn-launcher.bz2") ranges.push_back(Header(r, "range"));
    // One request means that the rerun went on from the part, and that the swapped launcher did
    // not fetch itself again.
    ASSERT_EQ(ranges.size(), 1u);
    // rfind at position 0 tests for the prefix. It has to hold before the digits after it are
    // parsed.
    ASSERT_EQ(ranges[0].rfind("bytes=", 0), 0u);
    // The wait above measured the part file, which holds a header besides the object's bytes, so
    // the bound is 40 % and not the half that was waited for.
    EXPECT_GT(std::stoull(ranges[0].substr(6)), object.size() * 4 / 10);
}

}  // namespace
}  // namespace vorn::test
