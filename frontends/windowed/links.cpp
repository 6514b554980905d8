/*
 * Starts from the addresses compiled in and lays the ones stored in the executable over them,
 * field by field.
 */
#include "frontends/windowed/links.h"

#include <optional>

#include "settings/settings.h"
#include "core/entry.h"
#include "platform/resources.h"

#ifndef VORN_INSTAGRAM_LINK
// Each default is guarded, so a build can define its own value on the compiler's command line.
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
    // Filled by position: the order must match the members of LinkSettings, or buttons would open
    // each other's pages.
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
        // An empty stored link means "not given", so it cannot be used to switch a compiled one
        // off.
        if (!given.empty()) link = ToUtf8(given);
    };
    take(links.instagramLink, own->instagram);
    take(links.facebookLink, own->facebook);
    take(links.websiteLink, own->website);
    take(links.accountLink, own->account);
    take(links.discordLink, own->discord);
    return links;
}

}  // namespace vorn
