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
            server.PutObject(e.path, e.content);
            xml += "  <normal path=\"" + e.path + "\" hash=\"" + Md5Hex(e.content) + "\" size=\"" +
                   std::to_string(Bz2(e.content).size()) + "\" unpacked=\"" + std::to_string(e.unpacked) +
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

    void ExpectNoStagedFiles() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(rig.dir))
            EXPECT_FALSE(platform::IsStagedName(e.path().filename().string())) << e.path();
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

TEST_F(ZstdObjects, DamagedOrHostileObjectsAreRefusedAndThePlayersFileKept) {
    const std::string content = Noise(3000);
    std::string damaged = Zstd(Noise(30000));
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    struct Case {
        const char* name;
        std::string served;  // in place of the object
        bool large;          // listed above the threshold: a GET of its own
        std::string box;
    };
    const std::string path = "data\\victim.dat";
    const std::string damagedWords =
        "A downloaded file was damaged on the way. Try again; if it happens again, tell the server's team.\n";
    const Case cases[] = {
        {"damaged frame", damaged, true,
         "Unable to download...: " + damagedWords + "The zstd object of \"" + path + "\" is damaged"},
        {"output beyond the unpacked size", Zstd(std::string(1 << 20, '\0'), 10), false,
         "Unable to download...: \"" + path + "\" unpacks to more than the 3000 bytes that the update list gives for it."},
        {"window beyond what the unpacked size needs", Zstd(Noise(1 << 20)), true,
         "Unable to download...: " + damagedWords + "The zstd object of \"" + path +
             "\" is damaged: Frame requires too much memory"},
        {"a bzip2 stream in its place", Bz2(content), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        std::filesystem::current_path(game.Path());
        std::filesystem::create_directories("data");
        WriteFile("data/victim.dat", "player's copy");
        rig.boxes.Clear();
        entries.clear();
        Add("small.txt", "fine");
        std::string served = c.served;
        // A small object listed larger stays small; a large one must pass the threshold.
        if (c.large) ASSERT_GT(served.size(), static_cast<std::size_t>(Threshold));
        else ASSERT_LE(served.size(), static_cast<std::size_t>(Threshold));
        Add(path, content, served);
        EXPECT_NE(Run(), PassOutcome::FilesCurrent);
        EXPECT_EQ(ReadFile("data/victim.dat"), "player's copy");
        const auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        if (!c.box.empty()) {
            EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << ::testing::PrintToString(boxes);
        }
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
    Add("three.dat", three, fast(three));
    EXPECT_EQ(Run(), PassOutcome::FetchFailed);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"two.dat: Hashes mismatch!"}));
    EXPECT_TRUE(ReadFile("one.dat") == one);
    EXPECT_EQ(ReadFile("two.dat"), "player's copy");
    EXPECT_TRUE(ReadFile("three.dat") == three);
    ExpectNoStagedFiles();
    std::filesystem::current_path(rig.dir);
}

// The zstd objects are objects like any other: what the update address
// cannot give (a 404 for a large one, "Missing" twice in a batch: the rest
// of the batch from there) the mirror does.
TEST_F(ZstdObjects, WhatTheUpdateAddressLacksComesFromTheMirror) {
    Add("big.dat", Noise(40000));
    Add("data\\small.txt", "a small one");
    Add("data\\other.txt", "another one");
    HttpServer mirror;
    for (const Published& e : entries) mirror.Put(ObjectPath(e.path, ".zst"), *e.zstd);
    server.Script("big.dat.zst", HttpServer::Reply::Html(404, "<html>Not here</html>"));
    server.Missing("data\\small.txt.zst", 2);
    EXPECT_EQ(Run(true, {mirror.BaseUrl()}), PassOutcome::FilesCurrent) << ::testing::PrintToString(Boxes());
    for (const Published& e : entries) EXPECT_EQ(ReadFile(platform::NativePath(e.path)), e.content) << e.path;
    std::vector<std::string> fromMirror;
    for (const auto& r : mirror.Requests()) fromMirror.push_back(r.path);
    std::sort(fromMirror.begin(), fromMirror.end());
    EXPECT_EQ(fromMirror, (std::vector<std::string>{"big.dat.zst", "data/small.txt.zst"}));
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
