// The platform layer's MD5 and bzip2 wrappers, its whole-file writer, the
// existence probe of the check phase and the reader of appended resources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/interface_language.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/files.h"
#include "platform/md5.h"
#include "platform/resources.h"
#include "tests/support/fake_controls.h"

// <windows.h>, which the test framework includes there, names its own ReplaceFile.
#undef ReplaceFile

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// The empty input has a digest of its own, and the same sentence must give one digest whether
// hashed whole or fed in two pieces.
TEST(PlatformMd5, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    platform::Md5 md5;
    platform::Md5Digest digest{};
    // Lengths are given by hand and leave out the closing zero byte: 20 with the trailing space,
    // then 23, together the 43 bytes hashed whole above.
    ASSERT_TRUE(md5.Update("The quick brown fox ", 20));
    ASSERT_TRUE(md5.Update("jumps over the lazy dog", 23));
    ASSERT_TRUE(md5.Final(digest));
    EXPECT_EQ(platform::ToHex(digest), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(PlatformBzip2, StreamingAndOneShotCompressionReadBack) {
    std::string content;
    // 7919 leaves 7 when divided by 23, so the letters run a, h, o, v, f and repeat after 23. The
    // largest product, 299999 * 7919, still fits 32 bits, so nothing wraps.
    for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>('a' + (i * 7919u) % 23u);
    std::string streamed;
    platform::Bzip2Compressor compressor;
    ASSERT_EQ(compressor.InitStatus(), BZ_OK);
    const auto sink = [&](const char* data, std::size_t size) { streamed.append(data, size); };
    // Feed may hold input back, so what the sink has gathered is a complete stream only once
    // Finish has returned BZ_STREAM_END. The two pieces differ in size, 100000 and 200000 bytes,
    // and must join without a seam.
    ASSERT_EQ(compressor.Feed(content.data(), 100000, sink), BZ_RUN_OK);
    ASSERT_EQ(compressor.Feed(content.data() + 100000, content.size() - 100000, sink), BZ_RUN_OK);
    ASSERT_EQ(compressor.Finish(sink), BZ_STREAM_END);
    EXPECT_EQ(compressor.TotalOut(), static_cast<std::int64_t>(streamed.size()));
    EXPECT_EQ(platform::Bzip2DecompressBuffer(streamed), content);

    // The one-shot result is checked by reading it back, not by comparing it with the streamed
    // bytes; the two need not be identical.
    std::string oneShot;
    ASSERT_EQ(platform::Bzip2CompressBuffer(content, oneShot), BZ_OK);
    EXPECT_EQ(platform::Bzip2DecompressBuffer(oneShot), content);
}

TEST(PlatformBzip2, RefusesCutDamagedOrTrailedStreams) {
    std::string stream;
    ASSERT_EQ(platform::Bzip2CompressBuffer("some content", stream), BZ_OK);
    // A bzip2 stream ends with a checksum over the whole, and the four bytes cut here belong to
    // it. The block of data is still complete, so a reader that stopped once it had the content
    // would miss the damage.
    EXPECT_FALSE(platform::Bzip2DecompressBuffer(stream.substr(0, stream.size() - 4)));
    EXPECT_FALSE(platform::Bzip2DecompressBuffer("not bzip2 at all"));
    // The stream itself is whole here. The four bytes left over after its end must make the call
    // fail rather than return "some content".
    EXPECT_FALSE(platform::Bzip2DecompressBuffer(stream + "tail"));
}

// The test framework builds a new fixture for each test, so each starts with a folder of its own.
// Names lists what lies directly in that folder, which is how a temporary file left behind would
// show.
class AtomicFileTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path Target() const { return dir.Path() / "target.bin"; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
        // Directory iteration has no set order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNothingBeside) {
    // The old content is 26 bytes and the new one 3, so writing over it without cutting the file
    // would leave an old tail.
    WriteFile(Target(), "old content that is longer");
    ASSERT_EQ(platform::ReplaceFile(Target(), "new"), 0);
    EXPECT_EQ(ReadFile(Target()), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});
}

#ifndef _WIN32  // file modes are POSIX
// A mode given when a file is created is cut by the umask: under 027, 0751 would come out as 0750.
// The mask 07777 drops the file type from st_mode but keeps the setuid, setgid and sticky bits in
// the comparison.
TEST_F(AtomicFileTest, ExplicitModeIsTakenExactly) {
    ASSERT_EQ(platform::ReplaceFile(Target(), "#!/bin/sh\n", {.mode = 0751}), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}
#endif

TEST_F(AtomicFileTest, LinkAtTheTargetIsReplacedNotFollowed) {
    WriteFile(dir.Path() / "elsewhere.txt", "keep me");
    fs::create_symlink(dir.Path() / "elsewhere.txt", Target());
    ASSERT_EQ(platform::ReplaceFile(Target(), "new"), 0);
    // Reading the target follows a link and would give "new" even if the write had gone through
    // it. This check and the one on elsewhere.txt tell the two outcomes apart.
    EXPECT_FALSE(fs::is_symlink(Target()));
    EXPECT_EQ(ReadFile(Target()), "new");
    EXPECT_EQ(ReadFile(dir.Path() / "elsewhere.txt"), "keep me");
}

TEST_F(AtomicFileTest, FailedReplaceKeepsTheOldAndRemovesTheTemporaryFile) {
    // A folder in the way: the rename fails.
    fs::create_directory(Target());
    // The file inside proves that the folder was neither emptied nor swapped for the new content.
    WriteFile(Target() / "inside.txt", "untouched");
    EXPECT_NE(platform::ReplaceFile(Target(), "new"), 0);
    EXPECT_EQ(ReadFile(Target() / "inside.txt"), "untouched");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});

    // An uncommitted file goes away with its writer.
    {
        // The inner braces destroy the writer before the listing below. Without a Commit, neither
        // other.bin nor a temporary name may remain.
        platform::AtomicFile file(dir.Path() / "other.bin");
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("partial"));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});

    // No folder to write in: the error is told, nothing is created.
    platform::AtomicFile missing(dir.Path() / "no-such-folder" / "file.bin");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Error(), ENOENT);
    // Commit repeats the error from opening, so a caller that checks nothing but Commit still
    // learns that no file was written.
    EXPECT_EQ(missing.Commit(), ENOENT);
}

