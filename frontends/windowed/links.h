#pragma once
// The addresses the link buttons open.
#include <string>

namespace vorn {

// The build's link addresses: fixed at build time, each replaced by a
// non-empty link that setwright stored in the launcher. An empty one opens
// nothing.
struct LinkSettings {
    std::string instagramLink;
    std::string facebookLink;
    std::string websiteLink;
    std::string accountLink;
    std::string discordLink;
};
LinkSettings BuildLinks();

}  // namespace vorn
