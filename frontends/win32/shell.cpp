/*
 * Starts programs, puts system errors into words, opens web links and writes desktop shortcuts
 * through the Windows API. The functions share no state and report a refused system call through
 * their return value; the code StartProgram returns is the kind ErrorText takes.
 * CreateDesktopShortcut checks its name with IsPlainShortcutName before it touches the system, and
 * needs COM initialised on the calling thread.
 */
#include "frontends/win32/shell.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cwctype>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/native.h"
#include "window/links.h"

namespace vorn::win32 {
std::optional<unsigned long> StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder) {
    const std::wstring path = program.wstring();
    const std::wstring directory = folder.wstring();
    // The program's own name as its only argument, quoted, as starters do.
    std::wstring commandLine = L"\"" + path + L"\"";
    // CreateProcessW may write into its command line, so it gets a modifiable copy that ends in a
    // zero. The path also goes in separately, so the system does not have to find the program's
    // name in that text.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    // The two handles that come back belong to the caller; closing them does not end the program.
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(path.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &startup, &started))
        return ::GetLastError();
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return std::nullopt;
}

std::string ErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the text and stores its address in `text`, hence the cast and the
    // LocalFree below. Inserts such as %1 stay as they are, since no arguments are supplied for
    // them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length ? std::wstring(text, length) : std::wstring();
    if (text) ::LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.pop_back();
    // A code without a system message has length 0 and ends here, as "error 99999" for 99999.
    if (words.empty()) return "error " + std::to_string(code);
    return platform::win32::Narrow(words);
}

bool OpenWebAddress(const std::string& address) {
    // ShellExecuteW would open files and programs just as readily, so the check must come before
    // it.
    if (!IsBrowserLink(address)) return false;
    const auto wide = platform::win32::Widen(address);
    if (!wide) return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecuteW reports success as a value above 32; lower ones are error codes.
    return result > 32;
}

bool IsPlainShortcutName(const std::wstring& name) {
    // The test for an empty name comes first because back() needs a character. Dots are refused
    // only at the end: "Game 1.0" passes, "Game 1." does not.
    if (name.empty() || name == L"." || name == L".." || name.back() == L'.' || name.back() == L' ') return false;
    for (const wchar_t c : name)
        if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
    return true;
}

std::optional<std::filesystem::path> CreateDesktopShortcut(const std::wstring& target, const std::wstring& name,
                                                           const std::wstring& workingFolder,
                                                           const std::wstring& description) {
    if (!IsPlainShortcutName(name)) return std::nullopt;
    wchar_t desktop[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) ||
        desktop[0] == L'\0')
        return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(desktop) / (name + L".lnk");

    platform::win32::Com<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out_void())))
        return std::nullopt;
    link->SetDescription(description.c_str());
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(workingFolder.c_str());
    if (FAILED(link->SetIconLocation(target.c_str(), 0))) return std::nullopt;
    // The link exists only in memory until Save writes it, so a failure before that leaves the
    // desktop unchanged.
    platform::win32::Com<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, persist.out_void()))) return std::nullopt;
    if (FAILED(persist->Save(file.c_str(), FALSE))) return std::nullopt;
    return file;
}

}  // namespace vorn::win32
