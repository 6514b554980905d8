// The settings resource, the stamp file, and the settings tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <openssl/evp.h>
#include <sys/wait.h>
#endif

#include "manifest/signature.h"
#include "settings/settings.h"
#include "settings/texts.h"
#include "core/entry.h"
#include "platform/resources.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

// Checks how the launcher's settings, links, mirrors, transfer choices and public key are stored
// as resources in its executable and read back. Field texts are encoded, put into a
// ResourceArchive and read either by LoadSettings into the global CurrentSettings or by a reader
// handed the archive directly. Golden files pin the stored bytes in both directions, so encoder
// and reader cannot drift together. On systems other than Windows the setwright tool is run on
// copies of /bin/true, and its work is checked through --show, the archive and running the copy.
// The executable's resources and CurrentSettings are shared by the whole process, so tests install
// what they need before loading.
std::vector<std::byte> Scrambled(const SettingsFields& f) {
    auto data = EncodeSettingsFields(f);
    ScrambleSettings(data);
    return data;
}

class SettingsResource : public ::testing::Test {
protected:
    PassRig rig;  // dialogs and process ports; the executable lives in rig.dir
    // Replaces the whole archive with one that holds the settings alone, so mirrors and transfer
    // choices are absent after it and a load uses their defaults.
    void Install(std::vector<std::byte> data) {
        platform::ResourceArchive archive;
        archive.Put({platform::ResourceType::RcData, SettingsResourceId}, std::move(data));
        platform::SetExecutableResources(std::move(archive));
    }
    // The installed archive outlives the fixture, since it belongs to the process; without this
    // reset a later test would start with these settings.
    void TearDown() override { platform::SetExecutableResources({}); }
};

// The six texts are positional: news address, update address, shortcut name, skip-shortcut flag,
// spare flag, game path. The two flags differ here, so reading them in the wrong order would show.
TEST_F(SettingsResource, FieldsAndFlagsAreRead) {
    Install(Scrambled({u"http://news/", u"http://upd/", u"VORN", u"1", u"0", u"bin\\game"}));
    ASSERT_NO_THROW(LoadSettings());
    EXPECT_EQ(CurrentSettings.newsAddress, u"http://news/");
    EXPECT_EQ(CurrentSettings.updateAddress, u"http://upd/");
    EXPECT_EQ(CurrentSettings.shortcutName, u"VORN");
    EXPECT_TRUE(CurrentSettings.skipShortcut);
    EXPECT_FALSE(CurrentSettings.spareFlag);
    EXPECT_EQ(CurrentSettings.gamePath, u"bin\\game");
    // Nothing wrote bin/data.dat in this test, and an absent stamp file counts as 0.0.
    EXPECT_EQ(CurrentSettings.updateStamp, 0.0);
}

// The stored flag is compared with the exact text "0" and not parsed as a number, so "00", " 0"
// and even an empty field mean true.
TEST_F(SettingsResource, FlagsAreTrueUnlessExactlyZero) {
    for (auto [text, expected] : std::vector<std::pair<std::u16string, bool>>{
             {u"0", false}, {u"1", true}, {u"00", true}, {u" 0", true}, {u"", true}}) {
        Install(Scrambled({u"", u"", u"", text, text, u""}));
        // Builds a local object from the resource, so the check does not depend on what an earlier
        // load left in CurrentSettings.
        Settings s(SettingsResourceId, 0.0);
        EXPECT_EQ(s.skipShortcut, expected);
        EXPECT_EQ(s.spareFlag, expected);
    }
}

TEST_F(SettingsResource, ExtraBytesAfterTheSixthFieldChangeNothing) {
    auto plain = EncodeSettingsFields({u"n", u"u/", u"s", u"0", u"0", u"g"});
    // The extra bytes go in before scrambling, so they are scrambled in one run with the fields,
    // and the reader has to stop by itself after the sixth.
    plain.insert(plain.end(), 37, std::byte{0x5a});
    ScrambleSettings(plain);
    Install(plain);
    Settings s(SettingsResourceId, 0.0);
    EXPECT_EQ(s.gamePath, u"g");
}

