// The check phase: which entries are fetched, in which order, and HashFile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#include <thread>
#include <vector>

#include "engine/pass/update_pass.h"
#include "engine/unpack/worker_count.h"
#include "platform/window_thread.h"
#include "engine/check/check_phase.h"
#include "tests/support/fake_controls.h"
#include "tests/support/time_limit.h"

namespace vorn::test {
namespace {

// The defaults describe a plain entry, so a test names only what matters to it. The timestamp of
// 1.0 is older than the stamp of 5.0 that the quick checks below mostly use.
struct EntryFields {
    std::string path;
    bool critical = false;
    bool once = false;
    double timestamp = 1.0;
};

File MakeEntry(const EntryFields& fields, const std::string& manifestContent, std::int64_t size = 100) {
    File f;
    f.path = FromUtf8(fields.path);
    f.critical = fields.critical;
    f.once = fields.once;
    f.hash = DigestOf(manifestContent);
    f.size = size;
    f.timestamp = fields.timestamp;
    return f;
}

#ifndef _WIN32
// A socket file, which exists but cannot be opened (ENXIO).
void MakeSocketFile(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the file stays
}
#endif

// The end marker that CheckFiles appends has an empty path, so it shows up here as a last "".
std::vector<std::string> Paths(const std::vector<File>& files) {
    std::vector<std::string> out;
    for (const File& f : files) out.push_back(ToUtf8(f.path));
    return out;
}

// The rig is declared before the pass because the pass is built from it. Members are destroyed in
// reverse order, so the rig also outlives the pass.
class CheckFilesTest : public ::testing::Test {
protected:
    PassRig rig;
    std::unique_ptr<UpdatePass> pass = rig.MakeThread("http://127.0.0.1:9/");
};

// What the local file holds compared with the manifest.
enum class Local { Missing, Matching, Different };

// An entry with once set is fetched only if its file is missing, and a critical one is compared by
// content in both kinds of check. A plain entry goes by content in a full check. In a quick check
// it goes by its timestamp if the file exists: 9.0 is newer than 5.0 and is fetched even if the
// content matches, while 5.0 itself is not newer and is skipped even if the content differs.
struct RuleCase {
    const char* name;
    bool once, critical;
    Local local;
    double timestamp;  // the saved stamp is 5.0
    bool fetchedInFullCheck, fetchedInQuickCheck;
};

// The rules of the check, one entry per case, run through one full and one
// quick check.
TEST_F(CheckFilesTest, DecidesEachEntryByItsFlagsTheFileAndTheCheckKind) {
    const std::vector<RuleCase> cases = {
        {"once_different", true, false, Local::Different, 9.0, false, false},
        {"once_critical_different", true, true, Local::Different, 9.0, false, false},
        {"once_missing", true, false, Local::Missing, 1.0, true, true},
        {"critical_matching", false, true, Local::Matching, 9.0, false, false},
        {"critical_different_old", false, true, Local::Different, 1.0, true, true},
        {"plain_matching_newer", false, false, Local::Matching, 9.0, false, true},
        {"plain_different_same_stamp", false, false, Local::Different, 5.0, true, false},
        {"plain_matching_older", false, false, Local::Matching, 1.0, false, false},
        {"plain_missing_older", false, false, Local::Missing, 1.0, true, true},
        {"dir\\sub\\plain_different_newer", false, false, Local::Different, 9.0, true, true},
    };
    // The loop index is the quick check flag itself. Both rounds set up the same files and differ
    // only in which column of the table they expect.
    for (int quick = 0; quick <= 1; ++quick) {
        std::vector<File> files;
        std::vector<std::string> expected;
        for (const RuleCase& c : cases) {
            const std::string content = std::string("content of ") + c.name;
            files.push_back(MakeEntry({c.name, c.critical, c.once, c.timestamp}, content));
            const auto native = platform::NativePath(c.name);
            // Clears what the round before left. A file that is not there is no error for remove,
            // so the Missing cases need no special treatment.
            std::filesystem::remove(native);
            if (c.local == Local::Matching) WriteFile(native, content);
            if (c.local == Local::Different) WriteFile(native, content + " changed");
            // The expected path keeps the manifest's backslashes. Only the access to the disk goes
            // through NativePath.
            if (quick ? c.fetchedInQuickCheck : c.fetchedInFullCheck) expected.push_back(c.name);
        }
        const std::int64_t total = pass->CheckFiles(files, quick, 5.0);

        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // listed. A list with anything to fetch ends in a marker with an empty path and size 0,
        // which has to come off before the comparison.
        ASSERT_FALSE(files.empty());
        EXPECT_TRUE(files.back().path.empty());
        EXPECT_EQ(files.back().size, 0);
        files.pop_back();
        std::vector<std::string> got = Paths(files);
        // Critical entries come first; compare as sets, the order has its own test.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << (quick ? "quick check" : "full check");
        // The return value sums the sizes of the entries to fetch. Each table column selects five
        // entries of 100, so both rounds expect 500.
        EXPECT_EQ(total, static_cast<std::int64_t>(expected.size()) * 100);
    }
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST_F(CheckFilesTest, PutsCriticalEntriesFirstByExchangeAndKeepsTheWorkersOrder) {
    // a b* c d* e (all missing): the exchange gives b d c a e.
    std::vector<File> files;
    // The sizes are 1, 10, 100, 1000 and 10000, so the sum 11111 shows that every entry was
    // counted exactly once.
    std::int64_t size = 1;
    for (const auto& [path, critical] : std::vector<std::pair<std::string, bool>>{
             {"a", false}, {"b", true}, {"c", false}, {"d", true}, {"e", false}}) {
        files.push_back(MakeEntry({path, critical}, path, size));
        size *= 10;
    }
    EXPECT_EQ(pass->CheckFiles(files, 0, 0.0), 11111);
    // The critical b changes places with a, giving b a c d e, and then d changes places with the a
    // now second, giving b d c a e. A stable partition would give b d a c e instead.
    EXPECT_EQ(Paths(files), (std::vector<std::string>{"b", "d", "c", "a", "e", ""}));
}

// With no plain entry in between, each exchange is of an entry with itself. The files are missing,
// so the quick check fetches them although their timestamp of 1.0 is not newer than the stamp.
TEST_F(CheckFilesTest, AllCriticalEntriesKeepTheirOrder) {
    std::vector<File> files;
    for (const char* path : {"z", "m", "a", "q"}) files.push_back(MakeEntry({path, true}, path));
    pass->CheckFiles(files, 1, 1.0);
    EXPECT_EQ(Paths(files), (std::vector<std::string>{"z", "m", "a", "q", ""}));
}

// The marker is added only behind entries to fetch, so an empty list afterwards means there is
// nothing to do.
TEST_F(CheckFilesTest, EmptyOrUpToDateListEndsEmptyWithoutMarker) {
    std::vector<File> empty;
    EXPECT_EQ(pass->CheckFiles(empty, 0, 0.0), 0);
    EXPECT_TRUE(empty.empty());

    std::vector<File> current;
    for (const char* path : {"one", "two", "sub\\three"}) {
        // Each file holds its own path as content, and MakeEntry hashes the same text, so the
        // digests agree.
        WriteFile(platform::NativePath(path), path);
        current.push_back(MakeEntry({path}, path));
    }
    EXPECT_EQ(pass->CheckFiles(current, 0, 0.0), 0);
    EXPECT_TRUE(current.empty());
}

TEST_F(CheckFilesTest, ReportsCheckingThenClearsTheStatusText) {
    std::vector<File> files{MakeEntry({"x"}, "x"), MakeEntry({"y"}, "y")};
    rig.status.caption = u"before";
    std::vector<std::u16string> captions;
    // Notes each caption and passes every call on to the rig's label, so the order of captions can
    // be checked while rig.status still shows the final state.
    struct Spy : LabelControl {
        std::vector<std::u16string>* seen;
        FakeLabel* inner;
        void SetCaption(const std::u16string& c) override { seen->push_back(c); inner->SetCaption(c); }
        std::u16string Caption() const override { return inner->Caption(); }
        void SetVisible(bool v) override { inner->SetVisible(v); }
        int Tag() const override { return inner->Tag(); }
        void SetTag(int t) override { inner->SetTag(t); }
    } spy;
    spy.seen = &captions;
    spy.inner = &rig.status;
    auto settings = rig.Settings("http://127.0.0.1:9/");
    settings.controls.statusLabel = &spy;
    // The fixture's pass was built with the rig's own label, so watching the captions takes a
    // second pass whose settings point to the spy.
    UpdatePass spied(&rig.stamp, &rig.taskbar, settings);

    spied.CheckFiles(files, 0, 0.0);
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Checking files, please wait...", u""}));
    EXPECT_EQ(rig.status.tag, 1);
    // The total bar counts entries, not bytes: its maximum is 2 for two entries of 100 bytes.
    EXPECT_EQ(rig.totalBar.max, 2);
}

TEST_F(CheckFilesTest, TerminatedPassLeavesTheListAlone) {
    // The critical entry stands second on purpose. Had the list been sorted, "a" would have moved
    // to the front, and had it been completed, a marker would follow.
    std::vector<File> files{MakeEntry({"b"}, "b"), MakeEntry({"a", true}, "a")};
    pass->Terminate();
    pass->CheckFiles(files, 0, 0.0);
    EXPECT_EQ(Paths(files), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(rig.status.caption, u"");
}

// A window thread whose queued calls wait until the test runs them.
class DeferredWindowThread : public platform::WindowThread {
public:
    // Runs the call at once on the calling thread, with the lock keeping calls from several
    // workers apart. The mutex is recursive so that a call may itself use Synchronize or Queue
    // without blocking on its own lock.
    void Synchronize(const std::function<void()>& call) override {
        std::lock_guard lock(mutex_);
        call();
    }
    void Queue(std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(call));
    }
    std::size_t RunQueued() {
        // The calls are swapped out under the lock and run without it. A call queued while these
        // run stays in queued_ for the next RunQueued and is not in the count returned.
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(queued_);
        }
        for (auto& c : calls) c();
        return calls.size();
    }

private:
    std::recursive_mutex mutex_;
    std::vector<std::function<void()>> queued_;
};

TEST_F(CheckFilesTest, ProgressUpdatesQueuedByEndedWorkersAreDropped) {
    DeferredWindowThread window;
    platform::SetWindowThread(&window);
    std::vector<File> files{MakeEntry({"p"}, "p"), MakeEntry({"q"}, "q"), MakeEntry({"r"}, "r")};
    pass->CheckFiles(files, 0, 0.0);
    rig.totalBar.position = -7;
    EXPECT_GE(window.RunQueued(), 4u);  // one per entry taken, the end marker at least once
    platform::SetWindowThread(nullptr);
    EXPECT_EQ(rig.totalBar.position, -7);
    EXPECT_EQ(files.size(), 4u);
}

#ifndef _WIN32  // FIFOs, sockets and links to devices are POSIX kinds of file, and Wine makes no links
// Nothing but a regular file is ever opened by the check: a FIFO would wait
// for a writer, a device such as /dev/zero never ends. Whatever else stands
// at an entry's path is no copy of the entry and is fetched, in every kind of
// check, without a box.
TEST_F(CheckFilesTest, AnythingButARegularFileIsFetchedWithoutBeingRead) {
    namespace fs = std::filesystem;
    const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> kinds = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"zero link", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"socket", [](const fs::path& p) { MakeSocketFile(p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
        {"folder link",
         [](const fs::path& p) {
             fs::create_directories("elsewhere");
             fs::create_directory_symlink("elsewhere", p);
         }},
    };
    struct Check {
        const char* name;
        EntryFields fields;
        int quickCheck;
    } checks[] = {
        {"full", {"", false, false, 1.0}, 0},
        {"quick, old timestamp", {"", false, false, 1.0}, 1},
        {"critical in a quick check", {"", true, false, 1.0}, 1},
        {"once", {"", false, true, 1.0}, 0},
    };
    std::vector<File> files;
    std::vector<std::string> expected;
    for (const auto& [kind, make] : kinds) {
        for (const auto& check : checks) {
            EntryFields fields = check.fields;
            fields.path = "special\\" + kind + " (" + check.name + ")";
            fs::create_directories("special");
            make(platform::NativePath(fields.path));
            files.push_back(MakeEntry(fields, "content"));
            expected.push_back(fields.path);
        }
    }
    // The full and the quick check each see every kind of thing.
    for (const int quickCheck : {0, 1}) {
        std::vector<File> checked = files;
        RunWithin(std::chrono::seconds(60), "the check of special files",
                  [&] { pass->CheckFiles(checked, quickCheck, 5.0); });
        std::vector<std::string> fetched = Paths(checked);
        ASSERT_FALSE(fetched.empty());
        fetched.pop_back();  // the end marker
        std::sort(fetched.begin(), fetched.end());
        std::vector<std::string> want = expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(fetched, want) << "quick check " << quickCheck;
    }
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}
#endif  // _WIN32

// HashFile reports through message boxes, and the rig is there to collect them.
class HashFileTest : public ::testing::Test {
protected:
    PassRig rig;
};

// One knob sizes the check's hashing and the unpack pool: a positive number
// is taken (up to 256); anything else falls back to the processors, for the
// unpack pool at most kMostUnpackWorkers of them.
TEST(WorkerCountTest, TakesAPositiveSettingAndFallsBackOnAnythingElse) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const unsigned unpackers = std::min(processors, kMostUnpackWorkers);
    const struct {
        const char* setting;
        unsigned expected, expectedUnpackers;
    } cases[] = {{"1", 1, 1},
                 {"3", 3, 3},
                 {"16", 16, 16},
                 {"256", 256, 256},
                 {"1000", 256, 256},
                 {"0", processors, unpackers},
                 {"-2", processors, unpackers},
                 {"2x", processors, unpackers},
                 {"", processors, unpackers}};
    for (const auto& c : cases) {
        ScopedWorkers workers(c.setting);
        EXPECT_EQ(WorkerCount(), c.expected) << "VORN_WORKERS=\"" << c.setting << "\"";
        EXPECT_EQ(UnpackWorkerCount(), c.expectedUnpackers) << "VORN_WORKERS=\"" << c.setting << "\"";
    }
}

TEST_F(HashFileTest, DigestsFilesAcrossBlockBoundaries) {
    for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{200001}}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
        WriteFile("data.bin", content);
        Digest d{};
        ASSERT_TRUE(HashFile(u"data.bin", d)) << size;
        EXPECT_EQ(ToHex(d), Md5Hex(content)) << size;
    }
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

#ifndef _WIN32  // sockets, FIFOs and links to devices: POSIX kinds of file
// A file that exists but cannot be opened and read to its end, even by root,
// is told in a player's words, with its path, the system's words and the code.
TEST_F(HashFileTest, FileThatCannotBeReadShowsPathAndErrorCode) {
    namespace fs = std::filesystem;
    MakeSocketFile("sock");
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    fs::create_symlink("/dev/zero", "zero");
    fs::create_directory("folder");
    const std::vector<std::pair<std::u16string, int>> cases = {
        {u"sock", ENXIO}, {u"fifo", ENXIO}, {u"zero", ENXIO}, {u"folder", EISDIR}, {u"absent\\file", ENOENT},
    };
    RunWithin(std::chrono::seconds(60), "digesting special files", [&] {
        for (const auto& [path, error] : cases) {
            Digest d{};
            EXPECT_FALSE(HashFile(path, d)) << ToUtf8(path);
        }
    });
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(boxes[i].text, "The launcher could not read \"" + ToUtf8(cases[i].first) +
                                     "\", so it downloads it again.\n" +
                                     platform::SystemError(cases[i].second).Text() + " (error " +
                                     std::to_string(cases[i].second) + ")");
        EXPECT_EQ(boxes[i].caption, "Cannot read a file");
        EXPECT_EQ(boxes[i].icon, platform::Icon::Warning);
    }
}
#endif  // _WIN32

}  // namespace
}  // namespace vorn::test
