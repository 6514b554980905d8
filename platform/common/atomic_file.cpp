// Replacing a file whole, the same on every system: the system's AtomicFile
// does the writing, syncing and renaming.
#include "platform/atomic_file.h"

namespace platform {

int ReplaceFile(const std::filesystem::path& target, std::string_view content, const ReplaceOptions& options) {
    AtomicFile file(target, options);
    file.Write(content);
    return file.Commit();
}

int ReplaceFile(const Folder& folder, const std::string& leaf, std::string_view content,
                const ReplaceOptions& options) {
    AtomicFile file(folder, leaf, options);
    file.Write(content);
    return file.Commit();
}

}  // namespace platform
