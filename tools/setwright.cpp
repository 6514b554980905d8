// setwright: writes the scrambled settings resource into a built launcher.
//
//   setwright LAUNCHER [--news-address T] [--update-address T] [--shortcut-name T]
//                      [--skip-shortcut T] [--spare-flag T] [--game-path T]
//                      [--public-key PUB.pem] [--instagram-link T] [--facebook-link T]
//                      [--website-link T] [--account-link T] [--discord-link T]
//                      [--mirror URL]... [--batch-endpoint on|off] [--limit-rate RATE]
//   setwright LAUNCHER --show
//
// Fields not given keep their value (empty when there was none). The public
// key that the launcher checks the update list's signature with is a resource
// of its own beside the settings; --public-key '' removes it.
// An update address must end with "/": one without it is refused, and
// nothing is written. The link buttons' addresses are another resource of
// their own (LINKS); an empty link leaves the button the build's own.
// The mirrors (MIRRORS) and how the launcher fetches (TRANSFER) are two more:
// the --mirror options of one run replace the list, in their order ('' alone
// empties it); each must end with "/" like the update address.
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "manifest/signature.h"
#include "settings/rate.h"
#include "settings/settings.h"
#include "core/entry.h"
#include "platform/resources.h"
#include "tools/keys/ed25519_pem.h"

namespace {

using vorn::SettingsFields;

// Returns 2 besides printing, so that a caller can end main with `return Usage()`. Main does so
// for a missing argument, an unknown option and an option whose value is missing.
int Usage() {
    std::cerr << "usage: setwright LAUNCHER [--news-address T] [--update-address T] [--shortcut-name T]\n"
                 "                          [--skip-shortcut T] [--spare-flag T] [--game-path T]\n"
                 "                          [--public-key PUB.pem]   ('' removes the key)\n"
                 "                          [--instagram-link T] [--facebook-link T] [--website-link T]\n"
                 "                          [--account-link T] [--discord-link T]   (empty: the build's own link)\n"
                 "                          [--mirror URL]...   (in order; '' empties the list)\n"
                 "                          [--batch-endpoint on|off]   (off: a static host or CDN)\n"
                 "                          [--limit-rate RATE]   (e.g. 500K, 2M; 0 or '': no cap)\n"
                 "       setwright LAUNCHER --show\n";
    return 2;
}

// A launcher without the resource gives empty fields through value_or. A resource that cannot be
// read throws instead, and the catch turns that into a warning and the same empty fields, so that
// the run can go on and write new ones.
SettingsFields ReadExisting(const platform::ResourceArchive& archive) {
    try {
        return vorn::ReadSettingsFields(archive).value_or(SettingsFields{});
    } catch (const std::exception&) {
        std::cerr << "setwright: the existing settings resource is damaged; starting from empty fields\n";
        return {};
    }
}

// Both the reader and the writer of the key below use this one constant, so that they address the
// same archive entry.
const platform::ResourceKey kPublicKey{platform::ResourceType::RcData, std::string(vorn::ManifestKeyResourceName)};

// Encodes the stored raw key bytes as Base64 for --show. The text has no PEM header or footer
// lines, and it is empty when the launcher holds no key.
std::string PublicKeyText(const platform::ResourceArchive& archive) {
    const auto* entry = archive.Find(kPublicKey);
    if (!entry) return {};
    return vorn::keys::Base64({reinterpret_cast<const char*>(entry->data.data()), entry->data.size()});
}

// Stores the raw public key of `pemFile` in the archive; an empty name removes it.
void SetPublicKey(platform::ResourceArchive& archive, const std::string& pemFile) {
    if (pemFile.empty()) {
        archive.Remove(kPublicKey);
        return;
    }
    // The archive gets the bare key bytes, not the PEM text, which is why PublicKeyText can encode
    // the entry as it stands. This changes only the archive in memory; the launcher file gets it
    // with WriteInto at the end of main.
    const std::string raw = vorn::keys::LoadPublicKeyBytes(pemFile);
    const auto* bytes = reinterpret_cast<const std::byte*>(raw.data());
    archive.Put(kPublicKey, std::vector<std::byte>(bytes, bytes + raw.size()));
}

// Reads a resource of the launcher for the tool: a damaged one is reported and
// replaced by `fallback`, so that setwright can still repair the launcher.
template <typename Read, typename Value>
Value ReadOrStartOver(Read read, const platform::ResourceArchive& archive, Value fallback, const char* what) {
    try {
        // The fallback serves two cases: value_or covers a resource that is absent, without a
        // message, and the catch covers one that the reader rejects, with a warning.
        return read(archive).value_or(fallback);
    } catch (const std::exception&) {
        std::cerr << "setwright: the existing " << what << " resource is damaged; starting from the defaults\n";
        return fallback;
    }
}

// The message may promise that nothing was written because main calls this only from the option
// loop, which ends before the single write to the launcher. Returns 2, the same code as Usage, for
// the caller to pass on.
int Refuse(const std::string& problem) {
    std::cerr << "setwright: " << problem << "\nNothing was written.\n";
    return 2;
}

}  // namespace

