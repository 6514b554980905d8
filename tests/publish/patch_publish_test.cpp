// vorn-publish over a server folder that holds earlier releases: the patches
// it writes from their contents, what it keeps of them, and what it drops.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/zstd.h"
#include "tests/publish/support/publish_test_support.h"
#include "tools/publish/patches.h"

namespace vorn::publish::testing {
namespace {

// The `patches` attribute of each entry, by path.
std::map<std::string, std::string> PatchAttributes(const fs::path& manifest) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(manifest.c_str()));
    std::map<std::string, std::string> patches;
    for (pugi::xml_node node : doc.document_element().children())
        patches[node.attribute("path").as_string()] = node.attribute("patches").as_string();
    return patches;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

std::set<std::string> FileNames(const fs::path& folder, bool stems = false) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert((stems ? it->path().stem() : it->path().filename()).string());
    return names;
}

// Release `n` of a game file: one content with a few bytes changed per release.
std::string Release(int n) {
    std::string content = RandomBytes(300000, 7);
    for (int i = 1; i <= n; ++i) content.replace(static_cast<std::size_t>(i) * 40000, 5, "rel" + std::to_string(i));
    return content;
}

class PatchPublishTest : public ::testing::Test {
protected:
    fs::path Game() const { return temp.Path() / "game"; }
    fs::path Out() const { return temp.Path() / "out"; }

    CommandResult Publish(std::vector<std::string> extra = {}) {
        extra.push_back(Game().string());
        extra.push_back(Out().string());
        return RunPublish(extra);
    }

    // What `zstd --patch-from` makes of a patch from `base`.
    std::string ApplyWithZstdTool(const std::string& base, const fs::path& patch) {
        const fs::path baseFile = temp.Path() / "base", result = temp.Path() / "result";
        WriteFile(baseFile, base);
        fs::remove(result);
        const CommandResult run = RunProgram(
            {"zstd", "-d", "-q", "--patch-from=" + baseFile.string(), patch.string(), "-o", result.string()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return fs::exists(result) ? ReadFile(result) : std::string();
    }

    TempDir temp;
};

TEST_F(PatchPublishTest, EachReleasePatchesFromTheLastThreeContentsAndDropsTheRest) {
    std::map<std::string, std::string> contentOf;  // MD5 -> content
    for (int n = 1; n <= 5; ++n) {
        const std::string content = Release(n);
        contentOf[Md5Hex(content)] = content;
        WriteFile(Game() / "data/big.pak", content);
        // Release 3 leaves it as it was, and changes only its neighbour.
        if (n == 3) WriteFile(Game() / "data/big.pak", Release(2));
        WriteFile(Game() / "small.txt", RandomBytes(3000, 9) + "small " + std::to_string(n));
        // Its patches would be no smaller than its zstd object: none is listed, or left.
        WriteFile(Game() / "tiny.txt", "tiny " + std::to_string(n));
        const CommandResult run = Publish();
        ASSERT_EQ(run.exitCode, 0) << run.output;

        const std::string current = n == 3 ? Release(2) : content;
        const std::vector<std::string> offers = Words(PatchAttributes(Out() / "files.xml")["data\\big.pak"]);
        // Newest first: releases 4, 2, 1 for release 5 (3 left it unchanged).
        const std::map<int, std::vector<int>> expected{{1, {}}, {2, {1}}, {3, {1}}, {4, {2, 1}}, {5, {4, 2, 1}}};
        ASSERT_EQ(offers.size(), expected.at(n).size()) << "release " << n;
        std::set<std::string> listedPatches, listedBases;
        for (std::size_t i = 0; i < offers.size(); ++i) {
            const std::string base = offers[i].substr(0, 32);
            EXPECT_EQ(base, Md5Hex(Release(expected.at(n)[i]))) << "release " << n << ", offer " << i;
            const std::string name = base + "-" + Md5Hex(current) + ".zst";
            const fs::path patch = Out() / "patches" / name;
            ASSERT_TRUE(fs::exists(patch)) << name;
            EXPECT_EQ(offers[i].substr(33), std::to_string(fs::file_size(patch)));
            EXPECT_LT(fs::file_size(patch), 2000u) << "a few changed bytes make a small patch";
            EXPECT_EQ(ApplyWithZstdTool(contentOf.at(base), patch), current) << "release " << n << ", offer " << i;
            listedPatches.insert(name);
            listedBases.insert(base);
        }
        // The small file's patches and the big one's are all the folder holds
        // (the tiny one's, written and found too large, are gone);
        // the history holds what they start from.
        const auto smallOffers = Words(PatchAttributes(Out() / "files.xml")["small.txt"]);
        for (const std::string& offer : smallOffers) {
            listedPatches.insert(offer.substr(0, 32) + "-" + Md5Hex(RandomBytes(3000, 9) + "small " + std::to_string(n)) +
                                 ".zst");
            listedBases.insert(offer.substr(0, 32));
        }
        EXPECT_EQ(smallOffers.size(), static_cast<std::size_t>(std::min(n - 1, 3)));
        EXPECT_EQ(PatchAttributes(Out() / "files.xml")["tiny.txt"], "");
        EXPECT_EQ(FileNames(Out() / "patches"), listedPatches) << "release " << n;
        EXPECT_EQ(FileNames(Out() / ".vorn-history", true), listedBases) << "release " << n;
    }

    // No history: no patches, and nothing kept for them.
    const CommandResult none = Publish({"--patch-history", "0"});
    ASSERT_EQ(none.exitCode, 0) << none.output;
    for (const auto& [path, patches] : PatchAttributes(Out() / "files.xml")) EXPECT_EQ(patches, "") << path;
    EXPECT_TRUE(FileNames(Out() / "patches").empty());
    EXPECT_TRUE(FileNames(Out() / ".vorn-history").empty());
}

TEST_F(PatchPublishTest, ADamagedEarlierContentGivesNoPatchFromItButThePublishGoesOn) {
    WriteFile(Game() / "a.bin", Release(1));
    ASSERT_EQ(Publish().exitCode, 0);
    WriteFile(Game() / "a.bin", Release(2));
    ASSERT_EQ(Publish().exitCode, 0);
    // The history's copy of release 1 is damaged before release 3.
    // The store keeps the zstd object where the folder has one.
    const fs::path kept = Out() / ".vorn-history" / (Md5Hex(Release(1)) + ".zst");
    ASSERT_TRUE(fs::exists(kept));
    WriteFile(kept, Bzip2("something else"));
    WriteFile(Game() / "a.bin", Release(3));
    const CommandResult run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("warning: no patch for a.bin from " + Md5Hex(Release(1))), std::string::npos)
        << run.output;
    const auto offers = Words(PatchAttributes(Out() / "files.xml")["a.bin"]);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].substr(0, 32), Md5Hex(Release(2)));
}

// Debian's static libzstd has no worker threads, and on one thread level 19
// misses most matches of a large file in its reference: a 170 MB file's patch
// came out as large as its whole object, so none was listed. Too slow to
// show with a file that large here; the build must link a libzstd with them.
TEST(PatchWorkers, ThePublishersLibzstdCompressesOnWorkerThreads) {
    EXPECT_TRUE(platform::ZstdHasWorkers());
}

TEST_F(PatchPublishTest, RefusesAHistoryOutsideItsRange) {
    WriteFile(Game() / "a.txt", "a");
    for (const char* value : {"17", "-1", "x", ""}) {
        const CommandResult run = Publish({"--patch-history", value});
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_NE(run.output.find("--patch-history needs a whole number from 0 to 16"), std::string::npos)
            << run.output;
    }
}

}  // namespace
}  // namespace vorn::publish::testing
