// The Win32 window's pieces that need no display: regions from masks, the
// shell's services, text direction, and the calls into the window thread.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frontends/win32/gdi_text.h"
#include "frontends/win32/region.h"
#include "frontends/win32/shell.h"
#include "platform/win32/gui/taskbar.h"
#include "platform/win32/gui/window_thread.h"
#include "window/game_start.h"

namespace vorn::win32 {
namespace {

// Asks GetRegionData twice: with no buffer it returns the number of bytes needed, then it fills a
// buffer of that size. The rectangles lie in Buffer behind the header and are copied out, since
// the buffer ends with this function.
std::vector<RECT> Rectangles(HRGN region) {
    const DWORD size = ::GetRegionData(region, 0, nullptr);
    std::vector<std::byte> data(size);
    auto* header = reinterpret_cast<RGNDATA*>(data.data());
    ::GetRegionData(region, size, header);
    const RECT* first = reinterpret_cast<const RECT*>(header->Buffer);
    // nCount is the number of rectangles, so an empty region gives an empty vector.
    return {first, first + header->rdh.nCount};
}

TEST(RegionFromMask, CoversExactlyTheSetPixels) {
    // Two rectangles and a hole that the region cuts out.
    PixelMask mask({8, 5});
    // The numbers are x, y, width and height: this one covers columns 1 and 2 in rows 0 to 2.
    mask.Set({1, 0, 2, 3});
    mask.Set({4, 0, 3, 3});
    mask.Set({0, 3, 8, 2});
    // The second rectangle has set columns 4 to 6 in rows 0 to 2, so flipping (5,1) clears it. The
    // loop compares all 40 pixels, the clear ones too, so a region that is too large fails as
    // well.
    mask.Toggle({5, 1});
    const HRGN region = RegionFromMask(mask);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(::PtInRegion(region, x, y) != 0, mask.Contains({x, y})) << x << "," << y;
    ::DeleteObject(region);

    const HRGN none = RegionFromMask(PixelMask({8, 5}));
    EXPECT_EQ(Rectangles(none).size(), 0u);
    ::DeleteObject(none);
}

TEST(Shell, OnlyWebAddressesGoToTheBrowser) {
    // Both are refused before anything is opened. The second has no scheme, though its "C:" looks
    // like one.
    EXPECT_FALSE(OpenWebAddress("file:///C:/Windows/notepad.exe"));
    EXPECT_FALSE(OpenWebAddress("C:\\Windows\\notepad.exe"));
}

TEST(Shell, ShortcutNamesStayInTheDesktopFolder) {
    for (const wchar_t* name : {L"VORN", L"VORN Online", L"Vörn (test)"}) EXPECT_TRUE(IsPlainShortcutName(name));
    // Among these are the empty name, the dot folders, separators, a drive prefix, a wildcard and
    // a control character. A dot or blank at the end counts too, because Win32 drops it and the
    // file would get another name.
    for (const wchar_t* name : {L"", L".", L"..", L"..\\VORN", L"a/b", L"C:VORN", L"VORN.", L"VORN ", L"a*b",
                                L"a\nb", L"a|b"})
        EXPECT_FALSE(IsPlainShortcutName(name)) << std::filesystem::path(name).string();
}

TEST(Shell, DesktopShortcutPointsAtTheLauncherFromItsFolder) {
    // CoCreateInstance fails on a thread without COM, so this comes first and outlives the
    // interface pointers below.
    platform::win32::ComApartment com;
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::filesystem::path target(exe);
    const std::wstring folder = target.parent_path().wstring() + L"\\";
    // The process id keeps test runs at the same time from writing and removing each other's
    // shortcut.
    const std::wstring name = L"VORN test " + std::to_wstring(::GetCurrentProcessId());
    const auto written = CreateDesktopShortcut(target.wstring(), name, folder, L"Play VORN");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->filename().wstring(), name + L".lnk");

    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                             reinterpret_cast<void**>(&link))));
    // A second interface of the same object: after Load, the getters of link answer from the
    // written file. Each pointer holds a reference of its own, hence two Release calls.
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Load(written->c_str(), STGM_READ)));
    wchar_t text[MAX_PATH] = {};
    link->GetPath(text, MAX_PATH, nullptr, 0);
    // Compares the files, not the spelling, as the shell may give the path back in another form.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(text), target));
    link->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), folder);
    link->GetDescription(text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), L"Play VORN");
    file->Release();
    link->Release();
    std::filesystem::remove(*written);

    // The name rule holds in CreateDesktopShortcut itself, so a caller that skips
    // IsPlainShortcutName cannot write outside the desktop folder.
    EXPECT_FALSE(CreateDesktopShortcut(target.wstring(), L"..\\outside", folder, L"Play VORN"));
}

