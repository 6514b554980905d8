// The names and texts of a launcher's hand-over to its new version.
#include "engine/selfupdate/update_script.h"

#include "manifest/signature.h"
#include "core/entry.h"

namespace vorn {

// Returns the first reason found, or an empty string when the name may be used. The launcher's own
// file names are compared before the character rules, so they get their specific reason.
std::string UnsafeLauncherName(const std::u16string& path) {
    if (path.empty()) return "empty name";
    std::u16string folded = path;
    // Only A to Z are folded, and only for the comparisons, so "Update.SH" is refused like
    // "update.sh".
    for (char16_t& ch : folded)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    if (folded == u"data.dat") return "the name of the update stamp";
    if (folded == u"update.sh") return "the name of the update script";
    if (folded == FromUtf8(TrustStateFileName)) return "the name of the launcher's record of accepted lists";
    if (path.front() == u'-' || path.front() == u'.') return "a name may not start with \"-\" or \".\"";
    // Separators, quotes, "%", "$" and control characters all fail here: "bin/vorn" stops at the
    // slash. UTF-16 units from 0xA0 up pass, surrogate halves included.
    for (char16_t ch : path) {
        const bool plain = (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                           ch == u' ' || ch == u'.' || ch == u'_' || ch == u'-' || ch == u'+' || ch >= 0xA0;
        if (!plain) return "not a plain file name";
    }
    return {};
}

std::string BuildUpdateBatch(int processId, const std::u16string& exeName, const std::u16string& selfPath,
                             bool renameLine) {
    const std::string exe = ToUtf8(exeName);
    const std::string path = ToUtf8(selfPath);
    std::string s;
    s += "@echo off\r\n";
    s += "chcp 65001\r\n";
    s += "taskkill /PID " + std::to_string(processId) + "\r\n";
    // Three echoes about a second apart give the ended process roughly two seconds to release its
    // file before the deletion.
    s += "ping 127.0.0.1 -n 3 > nul\r\n";
    s += "del \"" + exe + "\"\r\n";
    // Needed when the new version bears the running program's name and was therefore received as
    // ".new"; it follows the deletion because ren refuses a name already taken.
    if (renameLine) s += "ren \"" + path + ".new\" \"" + path + "\"\r\n";
    s += "start \"\" \"" + path + "\"\r\n";
    s += "del update.bat\r\n";
    return s;
}

}  // namespace vorn
