// vorn-publish run as a program on small game folders: the manifest it
// writes, the objects, the incremental rules, the flags and its errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "platform/zstd.h"
#include "tests/publish/support/publish_test_support.h"
#include "tools/publish/publisher.h"

namespace vorn::publish::testing {
namespace {

struct Element {
    std::string name;  // normal, critical or self
    std::string path, hash, timestamp;
    long long size = 0;
    bool once = false;
    long long unpacked = -1;  // absent: -1
    long long zsize = 0;      // absent: 0
    std::string zhash;
};

// The root's children in document order, read with pugixml alone.
std::vector<Element> ReadElements(const fs::path& manifest) {
    pugi::xml_document doc;
    const auto parsed = doc.load_file(manifest.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    EXPECT_FALSE(doc.find_node([](pugi::xml_node n) { return std::string(n.name()) == "timestamp"; }));
    std::vector<Element> elements;
    for (pugi::xml_node node : doc.document_element().children()) {
        EXPECT_EQ(node.type(), pugi::node_element);
        elements.push_back(Element{node.name(), node.attribute("path").as_string(),
                                   node.attribute("hash").as_string(), node.attribute("timestamp").as_string(),
                                   node.attribute("size").as_llong(), !node.attribute("once").empty(),
                                   node.attribute("unpacked").as_llong(-1), node.attribute("zsize").as_llong(0),
                                   node.attribute("zhash").as_string()});
    }
    return elements;
}

// Keyed by the manifest's backslash spelling, so lookups must use that and not the slash paths
// given to Put. The self element is left out because it describes the launcher, not a game file;
// tests that need it call ReadElements.
std::map<std::string, Element> EntriesByPath(const fs::path& manifest) {
    std::map<std::string, Element> entries;
    for (auto& element : ReadElements(manifest))
        if (element.name != "self") entries[element.path] = element;
    return entries;
}

// A stamp is the bit pattern of a double written in hex, counting seconds since the epoch. For
// example, 409f400000000000 decodes to 2000.0. Sixteen digits fill the 64 bits; a shorter string
// reads as if it had leading zeros. Text that does not start as a number makes stoull throw, which
// fails the test.
double DecodeStamp(const std::string& hex) {
    EXPECT_FALSE(hex.empty());
    EXPECT_LE(hex.size(), 16u);
    return std::bit_cast<double>(static_cast<std::uint64_t>(std::stoull(hex, nullptr, 16)));
}

// Same unit and epoch as a decoded stamp, so the two can be compared directly.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Takes the path with slashes, as on disk, not the manifest's spelling: data/maps/x becomes
// data/maps/x.bz2 below the server folder.
std::string ObjectOf(const fs::path& out, const std::string& slashPath) {
    return ReadFile(out / (slashPath + ".bz2"));
}

std::string ZstdObjectOf(const fs::path& out, const std::string& slashPath) {
    return ReadFile(out / (slashPath + ".zst"));
}

// The zstd object beside the bzip2 one: listed with its size and digest, and
// unpacking to the file.
void ExpectZstdObject(const Element& entry, const std::string& object, const std::string& content) {
    EXPECT_EQ(entry.zsize, static_cast<long long>(object.size())) << entry.path;
    EXPECT_EQ(entry.zhash, Md5Hex(object)) << entry.path;
    EXPECT_EQ(platform::ZstdDecompressBuffer(object), content) << entry.path;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary folder and no earlier publish. Within one test, repeated calls of Publish work on the
// same server folder, which is how the incremental rules are exercised.
class PublishToolTest : public ::testing::Test {
protected:
    fs::path Game() const { return temp.Path() / "game"; }
    fs::path Out() const { return temp.Path() / "out"; }
    void Put(const std::string& slashPath, const std::string& bytes) { WriteFile(Game() / slashPath, bytes); }

    // Options come first and the two folders last, in the order game, server. The vector is taken
    // by value so that the folders can be appended to it.
    CommandResult Publish(std::vector<std::string> extra = {}) {
        extra.push_back(Game().string());
        extra.push_back(Out().string());
        return RunPublish(extra);
    }

    TempDir temp;
};

TEST_F(PublishToolTest, EveryFileBecomesAnEntryWithAVerifiableObject) {
    const std::map<std::string, std::string> files{
        {"readme.txt", std::string(5000, 'a') + "text that compresses well"},
        {"data/maps/town one.dat", RandomBytes(70000, 1)},
        {"data/\xc3\xbcn\xc3\xaf" "code/caf\xc3\xa9 & \"co\" <x>.txt", "non-ASCII, blanks and XML characters"},
        {"empty.bin", ""},
    };
    for (const auto& [path, bytes] : files) Put(path, bytes);
    Put("data.dat", "12345678");  // the launcher's update stamp stays private
    Put("bin/data.dat", "12345678");

    const double before = NowSeconds();
    const CommandResult run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto entries = EntriesByPath(Out() / "files.xml");
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& [slashPath, bytes] : files) {
        std::string manifestPath = slashPath;
        std::replace(manifestPath.begin(), manifestPath.end(), '/', '\\');
        ASSERT_TRUE(entries.count(manifestPath)) << manifestPath;
        const Element& entry = entries.at(manifestPath);
        EXPECT_EQ(entry.name, "normal");
        EXPECT_FALSE(entry.once);
        EXPECT_EQ(entry.hash, Md5Hex(bytes));
        const std::string object = ObjectOf(Out(), slashPath);
        EXPECT_EQ(entry.size, static_cast<long long>(object.size()));
        EXPECT_GT(entry.size, 0);
        EXPECT_EQ(entry.unpacked, static_cast<long long>(bytes.size()));
        EXPECT_EQ(Bunzip2(object), bytes);
        ExpectZstdObject(entry, ZstdObjectOf(Out(), slashPath), bytes);
        EXPECT_GE(DecodeStamp(entry.timestamp), before - 1);
        EXPECT_LE(DecodeStamp(entry.timestamp), NowSeconds() + 1);
    }
    EXPECT_EQ(ReadFile(Out() / "download.php"), ReadFile(fs::path(VORN_SOURCE_DIR) / "server/download.php"));
}

TEST_F(PublishToolTest, CriticalOnceAndSelfEntries) {
    Put("bin/game", "#!/bin/sh\n");
    Put("cfg/user.ini", "volume=3\n");
    Put("cfg/keys.txt", "w a s d\n");
    Put("music/theme.ogg", RandomBytes(3000, 2));
    WriteConfiguredLauncher(Game() / "vorn-launcher", "the launcher in the game folder");  // the --self file
    const std::string launcher = ReadFile(Game() / "vorn-launcher");

    const CommandResult run = Publish({"--critical", "bin/*", "--critical=cfg/*", "--once", "cfg/*.ini", "--self",
                                       (Game() / "vorn-launcher").string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const auto elements = ReadElements(Out() / "files.xml");
    ASSERT_FALSE(elements.empty());
    const Element& self = elements.front();
    EXPECT_EQ(self.name, "self");
    EXPECT_EQ(self.path, "vorn-launcher");
    EXPECT_EQ(self.hash, Md5Hex(launcher));
    EXPECT_EQ(self.size, static_cast<long long>(ObjectOf(Out(), "vorn-launcher").size()));
    EXPECT_EQ(self.unpacked, static_cast<long long>(launcher.size()));
    EXPECT_EQ(Bunzip2(ObjectOf(Out(), "vorn-launcher")), launcher);
    ExpectZstdObject(self, ZstdObjectOf(Out(), "vorn-launcher"), launcher);

    const auto entries = EntriesByPath(Out() / "files.xml");
    EXPECT_EQ(entries.size(), 4u) << "the launcher is not an ordinary entry";
    const std::map<std::string, std::pair<std::string, bool>> expected{
        {"bin\\game", {"critical", false}},
        {"cfg\\user.ini", {"critical", true}},
        {"cfg\\keys.txt", {"critical", false}},
        {"music\\theme.ogg", {"normal", false}},
    };
    for (const auto& [path, kind] : expected) {
        ASSERT_TRUE(entries.count(path)) << path;
        EXPECT_EQ(entries.at(path).name, kind.first) << path;
        EXPECT_EQ(entries.at(path).once, kind.second) << path;
    }
}

TEST_F(PublishToolTest, RepublishKeepsUnchangedAndStampsChangedContentNewer) {
    Put("same.txt", "unchanged content");
    Put("changes.txt", "first version");
    Put("gone/away/old.txt", "removed before the second run");
    Put("keep/stays.txt", "a neighbour that stays");
    ASSERT_EQ(Publish().exitCode, 0);
    const auto first = EntriesByPath(Out() / "files.xml");
    struct stat sameObject {}, sameZstdObject {};
    ASSERT_EQ(::stat((Out() / "same.txt.bz2").c_str(), &sameObject), 0);
    ASSERT_EQ(::stat((Out() / "same.txt.zst").c_str(), &sameZstdObject), 0);

    Put("changes.txt", "second version");
    Put("new.txt", "added");
    fs::remove_all(Game() / "gone");
    const CommandResult run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto second = EntriesByPath(Out() / "files.xml");

    double newestBefore = 0;
    for (const auto& [path, entry] : first) newestBefore = std::max(newestBefore, DecodeStamp(entry.timestamp));

    EXPECT_EQ(second.at("same.txt").timestamp, first.at("same.txt").timestamp);
    EXPECT_EQ(second.at("same.txt").size, first.at("same.txt").size);
    EXPECT_EQ(second.at("same.txt").unpacked, static_cast<long long>(std::string("unchanged content").size()));
    struct stat sameAfter {};
    ASSERT_EQ(::stat((Out() / "same.txt.bz2").c_str(), &sameAfter), 0);
    EXPECT_EQ(sameAfter.st_ino, sameObject.st_ino) << "an unchanged object is not rewritten";
    ASSERT_EQ(::stat((Out() / "same.txt.zst").c_str(), &sameAfter), 0);
    EXPECT_EQ(sameAfter.st_ino, sameZstdObject.st_ino) << "an unchanged zstd object is not rewritten";
    EXPECT_EQ(second.at("same.txt").zhash, first.at("same.txt").zhash);

    EXPECT_GT(DecodeStamp(second.at("changes.txt").timestamp), newestBefore);
    EXPECT_EQ(second.at("changes.txt").hash, Md5Hex("second version"));
    EXPECT_EQ(Bunzip2(ObjectOf(Out(), "changes.txt")), "second version");
    ExpectZstdObject(second.at("changes.txt"), ZstdObjectOf(Out(), "changes.txt"), "second version");
    EXPECT_GT(DecodeStamp(second.at("new.txt").timestamp), newestBefore);

    EXPECT_FALSE(second.count("gone\\away\\old.txt"));
    EXPECT_FALSE(fs::exists(Out() / "gone")) << "the objects and their emptied folders are removed";
    EXPECT_TRUE(fs::exists(Out() / "keep/stays.txt.bz2"));
}

TEST_F(PublishToolTest, ChangedContentIsNewerEvenWhenTheClockIsBehind) {
    Put("a.txt", "one");
    PublishOptions options;
    options.gameDir = Game();
    options.outDir = Out();
    // The qualified name reaches the library function, which the fixture's own Publish hides. It
    // takes the current time as an argument, so the test can turn the clock back.
    vorn::publish::Publish(options, "<?php", 2000.0);
    Put("a.txt", "two");
    vorn::publish::Publish(options, "<?php", 1000.0);  // clock went back
    const auto entries = EntriesByPath(Out() / "files.xml");
    // The second run's clock says 1000, yet the new stamp must exceed the 2000 already handed out.
    EXPECT_GT(DecodeStamp(entries.at("a.txt").timestamp), 2000.0);
}

TEST_F(PublishToolTest, AReplacedOrDamagedObjectIsWrittenAgain) {
    Put("a.txt", "content");
    ASSERT_EQ(Publish().exitCode, 0);
    WriteFile(Out() / "a.txt.bz2", "truncated");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_EQ(Bunzip2(ObjectOf(Out(), "a.txt")), "content");
    fs::remove(Out() / "a.txt.bz2");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_EQ(Bunzip2(ObjectOf(Out(), "a.txt")), "content");
    // A zstd object of the listed size but other bytes, and a missing one.
    std::string zstd = ZstdObjectOf(Out(), "a.txt");
    zstd.back() = static_cast<char>(~zstd.back());
    WriteFile(Out() / "a.txt.zst", zstd);
    ASSERT_EQ(Publish().exitCode, 0);
    ExpectZstdObject(EntriesByPath(Out() / "files.xml").at("a.txt"), ZstdObjectOf(Out(), "a.txt"), "content");
    fs::remove(Out() / "a.txt.zst");
    ASSERT_EQ(Publish().exitCode, 0);
    ExpectZstdObject(EntriesByPath(Out() / "files.xml").at("a.txt"), ZstdObjectOf(Out(), "a.txt"), "content");
}

// A server folder published before zstd objects gets them on the next run;
// the content is unchanged, so its timestamps stay and no launcher fetches again.
TEST_F(PublishToolTest, AFolderFromBeforeZstdObjectsGetsThemAndKeepsItsTimestamps) {
    Put("a.txt", "alpha");
    Put("data/b.bin", RandomBytes(40000, 3));
    ASSERT_EQ(Publish().exitCode, 0);
    const auto first = EntriesByPath(Out() / "files.xml");
    std::string xml = ReadFile(Out() / "files.xml");
    for (const auto& [path, entry] : first) {
        for (const std::string attribute : {" zsize=\"" + std::to_string(entry.zsize) + "\"", " zhash=\"" + entry.zhash + "\""}) {
            const auto at = xml.find(attribute);
            ASSERT_NE(at, std::string::npos) << xml;
            xml.erase(at, attribute.size());
        }
    }
    WriteFile(Out() / "files.xml", xml);
    fs::remove(Out() / "a.txt.zst");
    fs::remove(Out() / "data/b.bin.zst");

    const CommandResult run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto second = EntriesByPath(Out() / "files.xml");
    for (const auto& [path, entry] : second) {
        EXPECT_EQ(entry.timestamp, first.at(path).timestamp) << path;
        EXPECT_EQ(entry.size, first.at(path).size) << path;
    }
    ExpectZstdObject(second.at("a.txt"), ZstdObjectOf(Out(), "a.txt"), "alpha");
    ExpectZstdObject(second.at("data\\b.bin"), ZstdObjectOf(Out(), "data/b.bin"), RandomBytes(40000, 3));
}

TEST_F(PublishToolTest, AHostileOldManifestCannotMakeItDeleteOutsideTheServerFolder) {
    Put("a.txt", "content");
    WriteFile(temp.Path() / "precious.txt.bz2", "must survive");
    // The old manifest names a file that the game folder lacks, which normally means its object is
    // to be removed. Resolved from the server folder, this one would be the precious.txt.bz2
    // beside it.
    WriteFile(Out() / "files.xml",
              "<files><normal path=\"..\\precious.txt\" hash=\"00000000000000000000000000000000\" size=\"1\" "
              "timestamp=\"1\"/></files>");
    const CommandResult run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(temp.Path() / "precious.txt.bz2"), "must survive");
}

// Sixteen folders of 201 bytes with their slash, plus 8 for the name, make 3224 bytes. Each name
// stays below the usual limit of 255 and the whole below Linux's 4096, so the file can be created
// and the refusal comes from the tool.
std::string LongPath() {
    std::string path;
    for (int i = 0; i < 16; ++i) path += std::string(200, 'd') + "/";
    return path + "file.txt";
}

TEST_F(PublishToolTest, RefusesWhatCannotBePublishedWithAClearMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> game;  // files to create
        std::vector<std::string> args;  // before GAME_DIR OUT_DIR; "-" runs with no folders at all
        int exitCode;
        std::string message;
    };
    // Exit code 2 stands for a wrong command line, 1 for folders or files that cannot be
    // published. The odd names are legal on a case-sensitive Linux file system, which these cases
    // need in order to create both files of a pair.
    const std::vector<Case> cases{
        {"no folders", {}, {"-"}, 2, "usage: vorn-publish"},
        {"unknown option", {"a"}, {"--fast"}, 2, "unknown option --fast"},
        {"missing game folder", {}, {}, 1, "does not exist"},
        {"missing launcher file", {"a"}, {"--self", "/nonexistent/vorn-launcher"}, 1, "/nonexistent/vorn-launcher"},
        {"backslash in a name", {"bad\\name.txt"}, {}, 1, "backslash"},
        {"star in a name", {"a*b.txt"}, {}, 1, "\"*\""},
        {"names differing in case", {"Data/A.txt", "data/a.txt"}, {}, 1, "letter case"},
        // The launcher's case-blind order reaches beyond ASCII.
        {"names differing in the case of a non-ASCII letter", {"data/\xc3\x84rger.dat", "data/\xc3\xa4rger.dat"}, {}, 1,
         "cannot publish both data/\xc3\x84rger.dat and data/\xc3\xa4rger.dat"},
        {"a capital sharp s", {"STRA\u1e9eE.txt", "stra\u00dfe.txt"}, {}, 1, "the launcher takes them for one path"},
        {"a Greek word", {"\u03a3\u039f\u03a6\u038a\u0391", "\u03c3\u03bf\u03c6\u03af\u03b1"}, {}, 1, "one path"},
        {"a name the launcher reads as a drive letter", {"c:x.txt"}, {}, 1, "drive letter"},
        {"a path too long for a manifest line", {LongPath()}, {}, 1, "longer than"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so that files of one case cannot cause the error expected
        // of the next. A case without files leaves the game folder uncreated.
        TempDir dir;
        for (const auto& name : c.game) WriteFile(dir.Path() / "game" / name, "x");
        std::vector<std::string> args = c.args;
        if (args == std::vector<std::string>{"-"}) {
            args.clear();
        } else {
            args.push_back((dir.Path() / "game").string());
            args.push_back((dir.Path() / "out").string());
        }
        const CommandResult run = RunPublish(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
        // A refusal must come before the manifest is written, or clients would see a half-made
        // publish.
        EXPECT_FALSE(fs::exists(dir.Path() / "out/files.xml")) << c.what;
    }
}

// A launcher without usable settings would update every player's launcher
// into one that reaches no server; the publish stops before anything is written.
TEST_F(PublishToolTest, RefusesALauncherThatIsNotConfigured) {
    Put("a.txt", "content");
    const fs::path launcher = temp.Path() / "vorn-launcher";
    const std::pair<std::string, std::string> cases[] = {
        {"", "carries no settings"},  // the build's bare launcher
        {"-", "the update address is empty"},
        {"http://update.example.org/vorn", "does not end with \"/\""},
    };
    for (const auto& [address, reason] : cases) {
        // An empty address writes a plain file with no settings at all, while "-" writes settings
        // whose address is empty; the two give different messages.
        if (address.empty()) WriteFile(launcher, "a launcher without settings");
        else WriteConfiguredLauncher(launcher, "a launcher", address == "-" ? "" : address);
        const CommandResult run = Publish({"--self", launcher.string()});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
        // The error must also name the command that repairs this very launcher file.
        EXPECT_NE(run.output.find("setwright " + launcher.string() + " --update-address"), std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(Out() / "files.xml")) << address;
    }
    // The last refused address with its final slash added: the same publish now goes through, so
    // the slash alone made the difference.
    WriteConfiguredLauncher(launcher, "a launcher", "http://update.example.org/vorn/");
    const CommandResult run = Publish({"--self", launcher.string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A run that fails part-way (here: a folder it cannot make, as with a full
// disk or a folder it may not write) has replaced nothing the old list
// names, so the folder goes on serving the release it had.
TEST_F(PublishToolTest, ARunThatFailsLeavesTheFolderServingTheReleaseItHad) {
    Put("a.bin", RandomBytes(40000, 1));
    Put("b.txt", "first version");
    ASSERT_EQ(Publish().exitCode, 0);
    const auto served = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(Out()))
            if (e.is_regular_file() && e.path().parent_path().filename() != ".vorn-history")
                files[fs::relative(e.path(), Out()).generic_string()] = Md5Hex(ReadFile(e.path()));
        return files;
    };
    auto before = served();

    Put("a.bin", RandomBytes(40000, 2));  // the largest: written first
    Put("b.txt", "second version");
    Put("blocked/c.txt", "new");
    WriteFile(Out() / "blocked", "an operator's file where the new object's folder would go");
    const CommandResult run = Publish();
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("blocked"), std::string::npos) << run.output;
    before["blocked"] = Md5Hex(ReadFile(Out() / "blocked"));
    EXPECT_EQ(served(), before) << "the old list and its objects, and nothing of the failed run";

    fs::remove(Out() / "blocked");
    ASSERT_EQ(Publish().exitCode, 0);
    EXPECT_EQ(Bunzip2(ObjectOf(Out(), "a.bin")), RandomBytes(40000, 2));
    ExpectZstdObject(EntriesByPath(Out() / "files.xml").at("b.txt"), ZstdObjectOf(Out(), "b.txt"), "second version");
}

TEST_F(PublishToolTest, ADamagedOldManifestStopsThePublish) {
    Put("a.txt", "content");
    // Cut off inside a tag, so it is not well-formed XML.
    WriteFile(Out() / "files.xml", "<files><normal path=");
    const CommandResult run = Publish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("previous manifest"), std::string::npos) << run.output;
    // The damaged manifest must stay byte for byte as it was, not be replaced by a new one that
    // has lost track of the earlier stamps.
    EXPECT_EQ(ReadFile(Out() / "files.xml"), "<files><normal path=");
}

}  // namespace
}  // namespace vorn::publish::testing
