// The built launcher, configured with the settings tool and run headless in a
// game folder against a local server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>

#include "frontends/headless/headless.h"
#include "settings/settings.h"
#include "platform/handover.h"
#include "platform/resources.h"
#include "platform/terminal.h"
#include "platform/terminal_text.h"
#include "engine/selfupdate/update_script.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn below, so the spawned
// shell inherits the test's own environment.
extern char** environ;

namespace vorn::test {
namespace {

const std::string kBin = VORN_BINARY_DIR;

// Single quotes keep spaces and "$" literal for the shell. The text must not hold a single quote
// itself, as that would end the quoting early. An empty string becomes '' and still arrives as an
// argument, which the refusal test for an empty address relies on.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// What one launcher run left behind: stdout and stderr together in `output`, and -1 in `exit` when
// the shell did not exit normally.
struct Result {
    int exit = -1;
    std::string output;
};

// googletest builds a new fixture for each test, so folder, server and launcher copy are not
// shared between tests. A test normally configures the launcher, puts a manifest on the server,
// runs, and then checks exit status, output and files.
class Headless : public ::testing::Test {
protected:
    TempDir game;
    HttpServer server;
    // Its initializer reads `game`, so it has to stay declared after it: members are initialized
    // in declaration order.
    std::filesystem::path launcher = game.Path() / "vorn-launcher";

    // Configuring writes into the executable itself, so each test works on a copy and the built
    // launcher stays as it was.
    void SetUp() override { std::filesystem::copy_file(kBin + "/vorn-launcher", launcher); }