TEST_F(SettingsResource, MissingOrOverrunningResourceIsABuildThatCannotRun) {
    auto plain = EncodeSettingsFields({u"n", u"u/", u"s", u"0", u"0", u"game"});
    // "game" takes a two-byte count and four two-byte characters. Cutting 3 bytes leaves 5 of
    // those 8, while the count still says 4 characters.
    plain.resize(plain.size() - 3);  // the last field's count runs past the data
    ScrambleSettings(plain);
    for (auto& resource : std::vector<std::optional<std::vector<std::byte>>>{std::nullopt, plain}) {
        // Both cases share one rig, so a box left by the first would fail the empty check of the
        // second.
        rig.boxes.Clear();
        // No value stands for an executable without the resource; it has to end in the same
        // failure as a damaged one.
        if (resource) Install(*resource);
        else platform::SetExecutableResources({});
        try {
            LoadSettings();
            ADD_FAILURE() << "loaded";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.Reach(), FailureReach::Build);
            EXPECT_EQ(failure.Messages(), std::vector<Message>({{"No settings. Please use Setwright.exe", "Error",
                                                                 platform::Icon::Error}}));
        }
        EXPECT_TRUE(rig.boxes.Boxes().empty());  // the front end shows it
    }
}

// A stamp file that is absent counts as 0.0, but one that is there and cannot be read must not be
// taken for absent: the load fails and names the file and the system's reason.
TEST_F(SettingsResource, StampThatCannotBeReadStopsTheLauncherSayingWhy) {
    Install(Scrambled({u"", u"", u"", u"1", u"1", u"bin/game"}));
    std::filesystem::create_directories(rig.dir / "bin" / "data.dat");  // exists, but reads fail
    try {
        LoadSettings();
        ADD_FAILURE() << "loaded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Reach(), FailureReach::Build);
        // Must stop the test here when it fails, because the next line indexes the first message.
        ASSERT_EQ(failure.Messages().size(), 1u);
        const std::string& text = failure.Messages()[0].text;
        EXPECT_NE(text.find("cannot read its record of the last update"), std::string::npos) << text;
        EXPECT_NE(text.find("data.dat: " + platform::SystemError(EISDIR).Text()), std::string::npos) << text;
    }
}

TEST_F(SettingsResource, StampFileLiesBesideTheGameProgramAndShortFilesFillLowBytes) {
    Install(Scrambled({u"", u"", u"", u"1", u"1", u"bin/game"}));
    // The stored game path may use either separator; the stamp goes into the folder part, and a
    // bare program name puts it straight into the game folder.
    EXPECT_EQ(StampFilePath(u"bin\\game"), rig.dir / "bin" / "data.dat");
    EXPECT_EQ(StampFilePath(u"game"), rig.dir / "data.dat");

    const double stamp = 1716000000.25;
    // The stamp is stored as the eight raw bytes of the double, in memory order, with no text
    // form.
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &stamp, 8);
    WriteFile(rig.dir / "bin" / "data.dat", bytes);
    ASSERT_NO_THROW(LoadSettings());
    EXPECT_EQ(CurrentSettings.updateStamp, stamp);

    WriteFile(rig.dir / "bin" / "data.dat", std::string("\x01\x02\x03", 3));
    ASSERT_NO_THROW(LoadSettings());
    // Bytes 01 02 03 fill the low end of a zeroed eight-byte value: 0x01 + 0x02 * 256 + 0x03 *
    // 65536 = 0x030201. The expected stamp is the double with that bit pattern, a tiny number, and
    // not 197121.0.
    std::uint64_t bits = 0x030201;
    double expected;
    std::memcpy(&expected, &bits, 8);
    EXPECT_EQ(CurrentSettings.updateStamp, expected);

    // The load before this one left a non-zero stamp in CurrentSettings, so this also shows that
    // loading again resets it.
    std::filesystem::remove(rig.dir / "bin" / "data.dat");
    ASSERT_NO_THROW(LoadSettings());
    EXPECT_EQ(CurrentSettings.updateStamp, 0.0);
}

