// Players one, two and four releases behind, against a static host (nginx,
// no PHP) serving what vorn-publish made of five releases with its default
// history of three: within the history a player fetches patches, beyond it
// whole objects, and every file ends as the list says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/pass/update_pass.h"
#include "tests/support/fake_controls.h"
#include "tests/support/static_nginx.h"
#include "tools/publish/publisher.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// Release `n` of the game: a large archive and a small table, a few bytes
// of each changed per release, and a file that never changes.
std::map<std::string, std::string> Release(int n) {
    std::string archive = Noise(150000, 11), table = Noise(4000, 12);
    for (int r = 2; r <= n; ++r) {
        archive.replace(static_cast<std::size_t>(r) * 20000, 9, "release-" + std::to_string(r));
        table.replace(static_cast<std::size_t>(r) * 300, 9, "release-" + std::to_string(r));
    }
    return {{"data/world.pak", archive}, {"data/table.dat", table}, {"readme.txt", "the same in every release"}};
}

void PutGame(const fs::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) WriteFile(folder / path, content);
}

TEST(PatchReleases, WithinTheHistoryAPlayerFetchesPatchesBeyondItWholeObjects) {
    TempDir work;
    const fs::path game = work.Path() / "game", site = work.Path() / "site";
    publish::PublishOptions options;
    options.gameDir = game;
    options.outDir = site;
    for (int n = 1; n <= 5; ++n) {
        PutGame(game, Release(n));
        publish::Publish(options, "<?php", 1000.0 * n);
    }
    StaticNginx nginx(site, work.Path() / "nginx");
    ::setenv("CURL_CA_BUNDLE", nginx.CaFile().c_str(), 1);

    for (const int behind : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(behind) + " releases behind");
        PassRig rig;
        PutGame(rig.dir, Release(5 - behind));
        DownloadSettings settings = rig.Settings(nginx.Address(), true);
        settings.largeObjectThreshold = 16 * 1024;
        settings.batchEndpoint = false;
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        const std::size_t before = nginx.Requests().size();
        pass.Start();
        pass.WaitFor();
        EXPECT_EQ(pass.Outcome(), PassOutcome::FilesCurrent) << nginx.Logs();
        EXPECT_TRUE(rig.boxes.Boxes().empty());
        for (const auto& [path, content] : Release(5)) EXPECT_EQ(ReadFile(rig.dir / path), content) << path;

        // The list, then one request for each of the two changed files.
        const auto requests = nginx.Requests(before + 3);
        std::size_t patches = 0, objects = 0;
        for (std::size_t i = before; i < requests.size(); ++i) {
            const std::string& target = requests[i].target;
            if (target.rfind("/patches/", 0) == 0) ++patches;
            else if (target != "/files.xml") ++objects;
            EXPECT_EQ(requests[i].status, 200) << target;
        }
        EXPECT_EQ(patches, behind <= 3 ? 2u : 0u);
        EXPECT_EQ(objects, behind <= 3 ? 0u : 2u);
    }
    ::unsetenv("CURL_CA_BUNDLE");
}

}  // namespace
}  // namespace vorn::test