    // `extra` goes in unquoted so that it can carry several words, such as "--limit-rate 2M". The
    // ASSERT leaves only this helper: after a failure the calling test still runs on with an
    // unconfigured launcher.
    void Configure(const std::filesystem::path& exe, const std::string& address, const std::string& extra = "") {
        const std::string cmd = kBin + "/setwright " + Quote(exe.string()) + " --update-address " + Quote(address) +
                                " --game-path bin/game --skip-shortcut 1 " + extra;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    // Writes the settings resource directly, bypassing setwright's checks.
    static void ConfigureWithoutTool(const std::filesystem::path& exe, const std::string& address) {
        // The values are positional and must follow the field order of SettingsFields. The address
        // is taken as given, with or without its final slash.
        SettingsFields fields{u"", FromUtf8(address), u"", u"1", u"0", u"bin/game"};
        std::vector<std::byte> data = EncodeSettingsFields(fields);
        ScrambleSettings(data);
        auto archive = platform::ResourceArchive::ReadFrom(exe);
        archive.Put({platform::ResourceType::RcData, SettingsResourceId}, std::move(data));
        archive.WriteInto(exe);
    }

    // `args` replaces the default instead of adding to it, so a caller that wants the headless
    // front end must name --headless again.
    Result Run(const std::string& args = "--headless") { return RunFrom(game.Path(), args); }

    // The launcher started from `folder` as the working folder, by its full path.
    Result RunFrom(const std::filesystem::path& folder, const std::string& args = "--headless",
                   const std::string& output = "output.txt") {
        // The output path is built from the game folder and not from `folder`, so the log does not
        // land in the working folder. Tests can therefore check that a foreign working folder
        // stays empty.
        const auto out = game.Path() / output;
        // `args` is left unquoted so that the shell splits it into words. If the launcher hangs,
        // timeout ends it after 120 seconds and the result carries timeout's status 124, so the
        // test fails without blocking the suite.
        const std::string cmd = "cd " + Quote(folder.string()) + " && timeout 120 " + Quote(launcher.string()) + " " +
                                args + " > " + Quote(out.string()) + " 2>&1";
        // std::system gives a wait status, not an exit code: exit code 1 commonly arrives as 256,
        // hence the WIFEXITED and WEXITSTATUS decoding.
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }
};

// The steps share one launcher and build on each other: first no settings at all, then an address
// without its slash, then a proper address with bad manifests, and last a good one.
TEST_F(Headless, BadBuildsAndBadManifestsEndWithTheirMessages) {
    {
        Result r = Run();  // no settings resource yet
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.output.find("Error: No settings. Please use Setwright.exe"), std::string::npos) << r.output;
    }
    // setwright refuses such an address; a launcher configured otherwise stops.
    ConfigureWithoutTool(launcher, server.BaseUrl().substr(0, server.BaseUrl().size() - 1));
    {
        Result r = Run();
        EXPECT_EQ(r.exit, 1);
        EXPECT_NE(r.output.find("Address is not ending with \"/\"! (Did you use Setwright?)"), std::string::npos);
    }
    // Replaces the slashless address written above. From here on the launcher reaches the server,
    // so what fails next is the manifest.
    Configure(launcher, server.BaseUrl());
    // Three depths of failure: text that does not parse, well-formed XML with a timestamp element
    // where none may be, and an entry whose hash has two digits where an MD5 in hex has 32.
    struct Case {
        std::string manifest, expected;
    } cases[] = {
        {"<<< not xml", "Error in XML file!: "},
        {"<files><x><timestamp/></x></files>", "Error in XML file!: Invalid XML (contains <timestamp />)!"},
        {"<files><normal path=\"a\" hash=\"12\" size=\"3\"/></files>", "Invalid hash: 12"},
    };
    for (const auto& c : cases) {
        server.Put("files.xml", c.manifest);
        Result r = Run();
        EXPECT_NE(r.exit, 0) << c.manifest;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        // Shows that the run got as far as fetching the list, so the error comes from the manifest
        // and not from the settings.
        EXPECT_NE(r.output.find("Downloading updates list"), std::string::npos);
    }
    // A list without entries is valid and means there is nothing to do, so the run succeeds.
    server.Put("files.xml", "<files/>");
    Result r = Run();
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.output.find("All files are up to date"), std::string::npos) << r.output;
}

// The first launcher is held in the middle of its pass by a reply the server keeps back. While it
// hangs there, a second one is started and has to give up by itself.
TEST_F(Headless, ASecondLauncherInTheFolderSaysThatOneRunsAndChangesNothing) {
    Configure(launcher, server.BaseUrl());
    server.Put("files.xml", "<files/>");
    std::promise<void> release;
    HttpServer::Reply held;
    // The reply waits on this future until `release` is set. A shared_future can be copied, so
    // copies of the reply wait on the same promise.
    held.hold = release.get_future().share();
    server.Script("files.xml", held);
    auto listRequests = [&] {
        const auto requests = server.Requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "files.xml"; });
    };
    // The first is in its pass, past its start, once its list request arrives.
    auto first = std::async(std::launch::async, [&] { return RunFrom(game.Path(), "--headless", "first.txt"); });
    // Bounds the wait in case the first launcher never asks for the list. The loop then simply
    // ends and the expectations below report it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (listRequests() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const TempDir elsewhere;
    // Same executable but another, empty working folder: the refusal must depend on where the
    // launcher lies, not on where it was started. The separate output name keeps the first run's
    // log intact.
    const Result second = RunFrom(elsewhere.Path(), "--headless", "second.txt");
    // Has to come before first.get(): the first launcher waits for this reply, so the other order
    // would stall until timeout ended it. For the same reason no ASSERT stands above this line,
    // since an early return would wait in the destructor of `first`.
    release.set_value();
    const Result firstResult = first.get();

    EXPECT_EQ(second.exit, 6) << second.output;
    EXPECT_NE(second.output.find("Already running: The launcher is already running in this game folder"),
              std::string::npos)
        << second.output;
    // The one request belongs to the first launcher, so the second stopped before it asked for the
    // list.
    EXPECT_EQ(listRequests(), 1);
    EXPECT_EQ(firstResult.exit, 0) << firstResult.output;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

