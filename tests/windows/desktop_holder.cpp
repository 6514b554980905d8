// Holds Wine's desktop through a run of the Windows tests.
//
// The first program of a Wine prefix that needs the desktop window makes
// Wine start the desktop's process (explorer.exe), which inherits that
// program's output and lives until no program of the prefix uses the
// desktop any more: under ctest, the test that started it then waits for
// it, passed, until its time-out. Started first, on output of its own, this
// holder makes the desktop before any test and keeps it until stopped.
//
//   desktop_holder          makes the desktop and holds it until stopped (an hour at most)
//   desktop_holder --ready  waits until a holder holds it (a minute at most); 1 when none does
//   desktop_holder --stop   ends the holder
#include <windows.h>

#include <cstring>

namespace {

HANDLE Event(const wchar_t* name) { return ::CreateEventW(nullptr, TRUE, FALSE, name); }

}  // namespace

int main(int argc, char** argv) {
    const HANDLE held = Event(L"vorn-test-desktop-held");
    const HANDLE stop = Event(L"vorn-test-desktop-stop");
    if (!held || !stop) return 1;
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "--ready") == 0) return ::WaitForSingleObject(held, 60 * 1000) == WAIT_OBJECT_0 ? 0 : 1;
    if (std::strcmp(mode, "--stop") == 0) return ::SetEvent(stop) ? 0 : 1;
    if (::WaitForSingleObject(held, 0) == WAIT_OBJECT_0) return 0;  // one holds it already
    ::GetDesktopWindow();
    ::SetEvent(held);
    ::WaitForSingleObject(stop, 60 * 60 * 1000);
    ::ResetEvent(held);
    ::ResetEvent(stop);
    return 0;
}
