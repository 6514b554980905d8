// The POSIX update script's text: a pure function, tested on every system.
#include "platform/handover.h"

namespace platform {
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

std::string BuildUpdateScript(const Handover& plan) {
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

}  // namespace platform