// Nothing is expected to listen on port 1 of the loopback, so the connection is refused at once
// and no outside network is needed.
TEST_F(Headless, UnreachableServerFailsNamingTheReasonAndTheAddress) {
    Configure(launcher, "http://127.0.0.1:1/");
    Result r = Run();
    EXPECT_NE(r.exit, 0);
    // The technical half of the message comes from curl_easy_strerror, so the test follows the
    // wording of whichever libcurl it is linked with.
    EXPECT_NE(r.output.find(std::string("Unable to download...: The update server does not accept connections "
                                        "right now. Try again later.\n") +
                            curl_easy_strerror(CURLE_COULDNT_CONNECT) + ": http://127.0.0.1:1/files.xml"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Could not update files"), std::string::npos) << r.output;
}

TEST_F(Headless, SetwrightRefusesAnUpdateAddressWithoutTheTrailingSlash) {
    const std::string before = ReadFile(launcher);
    // One address lacks the slash and the other is empty. Configure() cannot be used here because
    // it asserts exit status 0, while a refusal must give 2.
    for (const std::string address : {"http://update.example.org/vorn", ""}) {
        const auto out = game.Path() / "setwright.txt";
        const std::string cmd = kBin + "/setwright " + Quote(launcher.string()) + " --update-address " +
                                Quote(address) + " > " + Quote(out.string()) + " 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << address;
        const std::string output = ReadFile(out);
        EXPECT_NE(output.find("must name a folder and end with \"/\""), std::string::npos) << output;
        // For a non-empty address the tool also proposes the corrected option, the same address
        // with "/" added. That suggestion is not asked for when the address is empty.
        if (!address.empty()) {
            EXPECT_NE(output.find("--update-address " + address + "/"), std::string::npos) << output;
        }
        EXPECT_EQ(ReadFile(launcher), before) << "nothing is written";
    }
    // The counter-check: a proper address does change the file, so the equality in the loop shows
    // a refusal and not a tool that never writes.
    Configure(launcher, "http://update.example.org/vorn/");
    EXPECT_NE(ReadFile(launcher), before);
}

// A rate that is not one stops both front ends before anything starts.
TEST_F(Headless, LimitRateIsCheckedOnTheCommandLine) {
    Configure(launcher, server.BaseUrl(), "--limit-rate 2M");
    server.Put("files.xml", "<files/>");
    // An unknown suffix, a negative rate, a missing value, and a rate that is positive but comes
    // to about a tenth of a byte per second.
    for (const std::string args : {"--headless --limit-rate 2X", "--limit-rate=-1", "--headless --limit-rate",
                                    "--headless --limit-rate 0.0001K"}) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 2) << args;
        EXPECT_NE(r.output.find("vorn-launcher: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("500K"), std::string::npos) << r.output;
    }
    // The list was available the whole time, so an empty request log shows that the launcher
    // stopped before using the network.
    EXPECT_TRUE(server.Requests().empty());
    // Zero is a valid value here, unlike the tiny fraction above. The two runs also cover both
    // spellings, with a space and with "=".
    for (const std::string args : {"--headless --limit-rate 0", "--headless --limit-rate=1G --full-check"}) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << args << r.output;
    }
}

// Paths and server texts reach the terminal without their control
// characters: an escape sequence in a manifest path or a reply prints harmless.
TEST_F(Headless, ControlCharactersInPathsAndServerTextsAreReplaced) {
    Configure(launcher, server.BaseUrl());
    const std::string path = "news\x1b]0;owned\x07\xe2\x80\xaetxt.exe";  // window title, bell, right-to-left override
    const std::string content = "news";
    server.PutObject(path, content);
    // The manifest spells the same characters as numeric references: 27 is \x1b, 7 is \x07 and
    // 8238 is U+202E, the bytes e2 80 ae in `path`. The hash is of the plain content, the size
    // that of the packed object.
    server.Put("files.xml", "<files><normal path=\"news&#27;]0;owned&#7;&#8238;txt.exe\" hash=\"" + Md5Hex(content) +
                                "\" size=\"" + std::to_string(Bz2(content).size()) +
                                "\" timestamp=\"4059000000000000\"/></files>");
    // First the server answers the batch with a text full of escapes (the
    // launcher tries twice), then with the object.
    server.Script("download.php", HttpServer::Reply::Html(200, "\x1b[2J\x1b[31mBroken\xc2\x9b" "1m"), 2);
    // Searches for the raw bytes of ESC, BEL, U+202E and U+009B. The last is a one-character form
    // of ESC plus "[", which is why looking for ESC alone would not be enough.
    const auto harmless = [](const std::string& output) {
        for (const std::string bad : {"\x1b", "\x07", "\xe2\x80\xae", "\xc2\x9b"})
            if (output.find(bad) != std::string::npos) return false;
        return true;
    };
    // U+FFFD in UTF-8. One mark stands for one refused character, not for one byte: the two bytes
    // c2 9b give a single mark.
    const std::string replaced = "\xef\xbf\xbd";
    {
        Result r = Run();
        EXPECT_EQ(r.exit, 3);  // a failed fetch, told by the exit status in a terminal
        EXPECT_TRUE(harmless(r.output)) << r.output;
        EXPECT_NE(r.output.find(replaced + "[2J" + replaced + "[31mBroken" + replaced + "1m"), std::string::npos)
            << r.output;
    }
    // The scripted replies were used up by the first run, so this one receives the object and can
    // install it.
    Result r = Run();
    EXPECT_EQ(r.exit, 0) << r.output;
    EXPECT_TRUE(harmless(r.output)) << r.output;
    // BEL and the override character stand side by side in the path, hence two marks in a row.
    EXPECT_NE(r.output.find("news" + replaced + "]0;owned" + replaced + replaced + "txt.exe"), std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(game.Path() / path), content);  // the file itself keeps its name
}

TEST(PrintableText, ReplacesWhatATerminalWouldObey) {
    using platform::LineFeeds;
    using platform::PrintableText;
    // In the table below some literals are split, as in "\x9b" "byte", because a hex escape takes
    // in every hex digit that follows and would swallow the "b". The nul case passes its length, 3
    // + 1 + 3 = 7, since the string would otherwise end at the nul.
    const std::string r = "\xef\xbf\xbd";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"data\\maps\\town one.dat", "data\\maps\\town one.dat"},
        {"caf\xc3\xa9 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xe2\x9c\x93", "caf\xc3\xa9 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xe2\x9c\x93"},
        {"\x1b[2Ja\tb\rc\nd\x7f", r + "[2Ja" + r + "b" + r + "c" + r + "d" + r},
        {"c1\xc2\x9b" "csi raw\x9b" "byte", "c1" + r + "csi raw" + r + "byte"},
        {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls" + r + "ps" + r},
        {"\xe2\x80\xaeoverride\xe2\x81\xa6isolate\xe2\x80\x8fmark", r + "override" + r + "isolate" + r + "mark"},
        {"cut\xe2\x80", "cut" + r},
        {std::string("nul\0end", 7), "nul" + r + "end"},
    };
    // Backslashes, accented and Arabic letters pass unchanged, while tab, carriage return, line
    // feed and DEL are each replaced. A sequence cut short, e2 80 without its third byte, yields
    // one mark for both bytes.
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
    // Keep spares the line feeds only; the ESC after them is still replaced.
    EXPECT_EQ(PrintableText("FILE IN USE!\n\n\x1b[0m", LineFeeds::Keep), "FILE IN USE!\n\n" + r + "[0m");
}

