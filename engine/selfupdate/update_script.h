#pragma once
// The texts that hand a launcher over to its new version once it has ended:
// the POSIX update script, and the Windows update batch.
#include <string>
#include <vector>

namespace vorn {

// The Windows form: the update.bat text of the Windows launcher (UTF-8,
// CR LF, byte for byte). Not used by the POSIX build; kept, and tested, for
// the Windows build's self-update.
std::string BuildUpdateBatch(int processId, const std::u16string& exeName, const std::u16string& selfPath,
                             bool renameLine);

// What the POSIX update script does: end the old launcher (only while that
// process still runs our executable), wait, remove it, move the received file
// into place, make it executable, start it detached with the old arguments in
// the old working folder, and remove itself.
struct UpdateScriptPlan {
    int processId = 0;
    std::string oldExecutable;  // absolute
    std::string receivedFile;   // absolute; equals newExecutable when no move is needed
    std::string newExecutable;  // absolute
    std::string workingFolder;  // absolute
    std::vector<std::string> arguments;
};
std::string BuildUpdateScript(const UpdateScriptPlan& plan);

// A self entry's path must be a plain file name that no shell would read
// as anything but a name; returns why not, or empty.
std::string UnsafeLauncherName(const std::u16string& path);

}  // namespace vorn