TEST(Shell, StartProgramRunsTheFileItselfAndSaysWhenItCannot) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // The result is an error code or nothing, so false means that the program started.
    EXPECT_FALSE(StartProgram(std::filesystem::path(system) / L"hostname.exe", system));
    // A blank in the path is part of the name, not the start of arguments.
    const auto missing = StartProgram(std::filesystem::temp_directory_path() / L"no such game.exe", system);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(*missing == ERROR_FILE_NOT_FOUND || *missing == ERROR_PATH_NOT_FOUND) << *missing;
    EXPECT_FALSE(ErrorText(*missing).empty());
}

TEST(Shell, TheGameProgramsPathKeepsLettersBeyondAscii) {
    // The launcher's folder and the game path come as UTF-8 and UTF-16.
    const auto program = GameProgramPath("C:\\game folder \xc3\xbc\\", u"bin\\g\u00e4me.exe");
    // The two UTF-8 bytes c3 bc become the single letter u00fc. The separator inside the game path
    // comes out as "/", while those of the folder stay as given.
    EXPECT_EQ(program.wstring(), L"C:\\game folder \u00fc\\bin/g\u00e4me.exe");
}

TEST(Text, DirectionComesFromTheFirstLetterWithOne) {
    EXPECT_TRUE(StartsRightToLeft(u"\u062c\u0645\u064a\u0639 \u0627\u0644\u0645\u0644\u0641\u0627\u062a"));
    // Digits and blanks have no direction and are passed over: the Arabic letter after "42 "
    // decides, whatever Latin text follows.
    EXPECT_TRUE(StartsRightToLeft(u"42 \u062a\u062d\u0645\u064a\u0644 bin/game.exe"));
    EXPECT_FALSE(StartsRightToLeft(u"Downloading \u062a\u062d\u0645\u064a\u0644"));
    EXPECT_FALSE(StartsRightToLeft(u"12.5 MB/s"));
    // Without any letter the answer is left to right.
    EXPECT_FALSE(StartsRightToLeft(u""));
}

TEST(WindowThread, CallsFromOtherThreadsRunOnTheWindowThreadInOrder) {
    platform::win32::MessageWindowThread windowThread;
    const DWORD windowThreadId = ::GetCurrentThreadId();
    // Needs no lock: the calls run on the window thread alone, which reads the result after the
    // join.
    std::vector<int> order;
    std::atomic<bool> done{false};
    DWORD ranOn = 0;
    bool carried = false;
    std::thread worker([&] {
        windowThread.Queue([&] { order.push_back(1); });
        windowThread.Synchronize([&] {
            ranOn = ::GetCurrentThreadId();
            order.push_back(2);
        });
        try {
            // The exception has to surface in the worker, and the call queued after it must still
            // run.
            windowThread.Synchronize([] { throw std::runtime_error("from the window thread"); });
        } catch (const std::runtime_error& e) {
            carried = std::string(e.what()) == "from the window thread";
        }
        windowThread.Queue([&] {
            order.push_back(3);
            done = true;
        });
    });
    // Runs the worker's calls on this thread. Joining first would hang, as the worker waits in
    // Synchronize for a thread that serves no messages.
    platform::win32::ServeMessagesUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(ranOn, windowThreadId);
    EXPECT_TRUE(carried);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    bool direct = false;
    // No message loop runs any more, so a call that was posted and waited for would never return.
    windowThread.Synchronize([&] { direct = true; });  // the window thread itself: at once
    EXPECT_TRUE(direct);
}

}  // namespace
}  // namespace vorn::win32