// The progress line never reaches a terminal's last column (the line would
// wrap and every redraw scroll), whatever the widths of its texts.
TEST(TerminalProgressLine, FitsEveryWidthAndNarrowsTheBarBeforeTheTexts) {
    const std::string transfer = "123.4 MB of 456.7 MB", speed = "12.3 MB/s";
    // Takes 3 x 2 + 5 = 11 columns though it has only eight characters, so counting bytes or
    // characters would give a wrong width.
    const std::string wide = "\xe6\x9b\xb4\xe6\x96\xb0\xe4\xb8\xad 3 MB";  // three two-column letters
    struct Case {
        // Zero stands for an unknown width and gets the full layout with a bar of 30 cells. At 50
        // columns the bar shrinks to 15 cells: 17 with brackets, 1 space, 20 for the transfer, 2
        // spaces and 9 for the speed make 49, one short of the edge.
        int columns;
        std::string transfer, expected;  // expected: "" to check the width only
    } cases[] = {
        {0, transfer, "[###############---------------] " + transfer + "  " + speed},
        {120, transfer, "[###############---------------] " + transfer + "  " + speed},
        {50, transfer, "[#######--------] " + transfer + "  " + speed},  // the bar gave way
        {36, transfer, ""}, {20, transfer, ""}, {12, transfer, ""}, {4, transfer, ""}, {3, transfer, ""},
        {13, wide, ""}, {30, wide, ""},
    };
    for (const auto& c : cases) {
        const std::string line = ProgressLine(0.5, c.transfer, speed, c.columns);
        if (!c.expected.empty()) {
            EXPECT_EQ(line, c.expected) << c.columns;
        }
        if (c.columns > 0) {
            EXPECT_LE(platform::DisplayColumns(line), c.columns - 1) << c.columns << ": " << line;
        }
        // Below 12 columns the line need not begin with the bar; only the width limit is checked
        // there.
        if (c.columns >= 12) {
            EXPECT_EQ(line.front(), '[') << line;
        }
    }
    // The bar is down to 10 cells and the speed has given way to an ellipsis: 12 + 1 + 20 + 1 + 1
    // = 35 columns.
    EXPECT_EQ(ProgressLine(0.5, transfer, speed, 36), "[#####-----] 123.4 MB of 456.7 MB \xe2\x80\xa6");
    // The first letter and the ellipsis take 3 columns. A second letter would make it 5, so the
    // result stays one column under the limit of 4.
    EXPECT_EQ(platform::FitColumns(wide, 4), "\xe6\x9b\xb4\xe2\x80\xa6");  // a wide letter is never split
}

