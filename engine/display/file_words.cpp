/*
 * Builds the message box for a failed step on a game file and leaves showing it to the caller. The
 * step picks the advice, caption and icon; the error code supplies the last line.
 */
#include "engine/display/file_words.h"

#include "engine/display/captions.h"
#include "platform/system_error.h"

namespace vorn {

Message FileFailure(FileStep step, const std::string& path, int error) {
    const std::string detail = "\n" + platform::SystemError(error).Text() + " (error " + std::to_string(error) + ")";
    switch (step) {
        // The entry keeps its size after a failed read, so it stays on the fetch list; hence a
        // warning, not an error.
        case FileStep::Read:
            return {"The launcher could not read \"" + path + "\", so it downloads it again." + detail,
                    "Cannot read a file", platform::Icon::Warning};
        case FileStep::Write:
            return {"\"" + path +
                        "\" could not be written in the game folder. If the game or another program has it open, "
                        "close that program and try again." +
                        detail,
                    DownloadErrorCaption, platform::Icon::Error};
        case FileStep::MakeFolder:
            return {platform::SystemError(error).IsInTheWay()
                        ? "The folder \"" + path +
                              "\" could not be made: a file of that name is in the way. Move it away and "
                              "try again." +
                              detail
                        : "The folder \"" + path + "\" could not be made in the game folder." + detail,
                    DownloadErrorCaption, platform::Icon::Error};
    }
    // Reached only by a value outside the enumerators; the box then still names the path and the
    // error.
    return {path + detail, DownloadErrorCaption, platform::Icon::Error};
}

}  // namespace vorn
