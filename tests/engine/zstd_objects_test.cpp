// Whole passes against lists that name zstd objects beside the bzip2 ones,
// served by the in-process server: which objects travel, how damaged or
// hostile ones are refused, and how a cut one goes on. The pass's size
// limits are scaled down (16 KiB alone, 32 KiB a batch).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/fetch/resume.h"
#include "engine/pass/update_pass.h"
#include "platform/zstd.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

constexpr std::int64_t Threshold = 16 * 1024;

std::string Zstd(const std::string& content, int windowLog = 0) {
    return *platform::ZstdCompressBuffer(content, 19, windowLog);
}

// `bytes` with 16 of them in the middle inverted.
std::string Damaged(std::string bytes) {
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    return bytes;
}

std::string ObjectPath(const std::string& manifestPath, const char* suffix) {
    std::string path = manifestPath;
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    return path + suffix;
}

class ZstdObjects : public ::testing::Test {
protected:
    struct Published {
        std::string path, content;
        std::optional<std::string> zstd;  // the zstd object the list names; none: a bzip2 object alone
        std::int64_t unpacked;
        std::optional<std::string> bzip2;  // served in place of the content's bzip2 object (listed at its length)
    };

    // An entry with both objects, the zstd one `served` (when it is not
    // that of the content) and listed with its true length.
    void Add(const std::string& path, const std::string& content, std::optional<std::string> served = {}) {
        const std::string zstd = served.value_or(Zstd(content));
        entries.push_back({path, content, zstd, static_cast<std::int64_t>(content.size())});
    }
    // An entry of a list from before zstd objects.
    void AddBzip2Only(const std::string& path, const std::string& content) {
        entries.push_back({path, content, std::nullopt, static_cast<std::int64_t>(content.size())});
    }

    void Publish() {
        std::string xml = "<files>\n";
        for (const Published& e : entries) {
            const std::string bzip2 = e.bzip2.value_or(Bz2(e.content));
            server.Put(ObjectPath(e.path, ".bz2"), bzip2);
            xml += "  <normal path=\"" + e.path + "\" hash=\"" + Md5Hex(e.content) + "\" size=\"" +
                   std::to_string(bzip2.size()) + "\" unpacked=\"" + std::to_string(e.unpacked) +
                   "\" timestamp=\"" + TimestampHex(1.0) + "\"";
            if (e.zstd) {
                server.Put(ObjectPath(e.path, ".zst"), *e.zstd);
                xml += " zsize=\"" + std::to_string(e.zstd->size()) + "\" zhash=\"" + Md5Hex(*e.zstd) + "\"";
            }
            xml += "/>\n";
        }
        server.Put("files.xml", xml + "</files>\n");
    }

    PassOutcome Run(bool batchEndpoint = true, const std::vector<std::string>& mirrors = {}) {
        Publish();
        auto settings = rig.Settings(server.BaseUrl(), true);
        for (const std::string& mirror : mirrors) settings.mirrors.push_back(FromUtf8(mirror));
        settings.largeObjectThreshold = Threshold;
        settings.batchSizeLimit = 2 * Threshold;
        settings.batchEndpoint = batchEndpoint;
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        pass.Start();
        pass.WaitFor();
        return pass.Outcome();
    }

    // Every object name the launcher asked for, by GET or in a batch.
    std::vector<std::string> Asked() const {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) {
            if (r.method == "GET" && r.path != "files.xml" && r.path != "files.xml.sig") out.push_back(r.path);
            for (const std::string& name : r.batch) out.push_back(name);
        }
        return out;
    }

    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const auto& b : rig.boxes.Boxes()) out.push_back(b.caption + ": " + b.text);
        return out;
    }

    // Works in `game` from now on, where the player has a copy of
    // data\victim.dat; nothing is listed or served yet.
    void EnterGameWithVictim(const TempDir& game) {
        std::filesystem::current_path(game.Path());
        std::filesystem::create_directories("data");
        WriteFile("data/victim.dat", "player's copy");
        rig.boxes.Clear();
        server.ClearRequests();
        entries.clear();
    }

    // Nothing half-made: no staged file, and (`parts`) no part file either.
    void ExpectNoStagedFiles(bool parts = false) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(rig.dir)) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(platform::IsStagedName(name)) << e.path();
            if (parts) {
                EXPECT_NE(name.rfind(".vorn-part", 0), 0u) << e.path();
            }
        }
    }

    // The GETs of the objects of `path` ("/"-separated), each with the range it asked for.
    std::vector<std::string> GetsOf(const std::string& path) const {
        std::vector<std::string> gets;
        for (const auto& r : server.Requests())
            if (r.path.rfind(path + ".", 0) == 0)
                gets.push_back(r.path + (r.headers.count("range") ? " " + r.headers.at("range") : ""));
        return gets;
    }

    // How often the object `name` ("/"-separated) was asked for, by GET or in a batch.
    std::size_t AskedFor(const std::string& name) const {
        std::size_t count = 0;
        for (std::string asked : Asked()) {
            for (char& ch : asked)
                if (ch == '\\') ch = '/';
            count += asked == name;
        }
        return count;
    }

    PassRig rig;
    HttpServer server;
    std::vector<Published> entries;
};