// The width is asked again after a resize signal, and only then.
TEST(TerminalProgressLine, WidthFollowsAResize) {
    // A pseudo-terminal gives the test a width it can set. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The terminal side can only be opened once grantpt and unlockpt have been called on the
    // master.
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The kernel signals a size change to the terminal's foreground process group. This process is
    // not in it, so a resize here changes the size silently and SIGWINCH has to be raised by hand.
    auto resize = [&](unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    };
    resize(50);
    // TerminalWidth is asked about the error stream, so stderr is pointed at the pseudo-terminal
    // for a while. The copy allows it to be restored at the end; until then test messages on
    // stderr go to the pseudo-terminal as well.
    const int savedErr = dup(STDERR_FILENO);
    dup2(terminal, STDERR_FILENO);
    {
        // The inner scope ends the object's life before stderr is switched back and the terminal
        // is closed.
        platform::TerminalWidth width(platform::Stream::Err);
        EXPECT_EQ(width.Columns(), 50);
        resize(70);
        EXPECT_EQ(width.Columns(), 50);  // no signal yet: the known width
        std::raise(SIGWINCH);            // what the terminal sends its foreground
        EXPECT_EQ(width.Columns(), 70);
    }
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    close(terminal);
    close(master);
}

// Counts the "Downloading " lines that name a file. The line for the list has the same beginning
// and is told apart by comparing its full 24 characters, so a log with the list line and one file
// line gives 1.
int CountFileDownloads(const std::string& output) {
    int n = 0;
    // Stepping one past each match keeps find from returning the same place again.
    for (std::size_t pos = 0; (pos = output.find("Downloading ", pos)) != std::string::npos; ++pos)
        n += output.compare(pos, 24, "Downloading updates list") != 0;
    return n;
}

