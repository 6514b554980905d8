#include "settings/settings.h"

#include <algorithm>
#include <cstring>

#include "core/entry.h"
#include "platform/files.h"
#include "platform/folder_claim.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/system_error.h"
#include "settings/rate.h"

namespace vorn {
namespace {

// The scramble table is a fixed pseudo-random sequence (xorshift32 from a
// fixed seed); the settings tool links the same definition.
constexpr std::array<std::uint8_t, 512> MakeScrambleTable() {
    std::array<std::uint8_t, 512> table{};
    // The seed must not be zero, since xorshift would then yield only zeros. Changing the seed, a
    // shift or the byte taken makes existing resources unreadable.
    std::uint32_t x = 0x564f524eu;  // "VORN"
    for (auto& b : table) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return table;
}

[[noreturn]] void NoSettings() {
    throw Failure(FailureReach::Build,
                  Message{"No settings. Please use Setwright.exe", "Error", platform::Icon::Error});
}

// Writes the count of UTF-16 units, then the units, all low byte first whatever the machine's
// order: "AB" becomes 02 00 41 00 42 00.
void AppendField(std::vector<std::byte>& out, const std::u16string& text) {
    if (text.size() > 0xffff) throw EngineError("A settings field holds at most 65535 characters");
    const auto n = static_cast<std::uint16_t>(text.size());
    out.push_back(std::byte(n & 0xff));
    out.push_back(std::byte(n >> 8));
    for (char16_t unit : text) {
        out.push_back(std::byte(unit & 0xff));
        out.push_back(std::byte(unit >> 8));
    }
}

}  // namespace

const std::array<std::uint8_t, 512> SettingsScrambleTable = MakeScrambleTable();

Settings CurrentSettings;

// XOR undoes itself, so the same call scrambles and restores. The table index starts at 0 on every
// call, so a block has to be passed whole, not field by field.
void ScrambleSettings(std::span<std::byte> data) {
    for (std::size_t i = 0; i < data.size(); ++i) data[i] ^= std::byte(SettingsScrambleTable[i % 512]);
}

// Advances the caller's cursor past the field, so successive calls walk through a block. Both
// checks compare the bytes left before reading: a count of 3 needs 6 more bytes, and a shorter
// rest throws. A count of 0 gives an empty string.
std::u16string ReadField(const std::byte*& cursor, const std::byte* end) {
    if (end - cursor < 2) throw EngineError("Settings field runs past the resource");
    const auto n = static_cast<std::size_t>(std::to_integer<unsigned>(cursor[0]) |
                                            (std::to_integer<unsigned>(cursor[1]) << 8));
    cursor += 2;
    if (static_cast<std::size_t>(end - cursor) < 2 * n) throw EngineError("Settings field runs past the resource");
    std::u16string text(n, u'\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char16_t>(std::to_integer<unsigned>(cursor[2 * i]) |
                                        (std::to_integer<unsigned>(cursor[2 * i + 1]) << 8));
    cursor += 2 * n;
    return text;
}

// Unlike the other encoders here, this leaves the fields plain; they have to go through
// ScrambleSettings before being stored, because ReadSettingsFields and the Settings constructor
// both unscramble.
std::vector<std::byte> EncodeSettingsFields(const SettingsFields& f) {
    std::vector<std::byte> out;
    for (const auto* text : {&f.newsAddress, &f.updateAddress, &f.shortcutName, &f.skipShortcut, &f.spareFlag,
                             &f.gamePath})
        AppendField(out, *text);
    return out;
}

// Takes bytes already unscrambled. The order of the reads is the format, and bytes after the sixth
// field are ignored.
SettingsFields DecodeSettingsFields(std::span<const std::byte> plain) {
    const std::byte* cursor = plain.data();
    const std::byte* end = plain.data() + plain.size();
    SettingsFields f;
    f.newsAddress = ReadField(cursor, end);
    f.updateAddress = ReadField(cursor, end);
    f.shortcutName = ReadField(cursor, end);
    f.skipShortcut = ReadField(cursor, end);
    f.spareFlag = ReadField(cursor, end);
    f.gamePath = ReadField(cursor, end);
    return f;
}

std::optional<SettingsFields> ReadSettingsFields(const platform::ResourceArchive& archive) {
    const auto* entry = archive.Find(platform::ResourceType::RcData, SettingsResourceId);
    if (!entry) return std::nullopt;
    std::vector<std::byte> plain = entry->data;
    ScrambleSettings(plain);
    return DecodeSettingsFields(plain);
}

std::vector<std::byte> EncodeLinkFields(const LinkFields& l) {
    std::vector<std::byte> out;
    for (const auto* text : {&l.instagram, &l.facebook, &l.website, &l.account, &l.discord}) AppendField(out, *text);
    ScrambleSettings(out);
    return out;
}

std::optional<LinkFields> ReadLinkFields(const platform::ResourceArchive& archive) {
    const auto* entry = archive.Find(platform::ResourceType::RcData, std::string(LinksResourceName));
    if (!entry) return std::nullopt;
    std::vector<std::byte> plain = entry->data;
    ScrambleSettings(plain);
    const std::byte* cursor = plain.data();
    const std::byte* end = plain.data() + plain.size();
    LinkFields l;
    for (auto* text : {&l.instagram, &l.facebook, &l.website, &l.account, &l.discord}) *text = ReadField(cursor, end);
    return l;
}

std::vector<std::byte> EncodeMirrorFields(const std::vector<std::u16string>& mirrors) {
    std::vector<std::byte> out;
    for (const auto& mirror : mirrors) AppendField(out, mirror);
    ScrambleSettings(out);
    return out;
}

// No count is stored: fields are read until the block ends exactly. An empty block gives an empty
// list, and a single leftover byte makes ReadField throw.
std::optional<std::vector<std::u16string>> ReadMirrorFields(const platform::ResourceArchive& archive) {
    const auto* entry = archive.Find(platform::ResourceType::RcData, std::string(MirrorsResourceName));
    if (!entry) return std::nullopt;
    std::vector<std::byte> plain = entry->data;
    ScrambleSettings(plain);
    const std::byte* cursor = plain.data();
    const std::byte* end = plain.data() + plain.size();
    std::vector<std::u16string> mirrors;
    while (cursor != end) mirrors.push_back(ReadField(cursor, end));
    return mirrors;
}

std::vector<std::byte> EncodeTransferFields(const TransferFields& transfer) {
    std::vector<std::byte> out;
    AppendField(out, transfer.batchEndpoint ? u"1" : u"0");
    // The reader takes no more digits than this: a larger cap would make the
    // whole resource, the batch switch too, read as damaged.
    if (transfer.limitBytesPerSecond > LargestRate)
        throw EngineError("A bandwidth cap above " + std::to_string(LargestRate) + " bytes per second cannot be stored");
    const std::string cap = std::to_string(std::max<std::int64_t>(transfer.limitBytesPerSecond, 0));
    AppendField(out, std::u16string(cap.begin(), cap.end()));
    ScrambleSettings(out);
    return out;
}

std::optional<TransferFields> ReadTransferFields(const platform::ResourceArchive& archive) {
    const auto* entry = archive.Find(platform::ResourceType::RcData, std::string(TransferResourceName));
    if (!entry) return std::nullopt;
    std::vector<std::byte> plain = entry->data;
    ScrambleSettings(plain);
    const std::byte* cursor = plain.data();
    const std::byte* end = plain.data() + plain.size();
    TransferFields transfer;
    const std::u16string batch = ReadField(cursor, end);
    if (batch != u"1" && batch != u"0") throw EngineError("The transfer settings' batch switch is damaged");
    transfer.batchEndpoint = batch == u"1";
    const std::u16string cap = ReadField(cursor, end);
    // Eighteen digits reach at most 10^18 - 1, below 2^63 - 1 (about 9.22 * 10^18), so the sum
    // below cannot overflow.
    if (cap.empty() || cap.size() > 18) throw EngineError("The transfer settings' bandwidth cap is damaged");
    for (char16_t digit : cap) {
        if (digit < u'0' || digit > u'9') throw EngineError("The transfer settings' bandwidth cap is damaged");
        transfer.limitBytesPerSecond = transfer.limitBytesPerSecond * 10 + (digit - u'0');
    }
    return transfer;
}

// An empty result means no problem was found. The empty check comes first because back() needs at
// least one character.
std::string UpdateAddressProblem(const std::u16string& address) {
    if (address.empty()) return "the update address is empty";
    if (address.back() != u'/') return "the update address \"" + ToUtf8(address) + "\" does not end with \"/\"";
    return {};
}

std::string MirrorAddressProblem(const std::u16string& address) {
    if (address.empty()) return "a mirror address is empty";
    if (address.back() != u'/') return "the mirror address \"" + ToUtf8(address) + "\" does not end with \"/\"";
    return {};
}

Settings::Settings(std::int32_t resourceId, double initialStamp) : updateStamp(initialStamp) {
    auto resource = platform::FindRcData(resourceId);
    if (!resource) NoSettings();
    std::vector<std::byte> plain(resource->begin(), resource->end());
    ScrambleSettings(plain);
    SettingsFields f;
    try {
        f = DecodeSettingsFields(plain);
    } catch (const EngineError&) {
        NoSettings();  // a damaged resource is refused like a missing one
    }
    newsAddress = f.newsAddress;
    updateAddress = f.updateAddress;
    shortcutName = f.shortcutName;
    // Only "0" turns a flag off; other text, even an empty field, turns it on.
    skipShortcut = f.skipShortcut != u"0";
    spareFlag = f.spareFlag != u"0";
    gamePath = f.gamePath;
}

namespace {

// The folder part of the game program's path, with its separator ("bin/" for "bin/game").
std::string GameFolderPart(const std::u16string& gamePath) {
    std::string folderPart = ToUtf8(gamePath);
    const auto cut = folderPart.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : folderPart.substr(0, cut + 1);
}

}  // namespace

std::filesystem::path StampFilePath(const std::u16string& gamePath) {
    return platform::NativePath(platform::ExecutableFolder() + StampFileInGameFolder(gamePath));
}

std::string StampFileInGameFolder(const std::u16string& gamePath) { return GameFolderPart(gamePath) + "data.dat"; }

platform::Folder OpenStampFolder(const std::u16string& gamePath, int& error) {
    // ".." parts at the start climb above the launcher's folder; the rest is walked beneath.
    std::string above = platform::ExecutableFolder();
    std::vector<std::string> beneath;
    const std::string folderPart = GameFolderPart(gamePath);
    std::string_view rest = folderPart;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find_first_of("/\\"), rest.size());
        const std::string part(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (part.empty() || part == ".") continue;
        if (part != "..")
            beneath.push_back(part);
        else if (beneath.empty())
            above += "../";
        else
            beneath.pop_back();
    }
    const platform::Folder start = platform::Folder::At(platform::NativePath(above));
    if (!start.IsOpen()) {
        error = platform::SystemError::Last().Code();
        return {};
    }
    std::string walk;
    for (const auto& part : beneath) walk += part + "/";
    return start.Descend(walk, true, error);
}

