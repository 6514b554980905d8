#pragma once
// Replacing a file whole, so that a reader (or the next start after a crash)
// sees either the old content or the new one, never a mixture: the new
// content goes to a temporary file of our own beside the target, which is
// renamed over it once complete. A symbolic link at the target is replaced
// itself; its target is never written.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

struct ReplaceOptions {
    // Permission bits the file gets exactly; without them it is created as
    // 0644 under the process's umask. (The system's permission bits, as
    // octal digits; a system without them ignores them.)
    std::optional<unsigned> mode;
    // Flush the content to the disk before the rename.
    bool sync = false;
};

class AtomicFile {
public:
    // Creates the temporary file "<target>.tmp-<unique>" beside `target`.
    // On failure IsOpen() is false and Error() holds the errno.
    explicit AtomicFile(std::filesystem::path target, ReplaceOptions options = {});
    // The same for the file named `leaf` in the open `folder`: nothing on the
    // way to the folder is looked up again, so a link put into that path
    // meanwhile leads nowhere.
    AtomicFile(const Folder& folder, std::string leaf, ReplaceOptions options = {});
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    // errno of the first failure (0: none so far).
    int Error() const { return error_; }
    // The temporary file's name (after a failed creation: the name tried
    // last), beside the target.
    const std::filesystem::path& TemporaryPath() const { return temp_; }

    // Appends bytes; false (Error() set) after a failure, here or earlier.
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }

    // Flushes what was written so far to the disk; false (Error() set) on failure.
    bool Sync();

    // Closes the file (flushing it first when asked) and renames it over the
    // target. Returns 0, or the errno of the first failure, in which case the
    // target is left as it was and the temporary file is gone.
    int Commit();

private:
    void Create();
    void Discard();

    UniqueFd folder_;
    std::string leaf_;
    std::string tempLeaf_;
    std::filesystem::path temp_;
    ReplaceOptions options_;
    UniqueFd file_;
    int error_ = 0;
};

// The whole content of `target` replaced by `content`. Returns 0 or the errno.
int ReplaceFile(const std::filesystem::path& target, std::string_view content, const ReplaceOptions& options = {});
// The same for `leaf` in the open `folder`.
int ReplaceFile(const Folder& folder, const std::string& leaf, std::string_view content,
                const ReplaceOptions& options = {});

}  // namespace platform