// Starts the launcher again and again and kills it at later and later points of the install. After
// each kill every published file must be absent or whole, and one undisturbed run must then
// complete the folder.
TEST_F(Headless, KilledInstallsLeaveNoDamagedFileAndTheNextPassFinishesThem) {
    Configure(launcher, server.BaseUrl());
    // Handing the objects out in small delayed pieces stretches each pass, which gives the kills
    // time to land in the middle of it.
    const auto slow = HttpServer::Reply::Pieces(8192, std::chrono::milliseconds(10));
    std::map<std::string, std::string> published;  // native path -> content
    std::string xml = "<files>";
    // Keeps three records in step: the object on the server, the manifest entry, and the expected
    // file. The manifest uses backslashes while `published` uses the path on disk, so
    // "video\clip0.bin" is expected as "video/clip0.bin".
    auto add = [&](const std::string& path, const std::string& content) {
        server.PutObject(path, content);
        std::string native = path;
        std::replace(native.begin(), native.end(), '\\', '/');
        published[native] = content;
        const auto size = Bz2(content).size();
        xml += "<normal path=\"" + path + "\" hash=\"" + Md5Hex(content) + "\" size=\"" + std::to_string(size) +
               "\" timestamp=\"4059000000000000\"/>";
    };
    for (int i = 0; i < 3; ++i) add("video\\clip" + std::to_string(i) + ".bin", Noise(150000, i));
    for (int i = 0; i < 24; ++i)
        add("data\\part" + std::to_string(i / 8) + "\\file" + std::to_string(i) + ".dat", Noise(30000, 100 + i));
    add("bin\\game", "#!/bin/sh\necho game\n");
    server.Put("files.xml", xml + "</files>");
    server.Script("download.php", slow, -1);

    // Counts files that still carry a staging name, the trace of a write that was not finished. It
    // is called only when no launcher is running, so the folder does not change under the
    // iterator.
    auto stagedFiles = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(game.Path()))
            n += platform::IsStagedName(e.path().filename().string());
        return n;
    };
    const auto out = game.Path() / "output.txt";
    // Two unpack workers, whatever the machine: the kills land while both write.
    const std::string command = "cd " + Quote(game.Path().string()) + " && VORN_WORKERS=2 exec ./vorn-launcher --headless > " +
                                Quote(out.string()) + " 2>&1";
    int kills = 0, interrupted = 0;
    for (const int downloads : {1, 2, 4, 7, 11}) {
        pid_t pid = 0;
        // The `exec` in the command replaces the shell with the launcher, so `pid` is the launcher
        // itself. Without it SIGKILL could hit only the shell and leave the launcher writing on.
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
        // Kill a little after the run has begun its n-th file, unless it ends first.
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns 0 while the child runs. Once it returns the pid, the child has been
            // reaped and the number may be reused, so the kill below must not be reached; `ended`
            // sees to that.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (CountFileDownloads(ReadFile(out)) >= downloads) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A run that ended by itself leaves nothing to interrupt, so the remaining rounds are
        // dropped. The check for at least three kills makes sure this did not happen too early.
        if (ended) break;
        // The output line appears when a file begins. The short wait lets the launcher get into
        // receiving or writing it.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ++kills;
        interrupted += stagedFiles() > 0;
        // A missing file is fine after a kill; a file under its final name with other content is
        // not.
        for (const auto& [path, content] : published) {
            const auto file = game.Path() / path;
            if (std::filesystem::exists(file)) {
                EXPECT_EQ(Md5Hex(ReadFile(file)), Md5Hex(content)) << path;
            }
        }
        // The tests here take this file as the sign of a completed pass, so a killed run must not
        // leave it.
        EXPECT_FALSE(std::filesystem::exists(game.Path() / "bin" / "data.dat"));
    }
    EXPECT_GE(kills, 3);
    EXPECT_GT(interrupted, 0);  // some kill did cut a file short

    Result r = Run();
    ASSERT_EQ(r.exit, 0) << r.output;
    std::map<std::string, std::string> installed;
    // Gathers everything in the folder except the launcher, the log and the data file. An
    // unexpected extra file therefore fails the comparison just as a missing one does.
    for (const auto& e : std::filesystem::recursive_directory_iterator(game.Path())) {
        const std::string rel = e.path().lexically_relative(game.Path()).string();
        if (e.is_regular_file() && rel != "vorn-launcher" && rel != "output.txt" && rel != "bin/data.dat")
            installed[rel] = ReadFile(e.path());
    }
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents of both
    // maps.
    EXPECT_TRUE(installed == published);
    EXPECT_EQ(stagedFiles(), 0);
    EXPECT_TRUE(std::filesystem::exists(game.Path() / "bin" / "data.dat"));
}

// Adds a second, different launcher build to the fixture and a manifest that offers a build as the
// update of the launcher itself.
class SelfUpdate : public Headless {
protected:
    std::filesystem::path other = game.Path() / "build-b";

    // A second build of the launcher: the same program with other settings,
    // so its digest differs.
    std::string SecondBuild() {
        // copy_file throws if the target exists, so this can be called only once per test.
        std::filesystem::copy_file(launcher, other);
        Configure(other, server.BaseUrl(), "--spare-flag second-build");
        return ReadFile(other);
    }

    // `build` sets the announced hash while `object` is what the server really delivers and what
    // the size is taken from. Passing them separately lets a test offer an object that does not
    // unpack to the promised build.
    void PublishSelf(const std::string& build, const std::string& object) {
        server.Put("vorn-launcher.bz2", object);
        server.PutObject("bin\\game", "#!/bin/sh\necho game\n");
        server.Put("files.xml", "<files><self path=\"vorn-launcher\" hash=\"" + Md5Hex(build) + "\" size=\"" +
                                    std::to_string(object.size()) + "\"/><normal path=\"bin\\game\" hash=\"" +
                                    Md5Hex("#!/bin/sh\necho game\n") + "\" size=\"" +
                                    std::to_string(Bz2("#!/bin/sh\necho game\n").size()) +
                                    "\" timestamp=\"4059000000000000\"/></files>");
    }
};

