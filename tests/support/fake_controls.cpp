/*
 * Sets up the surroundings in which tests run an update pass, and makes the data they feed it.
 * PassRig creates a working folder, makes it the current directory and installs its own dialogs
 * and process object; its destructor takes these back before it removes the folder. MakeThread
 * builds a pass through Settings and Controls, which point at the rig's fakes, so that a test can
 * read the outcome there. The current directory and the installed ports belong to the whole
 * process, so rigs must not overlap in time.
 */
#include "tests/support/fake_controls.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "settings/texts.h"
#include "platform/bzip2.h"
#include "platform/md5.h"
#include "platform/process.h"

namespace vorn::test {

TextList EnglishTexts() { return BuiltInTexts(); }

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = std::filesystem::temp_directory_path() / ("vorn-test-" + std::to_string(rd()));
        std::error_code ec;
        // Gives false without an error when the name is already taken, so that an existing folder
        // is never adopted (and later deleted); the next random name is tried instead.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

namespace {

// Removes `dir` and all it holds. Staged and part files go through the file
// layer first: on Windows their names end in a dot, which no call by path can
// name (the standard library's removal would retry them forever).
void RemoveTree(const std::filesystem::path& dir) {
    std::error_code ec;
    // The folders are listed before anything is deleted, so that deleting does not disturb the
    // walk. Links to folders are left out, or staged files outside `dir` would be removed through
    // them.
    std::vector<std::filesystem::path> folders{dir};
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
    for (const auto& folder : folders) {
        const platform::Folder opened = platform::Folder::At(folder);
        if (!opened.IsOpen()) continue;
        std::vector<std::string> parts;
        opened.RemoveStagedFiles(&parts);
        for (const std::string& leaf : parts) platform::RemovePartFile(opened, leaf);
    }
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

TempDir::~TempDir() {
    std::error_code ec;
    // Entries can only be removed from a folder its owner may write to, so a test that took this
    // right away gets it restored here. Errors go to `ec`, as a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    RemoveTree(path_);
}

PassRig::PassRig() {
    static int counter = 0;
    // The process id keeps test programs that run at once apart, the counter the rigs within one.
    // An id can come round again, so a leftover folder of that name is removed first.
    dir = std::filesystem::temp_directory_path() / ("vorn-rig-" + std::to_string(platform::Process().Id()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    proc.exePath = dir / "vorn-launcher";
    platform::SetDialogs(&boxes);
    platform::SetProcess(&proc);
}

PassRig::~PassRig() {
    // The ports point at members of this rig, so they are taken out before those members die. The
    // current directory is left before the removal, since Windows does not delete a folder that is
    // a process's current one.
    platform::SetDialogs(nullptr);
    platform::SetProcess(nullptr);
    std::error_code ec;
    std::filesystem::current_path(previousDir_, ec);
    RemoveTree(dir);
}

PassControls PassRig::Controls() {
    return PassControls{.statusLabel = &status,
                        .transferLabel = &transfer,
                        .speedLabel = &speed,
                        .fileBar = &fileBar,
                        .totalBar = &totalBar,
                        .startButton = &start,
                        .checkButton = &check,
                        .texts = &texts,
                        .taskbar = &taskbar};
}

DownloadSettings PassRig::Settings(const std::string& address, bool fullCheck) {
    DownloadSettings s;
    s.address = FromUtf8(address);
    s.gamePath = u"bin\\game";
    s.fullCheck = fullCheck;
    s.controls = Controls();
    return s;
}

std::unique_ptr<UpdatePass> PassRig::MakeThread(const std::string& address, bool fullCheck) {
    // The pass is given pointers into this rig, so the rig has to live for as long as the pass is
    // used.
    return std::make_unique<UpdatePass>(&stamp, &taskbar, Settings(address, fullCheck));
}

std::string PassRig::Status() const { return ToUtf8(status.caption); }

std::string Bz2(const std::string& content) {
    std::string out;
    if (platform::Bzip2CompressBuffer(content, out) != BZ_OK) throw std::runtime_error("bzip2 compression failed");
    return out;
}

std::string Md5Hex(const std::string& content) { return platform::Md5Hex(content); }

Digest DigestOf(const std::string& content) {
    Md5 md5;
    md5.Update(content.data(), content.size());
    Digest d{};
    md5.Final(d);
    return d;
}

std::string PatchFrom(const std::string& base, const std::string& content, int windowLog) {
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> c(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    // A window of twice the next power of two covers base and content together: for 1000 and 3000
    // bytes, bit_width(3000) is 12, so the log is 13 and the window 8192. 10 is the smallest log
    // zstd takes.
    const int fitting = std::max(10, static_cast<int>(std::bit_width(std::max(base.size(), content.size()))) + 1);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, windowLog > 0 ? windowLog : fitting);
    if (windowLog > 0) ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, 0);
    else ZSTD_CCtx_setPledgedSrcSize(c.get(), content.size());
    // The prefix is referenced, not copied, and counts for the next frame only, so `base` must
    // stay unchanged until the frame is finished.
    ZSTD_CCtx_refPrefix(c.get(), base.data(), base.size());
    std::string out(ZSTD_compressBound(content.size()) + 64, '\0');
    ZSTD_inBuffer in{content.data(), content.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // Given in one go, the content's size would shrink the window to fit it.
    if (windowLog > 0 && ZSTD_isError(ZSTD_compressStream2(c.get(), &o, &in, ZSTD_e_continue)))
        throw std::runtime_error("zstd compression failed");
    // Zero means that the frame is complete and flushed; anything else is an error or output that
    // did not fit.
    if (ZSTD_compressStream2(c.get(), &o, &in, ZSTD_e_end) != 0) throw std::runtime_error("zstd compression failed");
    out.resize(o.pos);
    return out;
}

std::string Noise(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u + seed * 2654435761u;  // xorshift32; a zero state would stay zero
    for (char& ch : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is used. The same seed repeats the same bytes, so a
        // shorter result is the start of a longer one.
        ch = static_cast<char>(x);
    }
    return out;
}

std::string TimestampHex(double timestamp) {
    std::uint64_t bits;
    // Copies the bits instead of converting the value: 1.0 gives "3ff0000000000000". The buffer
    // holds 16 digits and the closing null.
    std::memcpy(&bits, &timestamp, 8);
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(bits));
    return buf;
}

std::string ReadFile(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ProgramBuild(const std::string& mark) {
#ifdef _WIN32
    return ReadFile(platform::Process().ExePath()).substr(0, 4096) + mark;
#else
    return ReadFile("/bin/true") + mark;
#endif
}

bool WaitUntilGone(const std::filesystem::path& p) {
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        // Looks at the entry itself and does not follow a link, so a link whose target is gone
        // still counts as present.
        if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void WriteFile(const std::filesystem::path& p, const std::string& content) {
    // A bare file name has no parent, and an empty path cannot be created as a folder.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace vorn::test