TEST_F(ZstdObjects, EveryEntryComesAsItsZstdObjectWhereTheListNamesOne) {
    for (const bool batchEndpoint : {true, false}) {
        SCOPED_TRACE(batchEndpoint ? "batches" : "static host");
        TempDir game;
        std::filesystem::current_path(game.Path());
        entries.clear();
        server.ClearRequests();
        Add("big.dat", Noise(40000));                       // alone, by GET
        Add("data\\many.txt", std::string(300000, 'm'));    // many output buffers from a few bytes
        Add("data\\empty.txt", "");
        Add("data\\b & c.txt", "seasoning");
        AddBzip2Only("old.txt", "from before zstd objects");
        EXPECT_EQ(Run(batchEndpoint), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
        for (const Published& e : entries) EXPECT_EQ(ReadFile(platform::NativePath(e.path)), e.content) << e.path;
        const std::vector<std::string> asked = Asked();
        for (const std::string name : {"big.dat.zst", "data\\many.txt.zst", "data\\empty.txt.zst",
                                       "data\\b & c.txt.zst", "old.txt.bz2"}) {
            const bool batched = batchEndpoint && name != std::string("big.dat.zst");
            std::string asGet = name;
            for (char& ch : asGet)
                if (ch == '\\') ch = '/';
            EXPECT_EQ(std::count(asked.begin(), asked.end(), batched ? name : asGet), 1) << name;
        }
        EXPECT_EQ(asked.size(), entries.size());  // no bzip2 object besides the one without a zstd object
        std::filesystem::current_path(rig.dir);
    }
}

// A zstd object that the launcher refuses, or that the address does not
// serve, gives way to the entry's bzip2 object (the one every launcher
// fetches) from the same address, in the same pass: the mirror is not asked.
TEST_F(ZstdObjects, ARefusedZstdObjectGivesWayToTheBzip2ObjectFromTheSameAddress) {
    const std::string content = Noise(3000), large = Noise(40000, 5);
    struct Case {
        const char* name;
        const std::string& content;
        std::optional<std::string> served;  // in place of the zstd object; none: not there at all
    };
    const Case cases[] = {
        {"damaged frame (a GET of its own)", content, Damaged(Zstd(Noise(30000)))},
        {"output beyond the unpacked size (a batch)", content, Zstd(std::string(1 << 20, '\0'), 10)},
        {"window beyond what the unpacked size needs", content, Zstd(Noise(1 << 20))},
        {"another content: its digest differs", content, Zstd(Noise(3000, 9))},
        {"a bzip2 stream in its place", content, Bz2(content)},
        {"not there (small)", content, std::nullopt},
        {"not there (large)", large, std::nullopt},
    };
    const std::string path = "data\\victim.dat";
    for (const bool batchEndpoint : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (batchEndpoint ? ", batches" : ", static host"));
            TempDir game;
            EnterGameWithVictim(game);
            Add("small.txt", "fine");
            const std::string zstd = c.served.value_or(Zstd(c.content));
            Add(path, c.content, zstd);
            Add("after.txt", "the entry behind it");
            if (!c.served) {
                server.Script("data/victim.dat.zst", HttpServer::Reply::Html(404, "<html>Not here</html>"));
                server.Missing("data\\victim.dat.zst");
            }
            HttpServer mirror;
            EXPECT_EQ(Run(batchEndpoint, {mirror.BaseUrl()}), PassOutcome::FilesCurrent)
                << ::testing::PrintToString(Boxes());
            EXPECT_TRUE(ReadFile("data/victim.dat") == c.content);
            EXPECT_EQ(ReadFile("small.txt"), "fine");
            EXPECT_EQ(ReadFile("after.txt"), "the entry behind it");
            EXPECT_EQ(AskedFor("data/victim.dat.zst"), 1u);
            EXPECT_EQ(AskedFor("data/victim.dat.bz2"), 1u);
            EXPECT_EQ(AskedFor("after.txt.zst"), 1u);
            EXPECT_TRUE(mirror.Requests().empty());
            EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
            ExpectNoStagedFiles(true);
            std::filesystem::current_path(rig.dir);
        }
    }
}

