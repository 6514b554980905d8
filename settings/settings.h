#pragma once
// The launcher's settings: a scrambled resource inside its executable that
// the settings tool (setwright) writes into each build, and the update stamp
// data.dat beside the game program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/failure.h"

namespace platform {
class Folder;
class ResourceArchive;
}

namespace vorn {

constexpr std::int32_t SettingsResourceId = 64832;

struct Settings {
    std::u16string newsAddress;
    std::u16string updateAddress;
    std::u16string shortcutName;
    std::u16string gamePath;
    bool skipShortcut = false;
    bool spareFlag = false;
    double updateStamp = 0.0;
    // Beyond the six fields, each from a resource of its own (below);
    // defaults when the build carries none.
    std::vector<std::u16string> mirrors;
    bool batchEndpoint = true;
    std::int64_t limitBytesPerSecond = 0;  // the operator's cap; 0: none

    Settings() = default;
    // Reads resource `resourceId` of the running executable. Shows "No
    // settings. Please use Setwright.exe" and throws when it is missing or
    // when its fields run past its data.
    Settings(std::int32_t resourceId, double initialStamp);
};

// The process's settings, filled once by LoadSettings.
extern Settings CurrentSettings;

// Reads one field (16-bit little-endian count, then that many UTF-16LE units)
// at `cursor` and moves the cursor past it. Throws EngineError when the field
// runs past `end`; nothing beyond `end` is read.
std::u16string ReadField(const std::byte*& cursor, const std::byte* end);

// Makes the launcher's own folder the game folder that the process works in,
// whatever folder it was started from. Throws a Failure that reaches the
// build, with a box that names the folder, when the launcher cannot work
// there; nothing has been changed then.
void EnterGameFolder();

// Claims the game folder for this launcher (platform/folder_claim.h): false
// when another launcher runs there, which this one must leave alone.
bool ClaimGameFolder();

// What a second start in a game folder tells the player.
Message AlreadyRunningMessage();

// Fills CurrentSettings from the resource and the stamp file. Any failure is
// a build that cannot run (FailureReach::Build); a missing or damaged
// resource has the box "No settings. Please use Setwright.exe", an update
// stamp that cannot be read (a folder, a file another program holds) one that
// says so.
void LoadSettings();

// The 512-byte table that the settings resource is XORed with; the settings
// tool uses the same table.
extern const std::array<std::uint8_t, 512> SettingsScrambleTable;

// XORs `data` with the table (its own inverse).
void ScrambleSettings(std::span<std::byte> data);

// The plain resource data for `s`'s six fields (flags as their texts).
struct SettingsFields {
    std::u16string newsAddress, updateAddress, shortcutName, skipShortcut, spareFlag, gamePath;
};
std::vector<std::byte> EncodeSettingsFields(const SettingsFields& fields);
SettingsFields DecodeSettingsFields(std::span<const std::byte> plain);  // throws on overrun

// The settings fields of the launcher file whose resources `archive` holds;
// none when it carries no settings resource. Throws EngineError when the
// resource is damaged.
std::optional<SettingsFields> ReadSettingsFields(const platform::ResourceArchive& archive);

// The addresses of the five link buttons that setwright may give a build: a
// resource of its own beside the settings, in the settings' format (five
// length-prefixed UTF-16 fields, scrambled with the same table). An empty
// field leaves that button the build's own link.
inline constexpr const char* LinksResourceName = "LINKS";
struct LinkFields {
    std::u16string instagram, facebook, website, account, discord;
};
std::vector<std::byte> EncodeLinkFields(const LinkFields& links);  // scrambled, ready to store
// None when the archive has no links resource; throws EngineError when it is damaged.
std::optional<LinkFields> ReadLinkFields(const platform::ResourceArchive& archive);

// Other addresses that serve the same update folder, in the order they are
// tried after the update address: a resource of its own, one settings field
// per address until the data ends (none: an empty resource), scrambled with
// the same table.
inline constexpr const char* MirrorsResourceName = "MIRRORS";
std::vector<std::byte> EncodeMirrorFields(const std::vector<std::u16string>& mirrors);  // scrambled
// None when the archive has no mirrors resource; throws EngineError when it is damaged.
std::optional<std::vector<std::u16string>> ReadMirrorFields(const platform::ResourceArchive& archive);

// How the launcher fetches, a resource of its own in the settings' format:
// the batch endpoint switch ("1" or "0"), then the operator's bandwidth cap in
// bytes per second as decimal digits ("0": none). A newer build may append
// fields; they are skipped here.
inline constexpr const char* TransferResourceName = "TRANSFER";
struct TransferFields {
    // Off: the update folder is on a static host or CDN without the batch
    // script, and small objects come by plain GETs too.
    bool batchEndpoint = true;
    std::int64_t limitBytesPerSecond = 0;
};
std::vector<std::byte> EncodeTransferFields(const TransferFields& transfer);  // scrambled
// None when the archive has no transfer resource; throws EngineError when it
// is damaged (a field runs past the data, a switch that is not "1" or "0", a
// cap that is not a decimal number).
std::optional<TransferFields> ReadTransferFields(const platform::ResourceArchive& archive);

// Why `address` cannot serve as the update address (the launcher appends
// "files.xml" and the objects' paths to it), or empty when it can.
std::string UpdateAddressProblem(const std::u16string& address);
// The same for a mirror, which stands in for the update address.
std::string MirrorAddressProblem(const std::u16string& address);

// launcher folder + folder part of gamePath ("/" or "\\" separated) + "data.dat".
std::filesystem::path StampFilePath(const std::u16string& gamePath);
// The same relative to the game folder (the launcher's folder), as the update list names files.
std::string StampFileInGameFolder(const std::u16string& gamePath);

// The folder of data.dat (the game program's folder), made when missing.
// Beneath the launcher's folder it is walked without following a link, as
// game files are, so that a link there cannot lead the launcher's own files
// elsewhere; `..` parts at the start of gamePath name folders above, which
// the operator chose. On failure the result is closed and `error` holds the
// errno (ELOOP, EEXIST: a link or a file where a folder should be).
platform::Folder OpenStampFolder(const std::u16string& gamePath, int& error);

}  // namespace vorn