// The probe holds a folder open between paths; whatever the order of the
// paths, it must answer as a stat of each whole path does.
TEST(ExistenceProbe, AgreesWithAStatOfTheWholePathInAnyOrder) {
    using enum platform::FileKind;
    TempDir dir;
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // are EXPECT, not ASSERT, so a mismatch doesn't skip that last line.
    const fs::path before = fs::current_path();
    fs::current_path(dir.Path());
    fs::create_directories("data/maps");
    WriteFile("data/maps/a.map", "a");
    WriteFile("data/b.dat", "b");
    WriteFile("root.txt", "r");
    fs::create_directory_symlink("data", "linked");
    fs::create_symlink("/dev/null", "data/null");
    // A relative link is resolved from the folder that holds it, so this one leads to data/b.dat.
    fs::create_symlink("b.dat", "data/b.link");
    // One probe answers these in turn, so the order is part of the test: it stays in a folder,
    // leaves it, asks twice under a missing one, passes through a linked one and returns.
    // Backslash and slash both separate. Links are followed: b.link is Regular for the file behind
    // it, null is Other for the device. A file used as a folder gives Missing.
    const std::vector<std::pair<std::string, platform::FileKind>> cases = {
        {"data\\maps\\a.map", Regular},
        {"data\\maps\\missing.map", Missing},
        {"data\\b.dat", Regular},
        {"data/maps/a.map", Regular},
        {"root.txt", Regular},
        {"missing\\a.map", Missing},
        {"missing\\b.map", Missing},
        {"linked\\b.dat", Regular},
        {"linked\\maps\\a.map", Regular},
        {"root.txt\\inside", Missing},
        {"data\\maps", Other},
        {"data\\maps\\a.map", Regular},
        {"data\\null", Other},
        {"data\\b.link", Regular},
        {"data", Other},
    };
    platform::ExistenceProbe probe;
    for (const auto& [path, kind] : cases) EXPECT_EQ(probe.Kind(path), kind) << path;
    // A folder made after the probe looked for it is seen on the next visit.
    fs::create_directory("missing");
    WriteFile("missing/a.map", "m");
    EXPECT_EQ(probe.Kind("missing\\a.map"), Regular);
    fs::current_path(before);
}

