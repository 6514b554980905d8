// The platform layer's MD5 and bzip2 wrappers and its whole-file writer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/bzip2.h"
#include "platform/md5.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

TEST(PlatformMd5, KnownDigestsWholeAndInPieces) {
    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    platform::Md5 md5;
    platform::Md5Digest digest{};
    ASSERT_TRUE(md5.Update("The quick brown fox ", 20));
    ASSERT_TRUE(md5.Update("jumps over the lazy dog", 23));
    ASSERT_TRUE(md5.Final(digest));
    EXPECT_EQ(platform::ToHex(digest), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(PlatformBzip2, StreamingAndOneShotCompressionReadBack) {
    std::string content;
    for (unsigned i = 0; i < 300000; ++i) content += static_cast<char>('a' + (i * 7919u) % 23u);
    std::string streamed;
    platform::Bzip2Compressor compressor;
    ASSERT_EQ(compressor.InitStatus(), BZ_OK);
    const auto sink = [&](const char* data, std::size_t size) { streamed.append(data, size); };
    ASSERT_EQ(compressor.Feed(content.data(), 100000, sink), BZ_RUN_OK);
    ASSERT_EQ(compressor.Feed(content.data() + 100000, content.size() - 100000, sink), BZ_RUN_OK);
    ASSERT_EQ(compressor.Finish(sink), BZ_STREAM_END);
    EXPECT_EQ(compressor.TotalOut(), static_cast<std::int64_t>(streamed.size()));
    EXPECT_EQ(platform::Bzip2DecompressBuffer(streamed), content);

    std::string oneShot;
    ASSERT_EQ(platform::Bzip2CompressBuffer(content, oneShot), BZ_OK);
    EXPECT_EQ(platform::Bzip2DecompressBuffer(oneShot), content);
}

TEST(PlatformBzip2, RefusesCutDamagedOrTrailedStreams) {
    std::string stream;
    ASSERT_EQ(platform::Bzip2CompressBuffer("some content", stream), BZ_OK);
    EXPECT_FALSE(platform::Bzip2DecompressBuffer(stream.substr(0, stream.size() - 4)));
    EXPECT_FALSE(platform::Bzip2DecompressBuffer("not bzip2 at all"));
    EXPECT_FALSE(platform::Bzip2DecompressBuffer(stream + "tail"));
}

class AtomicFileTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path Target() const { return dir.Path() / "target.bin"; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNothingBeside) {
    WriteFile(Target(), "old content that is longer");
    ASSERT_EQ(platform::ReplaceFile(Target(), "new"), 0);
    EXPECT_EQ(ReadFile(Target()), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});
}

TEST_F(AtomicFileTest, ExplicitModeIsTakenExactly) {
    ASSERT_EQ(platform::ReplaceFile(Target(), "#!/bin/sh\n", {.mode = 0751}), 0);
    struct stat st {};
    ASSERT_EQ(::stat(Target().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(AtomicFileTest, LinkAtTheTargetIsReplacedNotFollowed) {
    WriteFile(dir.Path() / "elsewhere.txt", "keep me");
    fs::create_symlink(dir.Path() / "elsewhere.txt", Target());
    ASSERT_EQ(platform::ReplaceFile(Target(), "new"), 0);
    EXPECT_FALSE(fs::is_symlink(Target()));
    EXPECT_EQ(ReadFile(Target()), "new");
    EXPECT_EQ(ReadFile(dir.Path() / "elsewhere.txt"), "keep me");
}

TEST_F(AtomicFileTest, FailedReplaceKeepsTheOldAndRemovesTheTemporaryFile) {
    // A folder in the way: the rename fails.
    fs::create_directory(Target());
    WriteFile(Target() / "inside.txt", "untouched");
    EXPECT_NE(platform::ReplaceFile(Target(), "new"), 0);
    EXPECT_EQ(ReadFile(Target() / "inside.txt"), "untouched");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});

    // An uncommitted file goes away with its writer.
    {
        platform::AtomicFile file(dir.Path() / "other.bin");
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("partial"));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"target.bin"});

    // No folder to write in: the error is told, nothing is created.
    platform::AtomicFile missing(dir.Path() / "no-such-folder" / "file.bin");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Error(), ENOENT);
    EXPECT_EQ(missing.Commit(), ENOENT);
}

}  // namespace
}  // namespace vorn::test