namespace {

// The mirrors and the transfer settings. A damaged resource leaves the
// defaults, as damaged links do: the update address alone still serves.
void ReadFetchChoices(const platform::ResourceArchive& archive, Settings& settings) {
    try {
        settings.mirrors = ReadMirrorFields(archive).value_or(std::vector<std::u16string>{});
    } catch (const EngineError&) {
        settings.mirrors.clear();
    }
    TransferFields transfer;
    try {
        // The assignment happens only after both fields have parsed, so a damaged cap also
        // discards a batch switch that was read correctly.
        transfer = ReadTransferFields(archive).value_or(TransferFields{});
    } catch (const EngineError&) {
    }
    settings.batchEndpoint = transfer.batchEndpoint;
    settings.limitBytesPerSecond = transfer.limitBytesPerSecond;
}

}  // namespace

void EnterGameFolder() {
    const int error = platform::EnterLauncherFolder();
    if (error == 0) return;
    const auto folder = platform::process().ExePath().parent_path().u8string();
    throw Failure(FailureReach::Build,
                  Message{"The launcher cannot work in its own folder, so nothing was changed.\n" +
                              std::string(folder.begin(), folder.end()) + ": " + platform::SystemError(error).Text(),
                          "Error", platform::Icon::Error});
}

bool ClaimGameFolder() {
    int error = 0;
    // Where the system cannot tell (a file system without locks), the launcher goes on as before.
    return platform::ClaimWorkingFolder(error) != platform::ClaimOutcome::HeldElsewhere;
}

