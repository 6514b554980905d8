#pragma once
// The addresses the link buttons open.
#include <string>
#include <string_view>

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

// Whether `address` may go to the player's browser: a web address (http or
// https, with a host) and nothing else, so that neither a news page nor a
// skin's link makes the desktop open local files, shares, scripts or the
// handlers of other schemes. Every link the launcher opens passes here.
bool IsBrowserLink(std::string_view address);

}  // namespace vorn