// Only the archive at the end of a file is read; a trailer whose offsets do
// not fit the file is no archive at all. Read or mapped, the archive gives
// the same resources, and they outlive the archive they came from.
TEST(ResourceArchiveFile, ReadsTheAppendedArchiveAndRefusesDamagedTrailers) {
    using Reader = platform::ResourceArchive (*)(const fs::path&);
    TempDir dir;
    const std::string program(100000, 'P');
    platform::ResourceArchive archive;
    archive.Put({platform::ResourceType::RcData, 7}, {std::byte{1}, std::byte{2}, std::byte{3}});
    archive.Put({platform::ResourceType::String, std::string("NAME")}, {std::byte{'x'}});
    // The archive is told where it will begin, here 100000, because the offsets in its trailer
    // count from the start of the file, not from its own first byte.
    const auto appended = archive.Serialise(program.size());
    // Opening the stream empties an existing file, so "damaged" can be rewritten for each case.
    // The stream is a temporary that closes at the end of the statement, before a reader opens the
    // file.
    auto write = [&](const fs::path& file, std::string bytes) {
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const std::string whole = program + std::string(reinterpret_cast<const char*>(appended.data()), appended.size());

    write(dir.Path() / "good", whole);
    for (const Reader reader : {&platform::ResourceArchive::ReadFrom, &platform::ResourceArchive::MapFrom}) {
        // The optional lets the archive be destroyed halfway through. After the reset, `data` must
        // not be used; `kept` and `copy` have to stand on their own, also when the bytes came from
        // a mapping.
        std::optional<platform::ResourceArchive> read = reader(dir.Path() / "good");
        const auto* data = read->Find(platform::ResourceType::RcData, 7);
        ASSERT_NE(data, nullptr);
        const platform::ResourceBytes kept = data->data;
        const platform::ResourceArchive copy = *read;
        read.reset();
        EXPECT_EQ(kept, (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}}));
        EXPECT_EQ(copy.Find(platform::ResourceType::RcData, 7)->data, std::vector<std::byte>(kept));
        // Stored as "NAME" and found as "name": resource names match without regard to letter
        // case.
        ASSERT_NE(copy.Find(platform::ResourceType::String, std::string("name")), nullptr);
    }

    // The trailer is the last 24 bytes. Field 0 holds where the archive starts and field 1 where
    // its index starts, eight bytes each with the lowest first: field 1 set to 10 becomes a byte
    // 10 and seven zeros from trailer + 8.
    const std::size_t trailer = whole.size() - 24;
    auto withTrailerField = [&](std::size_t field, std::uint64_t value) {
        std::string bytes = whole;
        for (int i = 0; i < 8; ++i) bytes[trailer + field * 8 + i] = static_cast<char>(value >> (8 * i));
        return bytes;
    };
    // An index at 10 lies inside the program, before the archive's start at 100000. Dropping the
    // last byte shifts what a reader takes for the trailer by one. The eight-byte file is shorter
    // than the 24 a trailer needs.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"archive starts past the file", withTrailerField(0, whole.size() + 10)},
        {"index past the trailer", withTrailerField(1, trailer + 1)},
        {"index before the archive", withTrailerField(1, 10)},
        {"cut before the trailer", whole.substr(0, whole.size() - 1)},
        {"shorter than a trailer", "VORNRSC1"},
        {"no archive", program},
    };
    for (const auto& [why, bytes] : damaged) {
        write(dir.Path() / "damaged", bytes);
        for (const Reader reader : {&platform::ResourceArchive::ReadFrom, &platform::ResourceArchive::MapFrom})
            EXPECT_EQ(reader(dir.Path() / "damaged").Find(platform::ResourceType::RcData, 7), nullptr) << why;
    }
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// The code ends at the first "_", "-", "." or "@" and comes back in lower case. "C" and "POSIX"
// name no language, and "_x" has nothing before its separator, so these give an empty string.
TEST(InterfaceLanguage, TheLanguageAtTheStartOfALocaleName) {
    const std::pair<const char*, const char*> cases[] = {
        {"ar_EG.UTF-8", "ar"}, {"ar-SA", "ar"}, {"AR", "ar"}, {"en_GB@euro", "en"},
        {"C", ""},             {"POSIX", ""},   {"C.UTF-8", ""}, {"", ""}, {"_x", ""},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(platform::LanguageOfLocaleName(name), code) << name;
}

#ifndef _WIN32
// As gettext chooses: LC_ALL, LC_MESSAGES, LANG (the first set decides, "C"
// names none), and LANGUAGE before it unless the locale is "C".
TEST(InterfaceLanguage, FromTheEnvironmentAsGettextReadsIt) {
    // A null pointer means the variable is unset. In the fourth row LANGUAGE's first entry, "ar",
    // beats LANG's "en"; in the fifth, LC_ALL is "C", so the "ar" in LANGUAGE is ignored and the
    // code is empty.
    struct Case {
        const char *all, *messages, *lang, *language, *code;
    } cases[] = {
        {nullptr, nullptr, "ar_EG.UTF-8", nullptr, "ar"},
        {"en_US.UTF-8", nullptr, "ar_EG.UTF-8", nullptr, "en"},
        {nullptr, "ar_JO.UTF-8", "en_US.UTF-8", nullptr, "ar"},
        {nullptr, nullptr, "en_US.UTF-8", "ar:en", "ar"},
        {"C", nullptr, "ar_EG.UTF-8", "ar", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::pair<const char*, const char*> variables[] = {
            {"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}, {"LANGUAGE", c.language}};
        // All four variables are set or cleared for every row, so the locale of whoever runs the
        // test can't leak in. Old values are copied, since setenv may invalidate what getenv
        // returned, and the optional keeps unset apart from empty.
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
        for (const auto& [name, value] : variables) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) ::setenv(name, value, 1);
            else ::unsetenv(name);
        }
        EXPECT_EQ(platform::InterfaceLanguage(), c.code);
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
}
#endif

}  // namespace
}  // namespace vorn::test