Message AlreadyRunningMessage() {
    const auto folder = platform::WorkingFolderPath().u8string();
    return {"The launcher is already running in this game folder; close it before you start it again.\n" +
                std::string(folder.begin(), folder.end()),
            "Already running", platform::Icon::Information};
}

namespace {

// The update stamp is there but cannot be read (a folder at its name, a file
// another program holds): without it the launcher cannot tell what to check.
Failure UnreadableStamp(const std::filesystem::path& stampFile, int error) {
    const auto path = stampFile.u8string();
    return Failure(FailureReach::Build,
                   Message{"The launcher cannot read its record of the last update, so it cannot check the game. If "
                           "a folder has that name, remove it; if another program has the file open, close that "
                           "program.\n" +
                               std::string(path.begin(), path.end()) + ": " + platform::SystemError(error).Text() +
                               " (error " + std::to_string(error) + ")",
                           "Error", platform::Icon::Error});
}

}  // namespace

void LoadSettings() {
    // Whatever else goes wrong stops the launcher too, without a word.
    const Failure silent(FailureReach::Build);
    try {
        Settings loaded(SettingsResourceId, 0.0);
        ReadFetchChoices(platform::ExecutableResources(), loaded);
        CurrentSettings = loaded;
        const auto stampFile = StampFilePath(CurrentSettings.gamePath);
        if (!platform::Exists(stampFile)) return;
        int error = 0;
        platform::UniqueFd fd = platform::OpenRegularForReading(stampFile, error);
        if (!fd) throw UnreadableStamp(stampFile, error);
        unsigned char bytes[8] = {};
        std::size_t got = 0;
        while (got < sizeof bytes) {
            long n = platform::ReadSome(fd.Get(), bytes + got, sizeof bytes - got);
            if (n < 0) throw UnreadableStamp(stampFile, platform::SystemError::Last().Code());
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
        std::memcpy(&CurrentSettings.updateStamp, &bits, sizeof bits);
    } catch (const Failure& failure) {
        if (failure.Reach() == FailureReach::Build) throw;
        throw silent;
    } catch (...) {
        throw silent;
    }
}

}  // namespace vorn
