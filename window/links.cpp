#include "window/links.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "settings/settings.h"
#include "core/entry.h"
#include "platform/resources.h"

#ifndef VORN_INSTAGRAM_LINK
#define VORN_INSTAGRAM_LINK "https://instagram.example.com/vorn"
#endif
#ifndef VORN_FACEBOOK_LINK
#define VORN_FACEBOOK_LINK "https://facebook.example.com/vorn"
#endif
#ifndef VORN_WEBSITE_LINK
#define VORN_WEBSITE_LINK "https://vorn.example.com/"
#endif
#ifndef VORN_ACCOUNT_LINK
#define VORN_ACCOUNT_LINK ""
#endif
#ifndef VORN_DISCORD_LINK
#define VORN_DISCORD_LINK "https://discord.example.com/invite/vorn"
#endif

namespace vorn {

LinkSettings BuildLinks() {
    LinkSettings links{VORN_INSTAGRAM_LINK, VORN_FACEBOOK_LINK, VORN_WEBSITE_LINK, VORN_ACCOUNT_LINK,
                       VORN_DISCORD_LINK};
    std::optional<LinkFields> own;
    try {
        own = ReadLinkFields(platform::ExecutableResources());
    } catch (const EngineError&) {
        return links;  // a damaged links resource leaves the build's links
    }
    if (!own) return links;
    auto take = [](std::string& link, const std::u16string& given) {
        if (!given.empty()) link = ToUtf8(given);
    };
    take(links.instagramLink, own->instagram);
    take(links.facebookLink, own->facebook);
    take(links.websiteLink, own->website);
    take(links.accountLink, own->account);
    take(links.discordLink, own->discord);
    return links;
}

bool IsBrowserLink(std::string_view address) {
    // Control characters and spaces have no place in an address; the
    // desktop's opener might read them otherwise than we do.
    if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return false;
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(address.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    const std::size_t hostEnd = rest.find_first_of("/?#", 2);
    return (hostEnd == std::string_view::npos ? rest.size() : hostEnd) > 2;
}

}  // namespace vorn