// Only when the bzip2 object fails too does the entry fail, with the box of
// what happened to it; the player's copy stays and nothing half-made is left.
TEST_F(ZstdObjects, WhenTheBzip2ObjectFailsTooTheEntryFailsWithItsBox) {
    const std::string content = Noise(30000);
    const std::string damagedWords =
        "A downloaded file was damaged on the way. Try again; if it happens again, tell the server's team.\n";
    const std::string path = "data\\victim.dat";
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "neither object there" : "both damaged");
        TempDir game;
        EnterGameWithVictim(game);
        Add(path, content, Damaged(Zstd(content)));
        entries.back().bzip2 = Damaged(Bz2(content));
        if (missing) {
            server.Script("data/victim.dat.zst", HttpServer::Reply::Html(404, "<html>Not here</html>"));
            server.Script("data/victim.dat.bz2", HttpServer::Reply::Html(404, "<html>Not here</html>"));
        }
        EXPECT_EQ(Run(), PassOutcome::FetchFailed);
        EXPECT_EQ(ReadFile("data/victim.dat"), "player's copy");
        const std::string box = missing ? "Unable to download...: HTTP 404: " + server.BaseUrl() + "data/victim.dat.bz2"
                                        : "Unable to download...: " + damagedWords + path + " (BZ_Error: ";
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].rfind(box, 0), 0u) << ::testing::PrintToString(boxes);
        ExpectNoStagedFiles();
        std::filesystem::current_path(rig.dir);
    }
}

// A large file's digest is taken apart from its unpacking: it must still
// cover the whole content, its last bytes included, file after file. A
// mismatch in the middle of the pass leaves the player's copy and does not
// spill into the large files after it.
TEST_F(ZstdObjects, LargeFilesAreVerifiedToTheirLastByte) {
    auto large = [](std::uint32_t seed) {
        std::string content;
        for (std::uint32_t i = 0; content.size() < (17u << 20) / 4; ++i) content += Noise(1 << 16, seed + i % 3);
        return content;
    };
    auto fast = [](const std::string& content) { return *platform::ZstdCompressBuffer(content, 1, 0); };
    const std::string one = large(1), two = large(4), three = large(7);
    std::string twoChanged = two;
    twoChanged.back() = static_cast<char>(~twoChanged.back());
    TempDir game;
    std::filesystem::current_path(game.Path());
    WriteFile("two.dat", "player's copy");
    Add("one.dat", one, fast(one));
    Add("two.dat", two, fast(twoChanged));
    entries.back().bzip2 = Bz2(twoChanged);  // its bzip2 object no better
    Add("three.dat", three, fast(three));
    EXPECT_EQ(Run(), PassOutcome::FetchFailed);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"two.dat: Hashes mismatch!"}));
    EXPECT_TRUE(ReadFile("one.dat") == one);
    EXPECT_EQ(ReadFile("two.dat"), "player's copy");
    EXPECT_TRUE(ReadFile("three.dat") == three);
    ExpectNoStagedFiles();
    std::filesystem::current_path(rig.dir);
}