// Works in three stages: read the launcher's resources, change them in memory as the options say,
// then write them back once. Returns 0 on success, 2 for a command line that is refused, and 1 for
// an exception that gets this far.
int main(int argc, char** argv) {
    // A launcher path without an option is not a valid run either. The check also guarantees that
    // argv[1] and argv[2] exist below.
    if (argc < 3) return Usage();
    const std::string launcher = argv[1];
    try {
        auto archive = platform::ResourceArchive::ReadFrom(launcher);
        SettingsFields fields = ReadExisting(archive);
        // Maps each option to a pointer to the member it sets, so one lookup both recognises the
        // option and picks the field. A new plain text field needs an entry here, a line in the
        // --show output and one in Usage.
        const std::map<std::string, std::u16string SettingsFields::*> options = {
            {"--news-address", &SettingsFields::newsAddress}, {"--update-address", &SettingsFields::updateAddress},
            {"--shortcut-name", &SettingsFields::shortcutName}, {"--skip-shortcut", &SettingsFields::skipShortcut},
            {"--spare-flag", &SettingsFields::spareFlag},     {"--game-path", &SettingsFields::gamePath}};

        // Stays without a value when the launcher has no links resource or a damaged one. The loop
        // creates an empty set when the first link option arrives.
        std::optional<vorn::LinkFields> links;
        try {
            links = vorn::ReadLinkFields(archive);
        } catch (const std::exception&) {
            std::cerr << "setwright: the existing links resource is damaged; starting from empty links\n";
        }
        const std::map<std::string, std::u16string vorn::LinkFields::*> linkOptions = {
            {"--instagram-link", &vorn::LinkFields::instagram}, {"--facebook-link", &vorn::LinkFields::facebook},
            {"--website-link", &vorn::LinkFields::website},     {"--account-link", &vorn::LinkFields::account},
            {"--discord-link", &vorn::LinkFields::discord}};
        // Mirrors and transfer settings are read before the options are parsed, because --show
        // prints them and a run that sets one transfer value has to keep the other.
        std::vector<std::u16string> mirrors =
            ReadOrStartOver(vorn::ReadMirrorFields, archive, std::vector<std::u16string>{}, "mirrors");
        vorn::TransferFields transfer =
            ReadOrStartOver(vorn::ReadTransferFields, archive, vorn::TransferFields{}, "transfer settings");
        // Recognised only as the sole argument after the launcher; next to other options it ends
        // in Usage. It returns before the write, so showing leaves the launcher untouched.
        if (argc == 3 && std::string(argv[2]) == "--show") {
            std::cout << "newsAddress=" << vorn::ToUtf8(fields.newsAddress) << "\n"
                      << "updateAddress=" << vorn::ToUtf8(fields.updateAddress) << "\n"
                      << "shortcutName=" << vorn::ToUtf8(fields.shortcutName) << "\n"
                      << "skipShortcut=" << vorn::ToUtf8(fields.skipShortcut) << "\n"
                      << "spareFlag=" << vorn::ToUtf8(fields.spareFlag) << "\n"
                      << "gamePath=" << vorn::ToUtf8(fields.gamePath) << "\n"
                      << "publicKey=" << PublicKeyText(archive) << "\n";
            const vorn::LinkFields shown = links.value_or(vorn::LinkFields{});
            std::cout << "instagramLink=" << vorn::ToUtf8(shown.instagram) << "\n"
                      << "facebookLink=" << vorn::ToUtf8(shown.facebook) << "\n"
                      << "websiteLink=" << vorn::ToUtf8(shown.website) << "\n"
                      << "accountLink=" << vorn::ToUtf8(shown.account) << "\n"
                      << "discordLink=" << vorn::ToUtf8(shown.discord) << "\n";
            for (const auto& mirror : mirrors) std::cout << "mirror=" << vorn::ToUtf8(mirror) << "\n";
            // A limit of 0 means no cap and prints as an empty value, which --limit-rate also
            // accepts with the same meaning.
            std::cout << "batchEndpoint=" << (transfer.batchEndpoint ? "on" : "off") << "\n"
                      << "limitRate="
                      << (transfer.limitBytesPerSecond ? vorn::FormatRate(transfer.limitBytesPerSecond) : "") << "\n";
            return 0;
        }
        // Each flag records whether its resource was touched. Without an option for it, that
        // resource is not put back into the archive and keeps its present bytes, even if it could
        // not be read above.
        bool linksGiven = false, mirrorsGiven = false, transferGiven = false;
        // Options come in pairs of name and value, hence the step of two. A last name without a
        // value fails every `i + 1 < argc` test and ends in Usage: with argc 5, the name at index
        // 4 would need index 5.
        for (int i = 2; i < argc; i += 2) {
            const std::string given = argv[i];
            if (given == "--mirror" && i + 1 < argc) {
                if (!mirrorsGiven) mirrors.clear();  // this run's list replaces the stored one
                mirrorsGiven = true;
                const std::u16string mirror = vorn::FromUtf8(argv[i + 1]);
                // The flag is already set here, so '' alone still writes an empty list. Among
                // other mirrors an empty value is just skipped.
                if (mirror.empty()) continue;
                if (const std::string problem = vorn::MirrorAddressProblem(mirror); !problem.empty())
                    return Refuse(problem + ". A mirror serves the same folder as the update address and must end "
                                            "with \"/\" as it does, for example --mirror " +
                                  argv[i + 1] + "/");
                mirrors.push_back(mirror);
                continue;
            }
            if (given == "--batch-endpoint" && i + 1 < argc) {
                const std::string value = argv[i + 1];
                if (value != "on" && value != "off")
                    return Refuse("--batch-endpoint takes on or off, not \"" + value + "\".");
                transfer.batchEndpoint = value == "on";
                transferGiven = true;
                continue;
            }
            if (given == "--limit-rate" && i + 1 < argc) {
                try {
                    // An empty value never reaches ParseRate; it means 0, no cap.
                    transfer.limitBytesPerSecond = *argv[i + 1] ? vorn::ParseRate(argv[i + 1]) : 0;
                } catch (const vorn::EngineError& e) {
                    // Caught here rather than by the outer handler, so that a bad rate counts as a
                    // refused command line with code 2 and not as a failure with code 1.
                    return Refuse(e.what());
                }
                transferGiven = true;
                continue;
            }
            if (std::string(argv[i]) == "--public-key" && i + 1 < argc) {
                // Takes effect on the archive at once, unlike the other options, whose values are
                // encoded after the loop. If a later option is refused, the changed archive is
                // dropped unwritten.
                SetPublicKey(archive, argv[i + 1]);
                continue;
            }
            if (auto link = linkOptions.find(argv[i]); link != linkOptions.end() && i + 1 < argc) {
                // Links not named in this run stay empty in a new set, or keep their stored text
                // in an existing one.
                if (!links) links.emplace();
                (*links).*(link->second) = vorn::FromUtf8(argv[i + 1]);
                linksGiven = true;
                continue;
            }
            auto option = options.find(argv[i]);
            if (option == options.end() || i + 1 >= argc) return Usage();
            fields.*(option->second) = vorn::FromUtf8(argv[i + 1]);
            // Comparing member pointers singles out the one field with a rule of its own. The
            // check runs only when the address is given in this run; a stored one is carried over
            // unchecked.
            if (option->second == &SettingsFields::updateAddress) {
                if (const std::string problem = vorn::UpdateAddressProblem(fields.updateAddress); !problem.empty()) {
                    std::cerr << "setwright: " << problem
                              << ". The launcher appends \"files.xml\" to it, so it must name a folder and end with "
                                 "\"/\", for example --update-address "
                              << (fields.updateAddress.empty() ? std::string("https://update.example.org/vorn/")
                                                               : vorn::ToUtf8(fields.updateAddress) + "/")
                              << "\nNothing was written.\n";
                    return 2;
                }
            }
        }
        // The settings are written in every run that gets here, even one that only sets a mirror.
        // Scrambling works in place on the encoded bytes, so it has to follow the encoding and
        // come before the move into the archive.
        std::vector<std::byte> data = vorn::EncodeSettingsFields(fields);
        vorn::ScrambleSettings(data);
        archive.Put({platform::ResourceType::RcData, vorn::SettingsResourceId}, std::move(data));
        // Links has a value whenever this flag is set, since the loop creates it before setting
        // the flag.
        if (linksGiven)
            archive.Put({platform::ResourceType::RcData, std::string(vorn::LinksResourceName)},
                        vorn::EncodeLinkFields(*links));
        if (mirrorsGiven)
            archive.Put({platform::ResourceType::RcData, std::string(vorn::MirrorsResourceName)},
                        vorn::EncodeMirrorFields(mirrors));
        if (transferGiven)
            archive.Put({platform::ResourceType::RcData, std::string(vorn::TransferResourceName)},
                        vorn::EncodeTransferFields(transfer));
        // The only step that changes the launcher file. Keep every check that can refuse the run
        // above it, or the messages that nothing was written become untrue.
        archive.WriteInto(launcher);
    } catch (const std::exception& e) {
        std::cerr << "setwright: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
