#pragma once
// A self-update's last step: the running program hands over to its new
// version, received and verified beside it. The old executable goes, the
// received file takes the new executable's name, and the new version starts
// with the same arguments in the same working folder.
//
// How depends on the system: where a running program's file can be removed
// and replaced (POSIX), a script does it once this process has ended; where it
// can only be renamed (Windows), the old file is renamed aside, the new one
// put in place and started at once, and the old file removed on a later run.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Handover {
    int processId = 0;
    std::string oldExecutable;  // absolute: the running program
    std::string receivedFile;   // absolute; equals newExecutable when no move is needed
    std::string newExecutable;  // absolute
    std::string workingFolder;  // absolute
    std::vector<std::string> arguments;
};

struct HandoverFailure {
    // Preparing failed (the script could not be written): the pass stops and
    // nothing changed. Otherwise starting failed, after what was moved was
    // put back.
    bool preparing = false;
    std::string text;
};

// Starts the handover; when it returns nothing, the running program ends.
std::optional<HandoverFailure> HandOver(const Handover& plan);

// Removes what an earlier handover left beside `executable` (an old version
// that was still running then). Nothing fails: a file still in use stays for
// the next run.
void RemoveFormerVersions(const std::filesystem::path& executable);

// The POSIX script that makes the handover once the old process has ended:
// it ends the old launcher (only while that process still runs our
// executable), waits, removes it, moves the received file into place, makes it
// executable, starts it detached with the old arguments in the old working
// folder, and removes itself. Every name is quoted; nothing is parsed.
std::string BuildUpdateScript(const Handover& plan);

}  // namespace platform
