// The texts that hand a launcher over to its new version once it has ended.
#include "engine/selfupdate/update_script.h"

#include "manifest/signature.h"
#include "core/entry.h"

namespace vorn {
namespace {

// A text as one single-quoted shell word.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

}  // namespace

std::string UnsafeLauncherName(const std::u16string& path) {
    if (path.empty()) return "empty name";
    std::u16string folded = path;
    for (char16_t& ch : folded)
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    if (folded == u"data.dat") return "the name of the update stamp";
    if (folded == u"update.sh") return "the name of the update script";
    if (folded == FromUtf8(TrustStateFileName)) return "the name of the launcher's record of accepted lists";
    if (path.front() == u'-' || path.front() == u'.') return "a name may not start with \"-\" or \".\"";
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
    s += "ping 127.0.0.1 -n 3 > nul\r\n";
    s += "del \"" + exe + "\"\r\n";
    if (renameLine) s += "ren \"" + path + ".new\" \"" + path + "\"\r\n";
    s += "start \"\" \"" + path + "\"\r\n";
    s += "del update.bat\r\n";
    return s;
}

std::string BuildUpdateScript(const UpdateScriptPlan& plan) {
    std::string args;
    for (const auto& a : plan.arguments) args += " " + ShellQuote(a);
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Replaces the VORN launcher after an update; written and started by the launcher.\n";
    s += "pid=" + std::to_string(plan.processId) + "\n";
    s += "old=" + ShellQuote(plan.oldExecutable) + "\n";
    s += "received=" + ShellQuote(plan.receivedFile) + "\n";
    s += "new=" + ShellQuote(plan.newExecutable) + "\n";
    // The launcher is already ending by itself: give it about two seconds,
    // and only then ask it to end. Only a process that still runs the old
    // launcher is asked: its id may belong to another program by now.
    s += "running() { [ \"$(readlink \"/proc/$pid/exe\" 2>/dev/null)\" = \"$old\" ]; }\n";
    s += "n=0\n";
    s += "while running && [ $n -lt 20 ]; do sleep 0.1; n=$((n + 1)); done\n";
    s += "if running; then kill \"$pid\" 2>/dev/null; sleep 2; fi\n";
    s += "rm -f -- \"$old\"\n";
    if (plan.receivedFile != plan.newExecutable) s += "mv -f -- \"$received\" \"$new\"\n";
    s += "chmod +x -- \"$new\"\n";
    s += "cd " + ShellQuote(plan.workingFolder) + " && \"$new\"" + args + " </dev/null &\n";
    s += "rm -f -- \"$0\"\n";
    return s;
}

}  // namespace vorn