// Bytes written once from the format's rules, outside this code: they pin the
// stored format, which a change made alike to reader and writer would not.
std::vector<std::byte> Golden(const char* name) {
    // Goes through the source folder because PassRig makes the game folder the working folder,
    // where a relative path would not find the golden files.
    const std::string bytes = ReadFile(std::filesystem::path(VORN_SOURCE_DIR) / "tests/golden" / name);
    std::vector<std::byte> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// 26 characters and 150 pairs make 326, more than one byte can count, so the golden bytes also fix
// how the high byte of a field's count is stored.
std::u16string GoldenNewsAddress() {
    std::u16string address = u"https://news.example.org/?";
    for (int i = 0; i < 150; ++i) address += u"ab";
    return address;
}

// Chosen to cover an empty field, both flag values and characters outside ASCII. The size check in
// the test below follows from these lengths, so a change here needs new golden bytes.
const SettingsFields kGoldenSettings{GoldenNewsAddress(),  u"http://127.0.0.1:8080/\u20ac/", u"", u"0", u"1",
                                     u"bin\\caf\u00e9.exe"};
// Five different addresses, so two fields swapped in the encoder or the reader cannot go
// unnoticed.
const LinkFields kGoldenLinks{u"https://instagram.example.org/1", u"https://facebook.example.org/2",
                              u"https://www.example.org/3", u"https://account.example.org/4",
                              u"https://discord.example.org/5"};

TEST_F(SettingsResource, FixedBytesAreReadAndWrittenExactly) {
    const auto golden = Golden("settings-resource.bin");
    // Each field takes 2 bytes for its count and 2 per character: 654 + 50 + 2 + 4 + 4 + 26 = 740.
    ASSERT_EQ(golden.size(), 740u);  // longer than the table: its wrap is pinned too
    EXPECT_EQ(Scrambled(kGoldenSettings), golden);

    Install(golden);
    Settings s(SettingsResourceId, 0.0);
    EXPECT_EQ(s.newsAddress, kGoldenSettings.newsAddress);
    EXPECT_EQ(s.updateAddress, kGoldenSettings.updateAddress);
    EXPECT_EQ(s.shortcutName, u"");
    EXPECT_FALSE(s.skipShortcut);
    EXPECT_TRUE(s.spareFlag);
    EXPECT_EQ(s.gamePath, kGoldenSettings.gamePath);
}

TEST(LinksResource, FixedBytesAreReadAndWrittenExactly) {
    const auto golden = Golden("links-resource.bin");
    // EncodeLinkFields gives the bytes as they are stored, where the settings need a separate
    // ScrambleSettings step after encoding.
    EXPECT_EQ(EncodeLinkFields(kGoldenLinks), golden);
    // The reader is given its archive, so the executable's resources are not touched and no
    // fixture has to restore them.
    const auto links = ReadLinkFields(platform::ResourceArchive(
        {{platform::ResourceKey{platform::ResourceType::RcData, std::string(LinksResourceName)}, golden}}));
    ASSERT_TRUE(links);
    EXPECT_EQ(links->instagram, kGoldenLinks.instagram);
    EXPECT_EQ(links->facebook, kGoldenLinks.facebook);
    EXPECT_EQ(links->website, kGoldenLinks.website);
    EXPECT_EQ(links->account, kGoldenLinks.account);
    EXPECT_EQ(links->discord, kGoldenLinks.discord);
}

const std::vector<std::u16string> kGoldenMirrors{u"https://mirror.example.org/vorn/", u"http://127.0.0.1:8080/\u20ac/"};

// Builds an archive with one resource keyed by a text name; the settings resource is keyed by
// SettingsResourceId instead.
platform::ResourceArchive ArchiveWith(const char* name, std::vector<std::byte> data) {
    return platform::ResourceArchive({{platform::ResourceKey{platform::ResourceType::RcData, std::string(name)},
                                       std::move(data)}});
}

// Lets a test store texts that EncodeTransferFields cannot produce from its typed values, such as
// "yes" or "-5".
std::vector<std::byte> ScrambledFields(const std::vector<std::u16string>& fields) {
    return EncodeMirrorFields(fields);  // the same field sequence, whatever the resource
}

TEST(MirrorsAndTransferResources, FixedBytesAreReadAndWrittenExactly) {
    EXPECT_EQ(EncodeMirrorFields(kGoldenMirrors), Golden("mirrors-resource.bin"));
    EXPECT_EQ(ReadMirrorFields(ArchiveWith(MirrorsResourceName, Golden("mirrors-resource.bin"))), kGoldenMirrors);
    // A resource that is there but has no bytes is an empty list, which differs from an absent
    // resource, where the reader returns no value.
    EXPECT_EQ(ReadMirrorFields(ArchiveWith(MirrorsResourceName, {})), std::vector<std::u16string>{});

    // The limit is in bytes per second: 2 << 20 is 2097152, or 2 MiB.
    EXPECT_EQ(EncodeTransferFields({false, 2 << 20}), Golden("transfer-resource.bin"));
    const auto transfer = ReadTransferFields(ArchiveWith(TransferResourceName, Golden("transfer-resource.bin")));
    ASSERT_TRUE(transfer);
    EXPECT_FALSE(transfer->batchEndpoint);
    EXPECT_EQ(transfer->limitBytesPerSecond, 2 << 20);

    // Absent: none, and the settings' defaults hold.
    EXPECT_FALSE(ReadMirrorFields(platform::ResourceArchive{}));
    EXPECT_FALSE(ReadTransferFields(platform::ResourceArchive{}));
}

TEST(MirrorsAndTransferResources, DamagedOnesAreRefusedAndNewerFieldsSkipped) {
    auto cut = Golden("mirrors-resource.bin");
    // Takes half of the last character away, so the last field's count runs past the data.
    cut.pop_back();
    EXPECT_THROW(ReadMirrorFields(ArchiveWith(MirrorsResourceName, cut)), EngineError);
    // In order: no limit field, a flag that is neither 0 nor 1, an empty limit, a negative one, a
    // unit suffix, and a number above the largest signed 64-bit value, 9223372036854775807. The
    // flag is stricter than those of the settings, where "yes" would count as true.
    for (const auto& fields : std::vector<std::vector<std::u16string>>{
             {u"1"}, {u"yes", u"0"}, {u"1", u""}, {u"1", u"-5"}, {u"1", u"2M"}, {u"1", u"9999999999999999999"}})
        EXPECT_THROW(ReadTransferFields(ArchiveWith(TransferResourceName, ScrambledFields(fields))), EngineError)
            << ToUtf8(fields[0]);
    // A field after the two known ones is ignored, so a resource with a field added at the end can
    // still be read.
    const auto newer =
        ReadTransferFields(ArchiveWith(TransferResourceName, ScrambledFields({u"1", u"1024", u"a later field"})));
    ASSERT_TRUE(newer);
    EXPECT_TRUE(newer->batchEndpoint);
    EXPECT_EQ(newer->limitBytesPerSecond, 1024);
}

// The launcher takes both from its resources; damaged ones leave the defaults,
// as damaged links do, since the update address alone still serves.
TEST_F(SettingsResource, MirrorsAndTransferChoicesAreLoadedWithTheSettings) {
    const auto settings = Scrambled({u"", u"http://u/", u"", u"1", u"1", u"game"});
    // Install would leave only one resource in place, so the archive is built here with all three.
    // It is passed by copy below because the second half changes it and installs it again.
    platform::ResourceArchive archive;
    archive.Put({platform::ResourceType::RcData, SettingsResourceId}, settings);
    archive.Put({platform::ResourceType::RcData, std::string(MirrorsResourceName)}, Golden("mirrors-resource.bin"));
    archive.Put({platform::ResourceType::RcData, std::string(TransferResourceName)}, Golden("transfer-resource.bin"));
    platform::SetExecutableResources(archive);
    ASSERT_NO_THROW(LoadSettings());
    EXPECT_EQ(CurrentSettings.mirrors, kGoldenMirrors);
    EXPECT_FALSE(CurrentSettings.batchEndpoint);
    EXPECT_EQ(CurrentSettings.limitBytesPerSecond, 2 << 20);

    // A single byte cannot hold even the two-byte count of a field. The entry takes the place of
    // the golden one under the same key.
    archive.Put({platform::ResourceType::RcData, std::string(MirrorsResourceName)}, {std::byte{1}});
    archive.Put({platform::ResourceType::RcData, std::string(TransferResourceName)}, ScrambledFields({u"x", u"1"}));
    platform::SetExecutableResources(archive);
    // The damaged resources must not fail the load, and the values of the first load must not
    // linger: the list is emptied, batches are on again and the limit is back to 0, meaning none.
    ASSERT_NO_THROW(LoadSettings());
    EXPECT_TRUE(CurrentSettings.mirrors.empty());
    EXPECT_TRUE(CurrentSettings.batchEndpoint);
    EXPECT_EQ(CurrentSettings.limitBytesPerSecond, 0);
}

#ifndef _WIN32  // setwright is a Linux tool (tests/windows/e2e.sh uses it on the Windows launcher)
// What the settings tool stores in a launcher is the fixed bytes.
TEST(Setwright, StoresTheFixedBytes) {
    TempDir dir;
    const auto launcher = dir.Path() / "launcher";
    // The tool needs a real executable to write into; working on a copy leaves the system's own
    // program alone.
    std::filesystem::copy_file("/bin/true", launcher);
    // The single quotes keep the shell from touching the question mark, the backslash and the
    // empty name. The escaped bytes are the UTF-8 forms of U+20AC and U+00E9, so the command
    // carries the same values as kGoldenSettings and kGoldenLinks; change them together.
    const std::string command =
        std::string(VORN_BINARY_DIR) + "/setwright " + launcher.string() + " --news-address '" +
        ToUtf8(kGoldenSettings.newsAddress) +
        "' --update-address 'http://127.0.0.1:8080/\xe2\x82\xac/' --shortcut-name ''"
        " --skip-shortcut 0 --spare-flag 1 --game-path 'bin\\caf\xc3\xa9.exe'"
        " --instagram-link https://instagram.example.org/1"
        " --facebook-link https://facebook.example.org/2 --website-link https://www.example.org/3"
        " --account-link https://account.example.org/4"
        " --discord-link https://discord.example.org/5 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto archive = platform::ResourceArchive::ReadFrom(launcher);
    const auto* settings = archive.Find(platform::ResourceType::RcData, SettingsResourceId);
    const auto* links = archive.Find(platform::ResourceType::RcData, std::string(LinksResourceName));
    ASSERT_TRUE(settings && links);
    EXPECT_EQ(settings->data, Golden("settings-resource.bin"));
    EXPECT_EQ(links->data, Golden("links-resource.bin"));
}
#endif  // _WIN32

TEST(ReadFieldTest, ZeroCountMovesTwoBytes) {
    // Two fields: count 0 with no text, then count 1 with "A". A read moves the cursor by 2 + 2 *
    // count bytes, first to offset 2 and then to 6; at the end there is no room for another count,
    // so a third read throws.
    const std::byte data[] = {std::byte{0}, std::byte{0}, std::byte{1}, std::byte{0}, std::byte{'A'}, std::byte{0}};
    const std::byte* cursor = data;
    EXPECT_EQ(ReadField(cursor, data + 6), u"");
    EXPECT_EQ(cursor, data + 2);
    EXPECT_EQ(ReadField(cursor, data + 6), u"A");
    EXPECT_EQ(cursor, data + 6);
    EXPECT_THROW(ReadField(cursor, data + 6), EngineError);
}

#ifndef _WIN32  // setwright is a Linux tool (tests/windows/e2e.sh uses it on the Windows launcher)
// The settings tool writes into a real executable, which still runs.
TEST(Setwright, WritesShowsAndKeepsFieldsNotGiven) {
    TempDir dir;
    const auto launcher = dir.Path() / "launcher";
    std::filesystem::copy_file("/bin/true", launcher);
    const std::string setwright = std::string(VORN_BINARY_DIR) + "/setwright";
    // Returns the raw result of std::system, which is 0 only on success. The output file is
    // overwritten by each run, so it holds what the latest one printed.
    auto run = [&](const std::string& args) {
        return std::system((setwright + " " + launcher.string() + " " + args + " > " +
                            (dir.Path() / "out.txt").string()).c_str());
    };
    ASSERT_EQ(run("--update-address http://127.0.0.1:8080/ --game-path 'bin/the game'"), 0);
    // Names two fields only; the addresses stored by the first run must come through the rewrite,
    // as --show proves next.
    ASSERT_EQ(run("--shortcut-name VORN --skip-shortcut 0"), 0);
    ASSERT_EQ(run("--show"), 0);
    // A field that was not given is shown as empty text. For the transfer choices the defaults are
    // shown instead: batches on and no limit.
    EXPECT_EQ(ReadFile(dir.Path() / "out.txt"),
              "newsAddress=\nupdateAddress=http://127.0.0.1:8080/\nshortcutName=VORN\nskipShortcut=0\n"
              "spareFlag=\ngamePath=bin/the game\npublicKey=\ninstagramLink=\nfacebookLink=\nwebsiteLink=\n"
              "accountLink=\ndiscordLink=\nbatchEndpoint=on\nlimitRate=\n");
    EXPECT_EQ(std::system(launcher.string().c_str()), 0);  // the program part is untouched
    EXPECT_NE(run("--no-such-option x"), 0);

    // The link buttons: a resource of their own, the settings untouched.
    ASSERT_EQ(run("--discord-link https://discord.example.org/x --account-link https://example.org/me"), 0);
    // The links share one resource, so changing one means rewriting all five; the account link of
    // the run before has to survive.
    ASSERT_EQ(run("--discord-link https://discord.example.org/y"), 0);
    ASSERT_EQ(run("--show"), 0);
    const std::string shown = ReadFile(dir.Path() / "out.txt");
    EXPECT_NE(shown.find("updateAddress=http://127.0.0.1:8080/\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\naccountLink=https://example.org/me\ndiscordLink=https://discord.example.org/y\n"),
              std::string::npos)
        << shown;
    const auto links = ReadLinkFields(platform::ResourceArchive::ReadFrom(launcher));
    ASSERT_TRUE(links);
    EXPECT_EQ(links->discord, u"https://discord.example.org/y");
    EXPECT_EQ(links->instagram, u"");
}

// Mirrors and the transfer settings: resources of their own, refused whole
// when any value is wrong.
TEST(Setwright, StoresShowsAndRefusesMirrorsAndTransferSettings) {
    TempDir dir;
    const auto launcher = dir.Path() / "launcher";
    std::filesystem::copy_file("/bin/true", launcher);
    const auto run = [&](const std::string& args) {
        // Error output is captured too, so the refusal text is found whichever stream it is
        // printed on.
        return std::system((std::string(VORN_BINARY_DIR) + "/setwright " + launcher.string() + " " + args + " > " +
                            (dir.Path() / "out.txt").string() + " 2>&1")
                               .c_str());
    };
    const auto show = [&] {
        EXPECT_EQ(run("--show"), 0);
        const std::string shown = ReadFile(dir.Path() / "out.txt");
        // Keeps the part from the discord link on, which is where mirrors and transfer choices are
        // printed. If that name were not in the output, substr would throw and fail the test.
        return shown.substr(shown.find("discordLink="));
    };
    ASSERT_EQ(run("--update-address http://u.example.org/ --mirror https://b.example.org/ --mirror "
                  "https://a.example.org/v/ --batch-endpoint off --limit-rate 1.5M"),
              0);
    const std::string configured = show();
    // 1.5M is 1.5 * 1024K = 1536K. The mirrors come back in the order given, b before a, and are
    // not sorted.
    EXPECT_EQ(configured, "discordLink=\nmirror=https://b.example.org/\nmirror=https://a.example.org/v/\n"
                          "batchEndpoint=off\nlimitRate=1536K\n");

    // Each refusal names the value and leaves the launcher as it was.
    for (const char* bad : {"--mirror https://c.example.org", "--mirror https://c.example.org/ --mirror x",
                            "--batch-endpoint maybe", "--limit-rate 2MB", "--limit-rate -1", "--limit-rate 0.5",
                            "--limit-rate 1000000000G",
                            "--limit-rate 2M --update-address http://u.example.org"}) {
        // std::system returns a wait status, from which WEXITSTATUS takes the exit code. Among the
        // refused values, addresses lack their closing slash, 0.5 is less than one byte, and
        // 1000000000G is about 1.07e21 bytes, beyond 64 bits. The last case pairs a good limit
        // with a bad address: the limit must not be stored either.
        EXPECT_EQ(WEXITSTATUS(run(bad)), 2) << bad;
        EXPECT_NE(ReadFile(dir.Path() / "out.txt").find("Nothing was written"), std::string::npos) << bad;
        // Has to come after the message check, because show() runs the tool again and overwrites
        // the output file.
        EXPECT_EQ(show(), configured) << bad;
    }

    // A later run's mirrors replace the list; '' empties it; 0 or '' lifts the cap.
    ASSERT_EQ(run("--mirror https://c.example.org/"), 0);
    // Only the mirrors were given, so the batch choice and the limit stay as they were.
    EXPECT_EQ(show(), "discordLink=\nmirror=https://c.example.org/\nbatchEndpoint=off\nlimitRate=1536K\n");
    ASSERT_EQ(run("--mirror '' --batch-endpoint on --limit-rate 0"), 0);
    EXPECT_EQ(show(), "discordLink=\nbatchEndpoint=on\nlimitRate=\n");
    // Sets a limit again, with a lower-case suffix, so that the empty value in the next run has
    // something to lift.
    ASSERT_EQ(run("--limit-rate 500k"), 0);
    ASSERT_EQ(run("--limit-rate ''"), 0);
    EXPECT_EQ(show(), "discordLink=\nbatchEndpoint=on\nlimitRate=\n");
    EXPECT_EQ(std::system(launcher.c_str()), 0);
}

// The public key is a resource of its own: the settings keep their format.
TEST(Setwright, StoresShowsAndRemovesThePublicKey) {
    TempDir dir;
    const auto launcher = dir.Path() / "launcher";
    std::filesystem::copy_file("/bin/true", launcher);
    const auto path = [&](const char* name) { return (dir.Path() / name).string(); };
    const auto sh = [&](const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); };
    ASSERT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + path("key.pem")), 0);
    ASSERT_EQ(sh("openssl pkey -in " + path("key.pem") + " -pubout -out " + path("pub.pem")), 0);
    ASSERT_EQ(sh("openssl pkey -pubin -in " + path("pub.pem") + " -outform DER -out " + path("pub.der")), 0);
    // A valid public key of another algorithm, for the refusal cases below.
    ASSERT_EQ(sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + path("ec.pem") +
                 " && openssl pkey -in " + path("ec.pem") + " -pubout -out " + path("ecpub.pem")),
              0);
    // The DER form is 44 bytes, of which the last 32 are the key itself, the form in which the
    // launcher stores it.
    const std::string raw = ReadFile(path("pub.der")).substr(12);  // the DER prefix of an Ed25519 key is 12 bytes
    ASSERT_EQ(raw.size(), 32u);

    const std::string setwright = std::string(VORN_BINARY_DIR) + "/setwright " + launcher.string();
    const auto show = [&] {
        EXPECT_EQ(sh(setwright + " --show > " + path("out.txt")), 0);
        return ReadFile(path("out.txt"));
    };
    ASSERT_EQ(sh(setwright + " --update-address http://127.0.0.1:8080/ --public-key " + path("pub.pem")), 0);
    const std::string shown = show();
    EXPECT_NE(shown.find("updateAddress=http://127.0.0.1:8080/\n"), std::string::npos) << shown;
    // 32 bytes become 44 base64 characters and a closing zero byte, which fit in the 64.
    unsigned char base64[64] = {};
    EVP_EncodeBlock(base64, reinterpret_cast<const unsigned char*>(raw.data()), 32);
    EXPECT_NE(shown.find(std::string("\npublicKey=") + reinterpret_cast<char*>(base64) + "\n"), std::string::npos)
        << shown;
    const auto archive = platform::ResourceArchive::ReadFrom(launcher);
    const auto* key = archive.Find(platform::ResourceType::RcData, std::string(ManifestKeyResourceName));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->data.data()), key->data.size()), raw);

    // A private key, a key of another kind or a missing file leaves the launcher as it was.
    for (const char* bad : {"key.pem", "ecpub.pem", "nonexistent.pem"}) {
        EXPECT_NE(sh(setwright + " --public-key " + path(bad)), 0) << bad;
        // Compares the whole output, so a refused key may change neither the stored key nor any
        // other setting shown.
        EXPECT_EQ(show(), shown) << bad;
    }
    // An empty value takes the key away, while the update address stored with it stays.
    ASSERT_EQ(sh(setwright + " --public-key ''"), 0);
    EXPECT_NE(show().find("updateAddress=http://127.0.0.1:8080/\n"), std::string::npos);
    EXPECT_NE(show().find("\npublicKey=\n"), std::string::npos) << show();
    EXPECT_EQ(std::system(launcher.string().c_str()), 0);
}
#endif  // _WIN32

// Every text the launcher shows in English it has in Arabic too: the
// language blocks and the boxes worded beside them (at 200 and above).
TEST(StringTable, EveryEnglishTextHasItsArabicOne) {
    // English texts lie at 0 to 99 and 200 to 299, with the Arabic one 100 higher: text 205 needs
    // text 305.
    for (const int first : {0, 200}) {
        for (int id = first; id < first + 100; ++id) {
            // Numbers in a block that have no English text are gaps and need no translation.
            if (BuiltInText(id).empty()) continue;
            EXPECT_FALSE(BuiltInText(id + 100).empty()) << "text " << id << " has no Arabic text " << id + 100;
        }
    }
}

}  // namespace
}  // namespace vorn::test
