// vorn-publish: turns a game folder into an update server folder for the
// launcher (files.xml, one bzip2 object per file, download.php).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/publish/options.h"
#include "tools/publish/publish_error.h"
#include "tools/publish/publisher.h"
#include "vorn_download_php.h"  // generated: kDownloadPhp, the server script

// Runs the publisher as a command: the arguments become options, the options drive one publish,
// and the summary is printed. Warnings and errors go to stderr while the closing line goes to
// stdout, so a caller can separate them. The exit code is 0 for success or help, 2 for a usage
// error and 1 for other standard exceptions.
int main(int argc, char** argv) {
    using namespace vorn::publish;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for before parsing, so it is printed even when another argument is invalid.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    try {
        const PublishOptions options = ParsePublishArguments(args);
        // Seconds since the clock's epoch, with the fraction kept.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const PublishSummary summary = Publish(options, kDownloadPhp, now);
        for (const std::string& warning : summary.warnings) std::fprintf(stderr, "vorn-publish: warning: %s\n", warning.c_str());
        std::printf("vorn-publish: %zu files in %s (%zu compressed, %zu unchanged, %zu objects removed, %zu patches)\n",
                    summary.files, options.outDir.c_str(), summary.compressed, summary.kept, summary.removed,
                    summary.patches);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vorn-publish: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorn-publish: %s\n", e.what());
        return 1;
    }
}
