// A guarded mapping of a file that another program shortens while it is
// mapped (a player's file that a patch starts from): on Linux the bytes the
// file no longer has read as zeros instead of ending the process, and the
// mapping says that it was cut; a fault anywhere else still goes where it
// went before. Windows refuses to shorten a mapped file at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "tests/support/fake_controls.h"

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// Room for several pages of any page size the system may use.
constexpr std::size_t kChunk = 64 * 1024;

std::shared_ptr<const platform::MappedFile> MapGuarded(const fs::path& file) {
    int error = 0;
    const platform::Folder folder = platform::Folder::At(file.parent_path());
    const platform::UniqueFd fd = platform::OpenRegularIn(folder, file.filename().string(), error);
    return error == 0 ? platform::MappedFile::MapGuarded(fd) : nullptr;
}

// Every byte of the mapping, read through it.
std::string ReadAll(const platform::MappedFile& mapped) {
    const auto bytes = mapped.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `content` cut after `size` bytes and zero-filled back to its length.
std::string CutToZeros(const std::string& content, std::size_t size) {
    return content.substr(0, size) + std::string(content.size() - size, '\0');
}

#ifndef _WIN32

TEST(GuardedMapping, BytesACutFileNoLongerHasReadAsZerosAndTheCutIsReported) {
    TempDir dir;
    const fs::path file = dir.Path() / "base.pak";
    const std::string content = Noise(5 * kChunk + 100, 3);
    WriteFile(file, content);
    const auto mapped = MapGuarded(file);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(ReadAll(*mapped) == content);
    EXPECT_TRUE(mapped->Intact());

    // Not on a page boundary: the rest of the last page reads as zeros with
    // no fault at all, the pages after it fault.
    const std::size_t cut = 2 * kChunk + 10;
    fs::resize_file(file, cut);
    EXPECT_FALSE(mapped->Intact()) << "shorter than mapped";
    EXPECT_TRUE(ReadAll(*mapped) == CutToZeros(content, cut));

    // The file grows back to its old length and content: the zeros read
    // meanwhile still make the mapping count as cut.
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out).seekp(0, std::ios::end)
        << content.substr(cut);
    ASSERT_EQ(fs::file_size(file), content.size());
    EXPECT_FALSE(mapped->Intact());
}

TEST(GuardedMapping, MappingsCutOnManyThreadsAtOnceEachSeeTheirOwnCut) {
    TempDir dir;
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const fs::path file = dir.Path() / ("f" + std::to_string(t));
                const std::string content = Noise(4 * kChunk, static_cast<std::uint32_t>(t * 100 + round));
                WriteFile(file, content);
                const auto kept = MapGuarded(file);  // one that is never cut, beside
                const auto mapped = MapGuarded(file);
                if (!mapped || !kept) {
                    ++failures[t];
                    continue;
                }
                const std::size_t cut = kChunk * static_cast<std::size_t>(round % 4);
                fs::resize_file(file, cut);
                if (ReadAll(*mapped) != CutToZeros(content, cut) || mapped->Intact()) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

// A mapping that is not guarded, cut and read beyond its file's new end.
void ReadBeyondTheEndOfAnUnguardedCutMapping(const fs::path& file) {
    const std::string content = Noise(4 * kChunk, 9);
    WriteFile(file, content);
    const auto mapped = platform::MappedFile::Map(file);
    if (!mapped) std::_Exit(3);
    fs::resize_file(file, kChunk);
    volatile const std::byte* last = mapped->Bytes().data() + mapped->Bytes().size() - 1;
    (void)*last;
}

// What a SIGBUS does in a fresh process that has guarded a mapping: a fault
// in a guarded range is ours, any other goes where it went before ours.
// Each runs in a process of its own, in which nothing was installed before.
int g_guardedReadGaveZeros = 0;

[[noreturn]] void GuardReadThenFaultOutside(const fs::path& dir) {
    const std::string content = Noise(4 * kChunk, 4);
    WriteFile(dir / "guarded", content);
    const auto guarded = MapGuarded(dir / "guarded");
    fs::resize_file(dir / "guarded", kChunk);
    if (guarded && ReadAll(*guarded) == CutToZeros(content, kChunk)) g_guardedReadGaveZeros = 1;
    ReadBeyondTheEndOfAnUnguardedCutMapping(dir / "unguarded");
    std::_Exit(0);
}

[[noreturn]] void InstallAHandlerThenGuardAndFault(const fs::path& dir) {
    struct sigaction before {};
    before.sa_flags = SA_SIGINFO;
    before.sa_sigaction = [](int, siginfo_t*, void*) { std::_Exit(g_guardedReadGaveZeros == 1 ? 42 : 43); };
    sigemptyset(&before.sa_mask);
    ::sigaction(SIGBUS, &before, nullptr);
    GuardReadThenFaultOutside(dir);
}

TEST(GuardedMappingDeathTest, AFaultOutsideEveryGuardedRangeGoesToTheHandlerBeforeOurs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    EXPECT_EXIT(InstallAHandlerThenGuardAndFault(dir.Path()), ::testing::ExitedWithCode(42), "");
}

TEST(GuardedMappingDeathTest, AFaultOutsideEveryGuardedRangeStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own handler was there before ours: it reports the fault.
    EXPECT_EXIT(GuardReadThenFaultOutside(dir.Path()), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
#else
    EXPECT_EXIT(GuardReadThenFaultOutside(dir.Path()), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

#else  // Windows

TEST(GuardedMapping, AMappedFileCannotBeShortenedOnWindows) {
    TempDir dir;
    const fs::path file = dir.Path() / "base.pak";
    const std::string content = Noise(5 * kChunk + 100, 3);
    WriteFile(file, content);
    auto mapped = MapGuarded(file);
    ASSERT_TRUE(mapped);
    std::error_code refused;
    fs::resize_file(file, kChunk, refused);
    EXPECT_TRUE(refused) << "the system shortened a mapped file";
    EXPECT_EQ(fs::file_size(file), content.size());
    EXPECT_TRUE(ReadAll(*mapped) == content);
    EXPECT_TRUE(mapped->Intact());
    mapped.reset();
    fs::resize_file(file, kChunk);  // and once it is no longer mapped, it can be
    EXPECT_EQ(fs::file_size(file), kChunk);
}

#endif

}  // namespace
}  // namespace vorn::test