TEST_F(SelfUpdate, ReplacesItselfRestartsHeadlessAndUpdatesTheGame) {
    Configure(launcher, server.BaseUrl());
    const std::string build = SecondBuild();
    PublishSelf(build, Bz2(build));
    Result r = Run();
    EXPECT_EQ(r.exit, 0) << r.output;
    EXPECT_NE(r.output.find("Downloading vorn-launcher"), std::string::npos) << r.output;

    // The script waits about two seconds, swaps the launcher and starts it again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Run() returns when the first launcher exits, but the swap goes on in the background. It
        // counts as done only when the restarted launcher has completed its pass and both the
        // script and the received file are gone.
        done = std::filesystem::exists(game.Path() / "bin" / "data.dat") &&
               !std::filesystem::exists(game.Path() / "update.sh") &&
               !std::filesystem::exists(game.Path() / "vorn-launcher.new");
    }
    ASSERT_TRUE(done) << ReadFile(game.Path() / "output.txt");
    EXPECT_EQ(Md5Hex(ReadFile(launcher)), Md5Hex(build));
    const auto perms = std::filesystem::status(launcher).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_EQ(ReadFile(game.Path() / "bin" / "game"), "#!/bin/sh\necho game\n");
    // Counts over both launchers, the old one and its replacement. A second request would mean
    // that the new one did not recognize its own digest.
    int selfRequests = 0;
    for (const auto& req : server.Requests()) selfRequests += req.path == "vorn-launcher.bz2";
    EXPECT_EQ(selfRequests, 1);  // the new launcher found itself current
}

