#pragma once
// The names and texts of a launcher's hand-over to its new version (the
// handover itself is the platform's: platform/handover.h).
#include <string>

namespace vorn {

// The update.bat text of a handover by command script (UTF-8, CR LF, byte
// for byte). Kept, and tested, as the reference of what a handover does; the
// Windows build renames instead (platform/handover.h), which needs no command
// interpreter, no fixed wait and no process id that may have been reused, and
// restarts with the same arguments.
std::string BuildUpdateBatch(int processId, const std::u16string& exeName, const std::u16string& selfPath,
                             bool renameLine);

// A self entry's path must be a plain file name that no shell would read
// as anything but a name; returns why not, or empty.
std::string UnsafeLauncherName(const std::u16string& path);

}  // namespace vorn
