#pragma once
// The launcher that players get must carry its settings: a launcher without
// them, published as the self entry, would replace every player's launcher
// with one that cannot reach any server, and no later publish could reach
// them again.
#include <filesystem>
#include <string>

namespace vorn::publish {

// Why the launcher file cannot be published (no settings resource, a damaged
// one, or an update address that the launcher refuses), including how to
// configure it; empty when it can be published.
std::string UnconfiguredLauncherReason(const std::filesystem::path& launcher);

}  // namespace vorn::publish