TEST_F(SelfUpdate, StartedFromAnotherFolderItInstallsAndReplacesItselfInItsOwn) {
    Configure(launcher, server.BaseUrl());
    const std::string build = SecondBuild();
    PublishSelf(build, Bz2(build));
    // Neither the first launcher nor the one restarted by the script may write here; both have to
    // work in the folder of the executable.
    const TempDir elsewhere;
    Result r = RunFrom(elsewhere.Path());
    EXPECT_EQ(r.exit, 0) << r.output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(game.Path() / "bin" / "data.dat") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(std::filesystem::exists(game.Path() / "bin" / "data.dat")) << ReadFile(game.Path() / "output.txt");
    EXPECT_EQ(Md5Hex(ReadFile(launcher)), Md5Hex(build));
    EXPECT_EQ(ReadFile(game.Path() / "bin" / "game"), "#!/bin/sh\necho game\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

TEST_F(SelfUpdate, ObjectThatDoesNotVerifyLeavesTheLauncherUntouched) {
    Configure(launcher, server.BaseUrl());
    const std::string before = ReadFile(launcher);
    const std::string build = SecondBuild();
    // The first object unpacks properly but to content with another digest; the second is not
    // bzip2 data at all.
    for (const std::string& object : {Bz2("not the launcher"), std::string("<html>404</html>")}) {
        PublishSelf(build, object);
        Result r = Run();
        EXPECT_NE(r.exit, 0);
        EXPECT_NE(r.output.find("Unable to download...: vorn-launcher"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Could not update files"), std::string::npos);
        EXPECT_EQ(ReadFile(launcher), before);
        EXPECT_FALSE(std::filesystem::exists(game.Path() / "update.sh"));
        // The game file was on offer and intact, so its absence shows that a failed launcher
        // update ends the pass before other files are installed.
        EXPECT_FALSE(std::filesystem::exists(game.Path() / "bin" / "game"));
    }
}

TEST_F(SelfUpdate, ANewLauncherThatIsNoProgramForThisSystemIsRefusedBeforeTheOldGoes) {
    Configure(launcher, server.BaseUrl());
    const std::string before = ReadFile(launcher);
    const std::string elf = SecondBuild();
    std::string otherMachine = elf;
    // Bytes 18 and 19 of an ELF header name the machine. XOR with a non-zero value always changes
    // the byte: 0x3e, used for x86-64, becomes 0x6b. The rest of the file stays a proper ELF
    // program.
    otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x55);  // another machine's program
    for (const std::string& build : {std::string("MZ an operator's wrong upload"), otherMachine}) {
        // Hash and object agree here, unlike in the test before, so the download verifies and only
        // the check of the program format can refuse it.
        PublishSelf(build, Bz2(build));
        Result r = Run();
        EXPECT_NE(r.exit, 0);
        EXPECT_NE(r.output.find("is not a program for this computer, so the launcher stays as it is"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(ReadFile(launcher), before);
        EXPECT_FALSE(std::filesystem::exists(game.Path() / "update.sh"));
        EXPECT_FALSE(std::filesystem::exists(game.Path() / "vorn-launcher.new"));
    }
}

TEST_F(SelfUpdate, CurrentLauncherMakesNoRequestForItself) {
    Configure(launcher, server.BaseUrl());
    const std::string self = ReadFile(launcher);
    // The manifest announces the digest of the launcher already in place, so only the game file is
    // left to fetch.
    PublishSelf(self, Bz2(self));
    Result r = Run();
    EXPECT_EQ(r.exit, 0) << r.output;
    for (const auto& req : server.Requests()) EXPECT_NE(req.path, "vorn-launcher.bz2");
    EXPECT_TRUE(std::filesystem::exists(game.Path() / "bin" / "game"));
}

TEST_F(SelfUpdate, NamesThatAreNotPlainFileNamesAreRefused) {
    Configure(launcher, server.BaseUrl());
    // Covers a parent folder, shell syntax, a quote, backslashes, a leading dash that would read
    // as an option, and two names the launcher uses itself. "Update.sh" differs from the script's
    // name only in case.
    for (const std::string name : {"../vorn-launcher", "a;rm -rf x", "x'y", "sub\\\\launcher", "-rf", "data.dat", "Update.sh"}) {
        server.Put("files.xml", "<files><self path=\"" + name + "\" hash=\"0123456789abcdef0123456789abcdef\"/></files>");
        Result r = Run();
        EXPECT_NE(r.exit, 0) << name;
        EXPECT_NE(r.output.find("as the launcher's name"), std::string::npos) << r.output;
    }
    // Only the list was ever requested, so a name is refused before its object is fetched.
    for (const auto& req : server.Requests()) EXPECT_EQ(req.path, "files.xml");
}

TEST(UpdateScripts, WindowsBatchIsExactAndTheShellScriptQuotesEverything) {
    // With `true` the received file lies beside the old one under ".new", so the old one is
    // deleted and the new one renamed. With `false`, below, the new launcher already has its own
    // name and only the old one is deleted.
    EXPECT_EQ(BuildUpdateBatch(4242, u"game launcher.exe", u"game launcher.exe", true),
              "@echo off\r\nchcp 65001\r\ntaskkill /PID 4242\r\nping 127.0.0.1 -n 3 > nul\r\n"
              "del \"game launcher.exe\"\r\nren \"game launcher.exe.new\" \"game launcher.exe\"\r\n"
              "start \"\" \"game launcher.exe\"\r\ndel update.bat\r\n");
    EXPECT_EQ(BuildUpdateBatch(7, u"old.exe", u"new.exe", false),
              "@echo off\r\nchcp 65001\r\ntaskkill /PID 7\r\nping 127.0.0.1 -n 3 > nul\r\ndel \"old.exe\"\r\n"
              "start \"\" \"new.exe\"\r\ndel update.bat\r\n");

    platform::Handover plan{42, "/g/it's old", "/g/l.new", "/g/l", "/g", {"--headless", "$(reboot)"}};
    const std::string script = platform::BuildUpdateScript(plan);
    // A quote inside single quotes is written as '\'': close the string, add an escaped quote,
    // open it again.
    EXPECT_NE(script.find("old='/g/it'\\''s old'\n"), std::string::npos) << script;
    EXPECT_NE(script.find("mv -f -- \"$received\" \"$new\""), std::string::npos);
    // Inside single quotes the shell does not expand $(...), so the argument reaches the restarted
    // launcher as plain text.
    EXPECT_NE(script.find("'--headless' '$(reboot)'"), std::string::npos);
    // When the received file already has its final name there is nothing to move, and the script
    // leaves out the mv line.
    plan.receivedFile = plan.newExecutable;
    EXPECT_EQ(platform::BuildUpdateScript(plan).find("mv -f"), std::string::npos);
}

}  // namespace
}  // namespace vorn::test
