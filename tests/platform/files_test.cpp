// The Windows file layer against its header's contract: the folder walk that
// follows no link, staged files and their names, whole-file replacement,
// and the process, code page and digest services beside it. Runs under Wine.
#include <gtest/gtest.h>

#include <windows.h>
// The system's own ReplaceFile macro would rename ours.
#undef ReplaceFile

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/process.h"
#include "platform/resources.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed by the end of the statement and can be read or
// replaced on the next line.
void Write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A file that cannot be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wine's ntdll exports this function and Windows' own does not.
bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Going through u8string makes the path take the bytes as UTF-8, whatever the code page of the
// process is.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Gives each test an empty folder of its own, both as a path, for looking at the result from
// outside, and as the open Folder that the calls under test work in.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id keeps test programs running side by side apart, the counter the tests
        // within one. A folder left by an earlier process with the same id is removed first.
        dir_ = fs::temp_directory_path() /
               ("vorn-platform-" + std::to_string(platform::process().Id()) + "-" + std::to_string(counter++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        folder_ = OpenFolder(dir_);
        ASSERT_TRUE(folder_.IsOpen());
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a folder that cannot be cleared away
        // does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Folders are opened the launcher's way: its working folder.
    static platform::Folder OpenFolder(const fs::path& path) {
        // The working folder belongs to the whole process, so it is put back as soon as the Folder
        // is open. Relative paths used by another thread in between would go astray.
        const auto before = fs::current_path();
        fs::current_path(path);
        auto folder = platform::Folder::Working();
        fs::current_path(before);
        return folder;
    }
    static std::string Utf8(const fs::path& path) {
        const auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(Utf8(e.path().filename()));
        // Directory order is not specified. Sorting also puts a staged name, which begins with a
        // dot, ahead of "game.dat"; the commit test counts on that when it looks at the first
        // name.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Takes a file through create, write and commit, and returns the first error or 0. An early
    // return destroys the uncommitted StagedFile, which takes its temporary file with it.
    int Stage(const platform::Folder& folder, const std::string& leaf, const std::string& content) {
        platform::StagedFile file;
        if (const int error = file.Create(folder, leaf)) return error;
        std::size_t written = 0;
        if (const int error = file.Write(content.data(), content.size(), written)) return error;
        return file.Commit();
    }

    fs::path dir_;
    platform::Folder folder_;
};

using FolderWalk = TempFolder;

TEST_F(FolderWalk, CreatesMissingFoldersAndTellsWhyOthersCannotBeWalked) {
    int error = -1;
    // Both separators are accepted in one path, and all three missing levels are made in a single
    // call.
    const auto made = folder_.Descend("a\\b/c", true, error);
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(made.IsOpen());
    EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
    Write(dir_ / "a" / "file", "x");

    struct Case {
        const char* path;
        bool create;
        int error;
    };
    // The error depends on `create` too: a file in the way is ENOTDIR when just walking but EEXIST
    // when folders may be made. "a\..\a" is refused although it would end up inside the folder,
    // and "a\b." because Windows drops the trailing dot and would open the existing b.
    for (const Case& c : {Case{"missing", false, ENOENT}, Case{"a\\..\\a", true, EACCES},
                          Case{"a\\file", false, ENOTDIR}, Case{"a\\file\\deeper", true, EEXIST},
                          Case{"a:stream", true, EINVAL}, Case{"a\\con", true, EINVAL}, Case{"a\\b.", true, EINVAL}}) {
        const auto folder = folder_.Descend(c.path, c.create, error);
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_FALSE(folder.IsOpen()) << c.path;
    }
    // Several refused cases were allowed to create folders; the count shows that none of them left
    // one behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "a"), fs::directory_iterator()), 2);  // b and file
}

TEST_F(FolderWalk, StagedFileReplacesOnlyWhenCommittedAndLeavesNothingBeside) {
    Write(dir_ / "game.dat", "old");
    platform::StagedFile file;
    ASSERT_EQ(file.Create(folder_, "game.dat"), 0);
    std::size_t written = 0;
    ASSERT_EQ(file.Write("new content", 11, written), 0);
    // Until Commit the new bytes stand in a second file in the same folder, and readers of the
    // target still see the old content.
    EXPECT_EQ(Read(dir_ / "game.dat"), "old");
    const auto names = Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(platform::IsStagedName(names[0])) << names[0];
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(Read(dir_ / "game.dat"), "new content");
    EXPECT_EQ(Names(), std::vector<std::string>{"game.dat"});
    EXPECT_TRUE(folder_.SyncFileSystem());

    {
        // Leaving the scope without Commit has to remove the staged file and must not bring the
        // target into being.
        platform::StagedFile dropped;
        ASSERT_EQ(dropped.Create(folder_, "other.dat"), 0);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"game.dat"});
    fs::create_directory(dir_ / "folder");
    // The StagedFile can be used again after its commit. A folder at the target's name is reported
    // by Create already, before anything is written.
    EXPECT_EQ(file.Create(folder_, "folder"), EISDIR);
}

TEST_F(FolderWalk, NonAsciiNamesArriveAsTheListSpellsThem) {
    int error = -1;
    const auto sub = folder_.Descend("Ünïcode\\データ", true, error);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(Stage(sub, "Grüße.txt", "hallo"), 0);
    // Read back through std::filesystem rather than the layer under test, so a name mangled the
    // same way on writing and reading would still be noticed.
    EXPECT_EQ(Read(dir_ / FromUtf8("Ünïcode") / FromUtf8("データ") / FromUtf8("Grüße.txt")), "hallo");
    platform::ExistenceProbe probe;
    const std::string base = Utf8(dir_);
    EXPECT_EQ(probe.Kind(base + "\\Ünïcode\\データ\\Grüße.txt"), platform::FileKind::Regular);
    // A folder counts as Other, which keeps it apart from a path where nothing stands.
    EXPECT_EQ(probe.Kind(base + "\\Ünïcode\\データ"), platform::FileKind::Other);
    EXPECT_EQ(probe.Kind(base + "\\Ünïcode\\データ\\Grusse.txt"), platform::FileKind::Missing);
    EXPECT_TRUE(platform::Exists(platform::NativePath(base + "/Ünïcode/データ/Grüße.txt")));
}

// No list path can name a staged file: the names Windows would change or
// cannot hold are refused, and a staged name is one of them.
TEST_F(FolderWalk, ListNamesWindowsCannotHoldAreRefusedAndCannotMeetAStagedFile) {
    for (const char* leaf : {"a:b", "CON", "nul.txt", "com1", "trailing.", "trailing ", "a?b", "a<b", "tab\tname",
                             "nul .txt", "CONIN$", "conout$.log", "COM\u00b9", "lpt\u00b2 .x"})
        EXPECT_EQ(Stage(folder_, leaf, "x"), EINVAL) << leaf;
    EXPECT_TRUE(Names().empty());
    // The trailing dot makes the difference: ".vorn-staged-1.2." is a staged name, which a list
    // cannot use, while the same name without the dot is an ordinary file. The clean-up therefore
    // counts 0 here and leaves the listed file in place.
    EXPECT_FALSE(platform::IsStagedName(".vorn-staged-1.2"));
    EXPECT_EQ(Stage(folder_, ".vorn-staged-1.2.", "x"), EINVAL);
    ASSERT_EQ(Stage(folder_, ".vorn-staged-1.2", "listed"), 0);
    EXPECT_EQ(folder_.RemoveStagedFiles(), 0u);
    EXPECT_EQ(Names(), std::vector<std::string>{".vorn-staged-1.2"});
}

// A part file: written, appended to, read back and listed under the name of
// the file it belongs to; no list name reaches it, and the staged-file
// clean-up leaves it.
TEST_F(FolderWalk, PartFileKeepsBytesUnderANameNoListPathTakes) {
    int error = -1;
    {
        // Each step has a scope of its own, so the descriptor is closed before the next one opens
        // the file.
        platform::UniqueFd fd = platform::OpenPartFile(folder_, "game.dat", platform::PartAccess::Restart, error);
        ASSERT_TRUE(fd) << error;
        ASSERT_EQ(platform::WriteAll(fd.Get(), "head|", 5), 5u);
    }
    {
        platform::UniqueFd fd = platform::OpenPartFile(folder_, "game.dat", platform::PartAccess::Append, error);
        ASSERT_TRUE(fd) << error;
        ASSERT_EQ(platform::WriteAll(fd.Get(), "tail", 4), 4u);
    }
    {
        platform::UniqueFd fd = platform::OpenPartFile(folder_, "game.dat", platform::PartAccess::Read, error);
        ASSERT_TRUE(fd) << error;
        char buffer[16] = {};
        // Five bytes from the first opening and four appended make nine. The buffer is larger and
        // zeroed, so the text ends in a terminator when it becomes a string.
        EXPECT_EQ(platform::ReadSome(fd.Get(), buffer, sizeof buffer), 9);
        EXPECT_EQ(std::string(buffer), "head|tail");
    }
    EXPECT_EQ(folder_.PartFileLeaves(), std::vector<std::string>{"game.dat"});
    const auto names = Names();
    ASSERT_EQ(names.size(), 1u);
    // The name on disk is taken from the folder listing, so the check does not depend on how part
    // files are spelled; given back as a list name, it has to be refused.
    EXPECT_EQ(Stage(folder_, names[0], "x"), EINVAL) << names[0];
    EXPECT_EQ(folder_.RemoveStagedFiles(), 0u);
    EXPECT_EQ(platform::RemovePartFile(folder_, "game.dat"), 0);
    EXPECT_TRUE(Names().empty());
    // Opening for reading must not create the file that was just removed.
    EXPECT_FALSE(platform::OpenPartFile(folder_, "game.dat", platform::PartAccess::Read, error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(FolderWalk, RunningExecutableIsAFileInUse) {
    // Cleared so that a value left by an earlier call cannot pass for the expected one.
    errno = 0;
    EXPECT_FALSE(platform::CreateForWriting(platform::process().ExePath()));
    EXPECT_EQ(errno, ETXTBSY);
}

TEST(PathRules, RefusesWhatCouldLeaveTheFolderOrNameAStream) {
    // An empty reason means the path is accepted. "C:x" is relative to the current folder of drive
    // C, and "a\..\..\x" goes down one level and up two, so both could end outside.
    for (const char* path : {"", "\\abs", "/abs", "C:x", "a\\..\\..\\x", "a\\b:c", "prn\\x", "x."})
        EXPECT_NE(platform::UnsafePathReason(path), "") << path;
    EXPECT_EQ(platform::UnsafePathReason("data\\maps/Ünïcode.bin"), "");
}

// Links are made on the host (see make_links.sh); Wine cannot make them.
class Links : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        const char* root = std::getenv("VORN_LINKS_FIXTURE");
        // A skip in SetUp keeps the test body from running, so game_ is not used unopened.
        if (!root)
            GTEST_SKIP() << "no links prepared (VORN_LINKS_FIXTURE): Windows programs under Wine cannot make them";
        // These files are not made afresh for each test as dir_ is. The tests change them, for
        // instance by putting a plain file in place of "dangling", which the walk test expects not
        // to exist; the links must be prepared anew before another run.
        root_ = root;
        game_ = OpenFolder(root_ / "game");
        ASSERT_TRUE(game_.IsOpen());
    }
    fs::path root_;
    platform::Folder game_;
};

TEST_F(Links, WalkRefusesLinksAndWritesNothingThrough) {
    int error = -1;
    EXPECT_FALSE(game_.Descend("folder-link", false, error).IsOpen());
    EXPECT_EQ(error, ELOOP);
    // With `create` the walk tries to make the folder and meets the link, so the error is EEXIST
    // instead of ELOOP; either way it does not go through.
    EXPECT_FALSE(game_.Descend("folder-link\\new", true, error).IsOpen());
    EXPECT_EQ(error, EEXIST);
    EXPECT_FALSE(game_.Descend("inner-link", false, error).IsOpen());
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(game_.Descend("file-link", false, error).IsOpen());
    // Wine shows its host's links to files as plain files.
    EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;
    EXPECT_EQ(fs::directory_iterator(root_ / "outside")->path().filename(), "file.txt");
    // The path check judges where a link leads, so it refuses the one that leaves the game folder
    // and accepts the one that stays inside. Descend is stricter and refuses both.
    EXPECT_NE(platform::UnsafePathReason("folder-link\\x", root_ / "game"), "");
    EXPECT_EQ(platform::UnsafePathReason("inner-link\\x", root_ / "game"), "");
    // A link whose target is missing counts as not existing.
    EXPECT_FALSE(platform::Exists(root_ / "game" / "dangling"));
}

TEST_F(Links, CommitAndReplaceTakeTheLinksPlaceAndLeaveItsTargetAlone) {
    ASSERT_EQ(Stage(game_, "file-link", "staged"), 0);
    // Writing through this link would create the file it points to; replacing has to put a plain
    // file at the link's own name.
    ASSERT_EQ(platform::ReplaceFile(root_ / "game" / "dangling", "replaced"), 0);
    EXPECT_EQ(Read(root_ / "game" / "file-link"), "staged");
    EXPECT_EQ(Read(root_ / "game" / "dangling"), "replaced");
    EXPECT_EQ(Read(root_ / "outside" / "file.txt"), "outside\n");
    EXPECT_FALSE(fs::exists(root_ / "game" / "missing"));
}

TEST_F(Links, CommitOverALinkToAFolderReplacesTheLinkItself) {
    // Wine opens its host's links to folders as the folders, so it can
    // remove such a link only as a folder, which it refuses (nothing leaks).
    const int error = Stage(game_, "folder-link", "staged");
    // Wine's refusal and the untouched target are checked before the skip, so that part of the
    // test counts there too. Elsewhere a link to a folder is replaced, unlike a real folder, for
    // which Create gives EISDIR.
    if (UnderWine()) {
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(Read(root_ / "outside" / "file.txt"), "outside\n");
        GTEST_SKIP() << "Wine cannot remove a host link to a folder";
    }
    ASSERT_EQ(error, 0);
    EXPECT_EQ(Read(root_ / "game" / "folder-link"), "staged");
    EXPECT_EQ(Read(root_ / "outside" / "file.txt"), "outside\n");
}

TEST_F(Links, ReadingInAFolderFollowsNoLinkToAFolder) {
    std::string content;
    // The second link stays inside the game folder and is still refused: where a link leads makes
    // no difference here.
    for (const char* leaf : {"folder-link", "inner-link"})
        EXPECT_EQ(platform::ReadFileIn(game_, leaf, 100, content), ELOOP) << leaf;
}

TEST_F(Links, LeftoverStagedFilesAreRemovedButListNamesStay) {
    // A link at a staged name goes itself where the system can remove one
    // (Wine cannot: it would remove what the link leads to).
    EXPECT_GE(game_.RemoveStagedFiles(), 1u);
    EXPECT_FALSE(fs::exists(root_ / "game" / ".vorn-staged-99.1."));
    EXPECT_TRUE(fs::exists(root_ / "game" / ".vorn-staged-99.2"));
    EXPECT_EQ(Read(root_ / "outside" / "staged-target.txt"), "keep\n");
}

TEST_F(Links, ALinkAtAPartFilesNameIsNeitherWrittenEmptiedNorRemovedThrough) {
    // Each access could do its own harm through a link: Read would return foreign bytes, Append
    // would add to them and Restart would empty the file. All three must stop at the link.
    for (const auto access : {platform::PartAccess::Read, platform::PartAccess::Append, platform::PartAccess::Restart}) {
        int error = 0;
        EXPECT_FALSE(platform::OpenPartFile(game_, "big.dat", access, error)) << static_cast<int>(access);
        EXPECT_EQ(error, ELOOP) << static_cast<int>(access);
    }
    // The result is left unchecked; what matters is that the link's target keeps its content.
    platform::RemovePartFile(game_, "big.dat");
    EXPECT_EQ(Read(root_ / "outside" / "part-target.txt"), "keep\n");
}

using WholeFile = TempFolder;

TEST_F(WholeFile, ReplaceLeavesOnlyTheTargetAndRefusesAMissingFolder) {
    // Longer than the new content, so that overwriting in place without cutting the file would
    // leave a tail and fail the comparison.
    Write(dir_ / "settings.ini", "old content that is longer");
    ASSERT_EQ(platform::ReplaceFile(dir_ / "settings.ini", "new"), 0);
    EXPECT_EQ(Read(dir_ / "settings.ini"), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.ini"});
    // The parent folder is not created on the way; its absence is the caller's to handle.
    EXPECT_EQ(platform::ReplaceFile(dir_ / "missing" / "x.ini", "x", {.sync = true}), ENOENT);
}

TEST_F(WholeFile, ReplaceInsideAnOpenFolderStaysThereWhenItsPathChanges) {
    int error = -1;
    const auto config = folder_.Descend("config", true, error);
    ASSERT_EQ(error, 0);
    Write(dir_ / "config" / "game.ini", "old");
    {
        platform::AtomicFile dropped(config, "dropped.ini");
        ASSERT_TRUE(dropped.IsOpen());
        EXPECT_TRUE(dropped.Write("never committed"));
    }
    // One entry, game.ini: the AtomicFile that went out of scope uncommitted left neither its
    // target nor a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "config"), fs::directory_iterator()), 1);
    // The name must be a single one directly in the folder. Separators, which Descend accepts, are
    // refused here, as are names that Windows would change or take for a device.
    for (const char* leaf : {"", "..", "a\\b", "a/b", "con", "a:b", "dot."})
        EXPECT_EQ(platform::ReplaceFile(config, leaf, "x"), EINVAL) << leaf;
    // A default-made Folder is not open, which is told as a bad descriptor instead of falling back
    // to the working folder.
    EXPECT_EQ(platform::ReplaceFile(platform::Folder(), "x.ini", "x"), EBADF);
    // Whoever moves the folder away and puts another in its path does not
    // receive the write: the folder held open does.
    fs::rename(dir_ / "config", dir_ / "moved");
    fs::create_directory(dir_ / "config");
    error = platform::ReplaceFile(config, "game.ini", "new");
    EXPECT_TRUE(fs::is_empty(dir_ / "config"));
    // Wine renames relative to a folder by the path it was opened with, and
    // refuses once that path is gone (nothing lands in the new folder either).
    if (UnderWine()) {
        EXPECT_EQ(error, EBADF);
        EXPECT_EQ(Read(dir_ / "moved" / "game.ini"), "old");
    } else {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Read(dir_ / "moved" / "game.ini"), "new");
    }
}

TEST_F(WholeFile, ReadFileInTellsWhatStandsThere) {
    Write(dir_ / "small.txt", "four");
    Write(dir_ / "empty.txt", "");
    fs::create_directory(dir_ / "folder");
    struct Case {
        const char* leaf;
        std::size_t limit;
        int error;
        const char* content;
    };
    // The limit is inclusive: four bytes pass with a limit of 4 and give EFBIG with 3, and an
    // empty file passes with 0. A folder and a device name are both EINVAL, apart from ENOENT for
    // a missing file.
    for (const Case& c :
         {Case{"small.txt", 4, 0, "four"}, Case{"empty.txt", 0, 0, ""}, Case{"small.txt", 3, EFBIG, ""},
          Case{"missing.txt", 10, ENOENT, ""}, Case{"folder", 10, EINVAL, ""}, Case{"nul", 10, EINVAL, ""}}) {
        // Reading the empty file has to clear this. After an error the content is not checked, so
        // callers should not rely on it.
        std::string content = "stale";
        EXPECT_EQ(platform::ReadFileIn(folder_, c.leaf, c.limit, content), c.error) << c.leaf;
        if (c.error == 0) {
            EXPECT_EQ(content, c.content) << c.leaf;
        }
    }
}

TEST_F(WholeFile, OpeningForReadingTakesOnlyRegularFilesAndFoldersOpenByPath) {
    Write(dir_ / "file.bin", "x");
    fs::create_directory(dir_ / "folder");
    struct Case {
        fs::path path;
        int error;
    };
    for (const Case& c : {Case{dir_ / "file.bin", 0}, Case{dir_ / "folder", EISDIR}, Case{dir_ / "missing", ENOENT},
                          Case{L"NUL", ENXIO}}) {
        // Starts at neither 0 nor an expected error, so the call has to set it on success as well.
        int error = -1;
        const auto fd = platform::OpenRegularForReading(c.path, error);
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(fd.IsOpen(), c.error == 0) << c.path;
    }
    EXPECT_TRUE(platform::Folder::At(dir_ / "folder").IsOpen());
    for (const fs::path& path : {dir_ / "file.bin", dir_ / "missing"})
        EXPECT_FALSE(platform::Folder::At(path).IsOpen()) << path;
}

TEST(ProcessServices, ExecutableCodePageAndDigests) {
    const auto exe = platform::process().ExePath();
    // Tied to the file name of the test program; renaming that target means changing this line.
    EXPECT_EQ(exe.filename(), "platform_tests.exe");
    // The trailing backslash lets a file name be appended directly.
    EXPECT_EQ(platform::ExecutableFolder().back(), '\\');
    EXPECT_TRUE(platform::ExecutableResources().Entries().empty());

    // The manifest makes 8-bit text UTF-8.
    EXPECT_TRUE(platform::SystemCodePageIsUtf8());
    EXPECT_EQ(platform::FromSystemCodePage("Grüße"), u"Grüße");
    EXPECT_EQ(platform::ToSystemCodePage(u"データ"), "データ");
    // The byte 0xff cannot occur in UTF-8; it becomes one replacement character and the text
    // before it is kept.
    EXPECT_EQ(platform::FromSystemCodePage("a\xff"), u"a\uFFFD");

    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    platform::Md5 md5;
    platform::Md5Digest digest{};
    // These nine bytes must not count: if Restart kept them, the digest below would differ.
    ASSERT_TRUE(md5.Update("discarded", 9));
    md5.Restart();
    // The text is fed in two parts, 20 and 23 bytes, to show that the digest does not depend on
    // how the input is split.
    ASSERT_TRUE(md5.Update("The quick brown fox ", 20));
    ASSERT_TRUE(md5.Update("jumps over the lazy dog", 23));
    ASSERT_TRUE(md5.Final(digest));
    EXPECT_EQ(platform::ToHex(digest), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Libraries, CurlSpeaksHttpsThroughSchannelAndBzip2RoundTrips) {
    const auto* info = curl_version_info(CURLVERSION_NOW);
    // curl leaves this null when it is built without TLS, and making a string from null is
    // undefined, so the test has to stop here.
    ASSERT_NE(info->ssl_version, nullptr);
    // The text can carry more than the bare name of the backend, hence a search and not a
    // comparison.
    EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos) << info->ssl_version;
    std::string packed;
    ASSERT_EQ(platform::Bzip2CompressBuffer("some content", packed), BZ_OK);
    EXPECT_EQ(platform::Bzip2DecompressBuffer(packed), "some content");
}

}  // namespace