// What the update address cannot give comes from the mirror: an entry
// neither of whose objects is there (a 404 for a large one, "Missing" in the
// batches for a small one) as its bzip2 object; a zstd object whose
// transfer alone failed as itself.
TEST_F(ZstdObjects, WhatTheUpdateAddressLacksComesFromTheMirror) {
    Add("big.dat", Noise(40000));
    Add("cut.dat", Noise(40000, 2));
    Add("data\\small.txt", "a small one");
    Add("data\\other.txt", "another one");
    HttpServer mirror;
    for (const Published& e : entries) {
        mirror.Put(ObjectPath(e.path, ".zst"), *e.zstd);
        mirror.PutObject(e.path, e.content);
    }
    const auto notHere = HttpServer::Reply::Html(404, "<html>Not here</html>");
    server.Script("big.dat.zst", notHere);
    server.Script("big.dat.bz2", notHere);
    server.Script("cut.dat.zst", HttpServer::Reply::DropAfter(1000));
    server.Missing("data\\small.txt.zst");
    server.Missing("data\\small.txt.bz2", 2);  // and once more, when the batch is tried again from it
    EXPECT_EQ(Run(true, {mirror.BaseUrl()}), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
    for (const Published& e : entries) EXPECT_TRUE(ReadFile(platform::NativePath(e.path)) == e.content) << e.path;
    std::vector<std::string> fromMirror;
    for (const auto& r : mirror.Requests()) fromMirror.push_back(r.path);
    std::sort(fromMirror.begin(), fromMirror.end());
    EXPECT_EQ(fromMirror, (std::vector<std::string>{"big.dat.bz2", "cut.dat.zst", "data/small.txt.bz2"}));
    ExpectNoStagedFiles(true);
}

TEST_F(ZstdObjects, ACutObjectGoesOnFromWhatItKept) {
    const std::string content = Noise(200000);
    Add("data\\big.dat", content);
    const std::string object = *entries[0].zstd;
    server.Script("data/big.dat.zst", HttpServer::Reply::DropAfter(object.size() / 2));
    EXPECT_NE(Run(), PassOutcome::FilesCurrent);
    EXPECT_FALSE(std::filesystem::exists("data/big.dat"));

    server.ClearRequests();
    rig.boxes.Clear();
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(ReadFile("data/big.dat"), content);
    bool ranged = false;
    for (const auto& r : server.Requests())
        if (r.path == "data/big.dat.zst") ranged = r.headers.count("range") && r.headers.at("range") == "bytes=" +
                                                       std::to_string(object.size() / 2) + "-";
    EXPECT_TRUE(ranged);
}

// The bytes kept of a cut zstd object are that object's alone: when the
// next pass finds it gone, its bzip2 object comes whole, not from there.
TEST_F(ZstdObjects, KeptBytesOfARefusedZstdObjectAreNotResumedAsItsBzip2Object) {
    const std::string content = Noise(200000);
    Add("data\\big.dat", content);
    const std::string object = *entries[0].zstd;
    server.Script("data/big.dat.zst", HttpServer::Reply::DropAfter(object.size() / 2));
    EXPECT_NE(Run(), PassOutcome::FilesCurrent);

    server.ClearRequests();
    rig.boxes.Clear();
    server.Script("data/big.dat.zst", HttpServer::Reply::Html(404, "<html>Not here</html>"));
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(ReadFile("data/big.dat") == content);
    const std::vector<std::string> asked = GetsOf("data/big.dat");
    EXPECT_EQ(asked, (std::vector<std::string>{"data/big.dat.zst bytes=" + std::to_string(object.size() / 2) + "-",
                                               "data/big.dat.bz2"}));
    ExpectNoStagedFiles(true);
}

// A pass that gave way to the bzip2 object and was cut keeps its bytes:
// the next pass goes on from them instead of asking for the zstd object.
TEST_F(ZstdObjects, AGivenWayToBzip2ObjectThatWasCutGoesOnInTheNextPass) {
    const std::string content = Noise(200000, 3);
    Add("data\\big.dat", content);
    const std::size_t half = Bz2(content).size() / 2;
    server.Script("data/big.dat.zst", HttpServer::Reply::Html(404, "<html>Not here</html>"));
    server.Script("data/big.dat.bz2", HttpServer::Reply::DropAfter(half));
    EXPECT_NE(Run(), PassOutcome::FilesCurrent);
    EXPECT_FALSE(std::filesystem::exists("data/big.dat"));

    server.ClearRequests();
    rig.boxes.Clear();
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
    EXPECT_TRUE(ReadFile("data/big.dat") == content);
    const std::vector<std::string> asked = GetsOf("data/big.dat");
    EXPECT_EQ(asked, (std::vector<std::string>{"data/big.dat.bz2 bytes=" + std::to_string(half) + "-"}));
    ExpectNoStagedFiles(true);
}

TEST_F(ZstdObjects, KeptBytesOfOneFormAreNeverTakenForTheOther) {
    // The two objects of one entry, listed at the same size: only the
    // object's own digest tells their part files apart.
    const std::string content = Noise(5000);
    File bzip2;
    bzip2.path = u"big.dat";
    ParseHash(bzip2, Md5Hex(content));
    bzip2.size = 4000;
    bzip2.zsize = 4000;
    bzip2.zhash = *DigestFromHex(Md5Hex("the zstd object"));
    File zstd = bzip2;
    UseWholeObject(zstd);
    ASSERT_EQ(zstd.form, ObjectForm::Zstd);
    ASSERT_EQ(zstd.size, bzip2.size);
    const platform::Folder root = platform::Folder::Working();
    for (const auto& [kept, other] : {std::pair{bzip2, zstd}, std::pair{zstd, bzip2}}) {
        {
            PartFile part(root, kept);
            part.Restart("\"v1\"");
            part.Append(content.data(), 1000);
            part.Close();
        }
        EXPECT_EQ(PartFile(root, kept).Kept(), 1000);
        EXPECT_EQ(PartFile(root, other).Kept(), 0);
        EXPECT_EQ(PartFile(root, kept).Kept(), 0);  // and the other's look removed it
    }
}

}  // namespace
}  // namespace vorn::test
