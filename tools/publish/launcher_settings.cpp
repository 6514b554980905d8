/*
 * Decides whether a launcher file may go out by reading the settings embedded in it and testing
 * their update address. Unreadable, absent and unusable settings are told apart in that order; the
 * first case that applies gives the reason, followed by the setup command.
 */
#include "tools/publish/launcher_settings.h"

#include <optional>

#include "settings/settings.h"
#include "platform/resources.h"

namespace vorn::publish {

std::string UnconfiguredLauncherReason(const std::filesystem::path& launcher) {
    const std::string name = launcher.string();
    const std::string howTo = "; configure it first: setwright " + name +
                              " --update-address https://update.example.org/vorn/ (ending with \"/\") "
                              "[--news-address ADDRESS] [--game-path PATH] [--shortcut-name NAME]";
    std::optional<SettingsFields> fields;
    try {
        fields = ReadSettingsFields(platform::ResourceArchive::ReadFrom(launcher));
    } catch (const std::exception&) {
        // A failed read becomes a reason like the others, so the caller handles one kind of
        // answer.
        return "its settings resource is damaged" + howTo;
    }
    if (!fields) return "it carries no settings (every player's launcher would stop at \"No settings\")" + howTo;
    if (const std::string problem = UpdateAddressProblem(fields->updateAddress); !problem.empty())
        return problem + " (every player's launcher would stop at start)" + howTo;
    return {};
}

}  // namespace vorn::publish
