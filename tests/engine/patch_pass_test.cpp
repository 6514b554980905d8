// Patches from earlier releases in a whole pass against the in-process
// server: a player whose file is a patch's base fetches the patch instead of
// the object; any patch that fails (damaged, from another base, a bomb, a
// window beyond the bound, missing, cut) gives way to the whole object in the
// same pass, and nothing half-made is ever left; so does a patch whose
// player's file another program cuts while it is applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/pass/update_pass.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"
#include "tests/support/time_limit.h"

namespace vorn::test {
namespace {

// Some bytes of `text` changed: the next release of a file.
std::string Edited(std::string text, unsigned seed) {
    for (std::size_t at = seed * 131 % 977; at + 8 < text.size(); at += text.size() / 5) text.replace(at, 8, "release" + std::to_string(seed % 10));
    return text;
}

std::string PatchPath(const std::string& base, const std::string& content) {
    return "patches/" + Md5Hex(base) + "-" + Md5Hex(content) + ".zst";
}

class PatchPass : public ::testing::Test {
protected:
    PassRig rig;
    HttpServer server;

    // Serves a list of one file, `current`, with its object and `patch` (its
    // bytes) offered as the patch from `base`, listed as `listedOff` bytes
    // more than it has.
    void Serve(const std::string& current, const std::string& base, const std::string& patch, int listedOff) {
        server.PutObject("data\\a.pak", current);
        server.Put(PatchPath(base, current), patch);
        const std::size_t listed = (patch.empty() ? 100 : patch.size()) + listedOff;
        server.Put("files.xml", "<files>\n  <normal path=\"data\\a.pak\" hash=\"" + Md5Hex(current) + "\" size=\"" +
                                    std::to_string(Bz2(current).size()) + "\" unpacked=\"" +
                                    std::to_string(current.size()) + "\" timestamp=\"" + TimestampHex(1.0) +
                                    "\" patches=\"" + Md5Hex(Noise(64, 1)) + ":55 " + Md5Hex(base) + ":" +
                                    std::to_string(listed) + "\" />\n</files>\n");
    }

    PassOutcome Run(bool fullCheck) {
        DownloadSettings settings = rig.Settings(server.BaseUrl(), fullCheck);
        settings.largeObjectThreshold = 16 * 1024;
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        pass.Start();
        pass.WaitFor();
        return pass.Outcome();
    }

    // Whether `path` was asked for, by a GET or in a batch.
    bool Requested(const std::string& path) const {
        const auto requests = server.Requests();
        return std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
            std::vector<std::string> names = r.batch;
            for (std::string& name : names) std::replace(name.begin(), name.end(), '\\', '/');
            return r.path == path || std::find(names.begin(), names.end(), path) != names.end();
        });
    }

    std::vector<std::string> FilesInDataFolder() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(rig.dir / "data"))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(PatchPass, APlayerWhoseFileIsABaseFetchesThePatchAndAnyFailedPatchGivesWayToTheWholeObject) {
    for (const std::size_t size : {std::size_t{200000}, std::size_t{3000}}) {  // a large object, a small one
        // The large one's patch is large too: it comes on a GET of its own.
        const std::string old = Noise(size, 5), other = Edited(old, 8);
        const std::string current = size > 100000 ? Edited(old, 3).replace(1000, 40000, Noise(40000, 9)) : Edited(old, 3);
        std::string damaged = PatchFrom(old, current);
        damaged[damaged.size() / 2] ^= 0x55;
        const struct {
            const char* name;
            std::string local;  // the player's copy
            std::string patch;  // what the server has at the patch's address
            bool fullCheck;
            bool patchAsked, wholeAsked;
            HttpServer::Reply reply{};
            int listedOff = 0;
        } cases[] = {
            {"one release behind, full check", old, PatchFrom(old, current), true, true, false},
            {"one release behind, quick check", old, PatchFrom(old, current), false, true, false},
            {"a copy that differs from every base", other, PatchFrom(old, current), true, false, true},
            // Newer than the last pass, so the quick check cannot tell; the digest taken for the offers can.
            {"a copy that is the new content already", current, PatchFrom(old, current), false, false, false},
            {"a damaged patch", old, damaged, true, true, true},
            {"a patch from another base", old, PatchFrom(other, current), false, true, true},
            {"a bomb", old, PatchFrom(old, current + std::string(8 << 20, 'x')), true, true, true},
            {"a window beyond the bound", old, PatchFrom(old, current, 30), true, true, true},
            {"no patch on the server", old, "", true, true, true},
            {"a cut patch", old, PatchFrom(old, current), true, true, true, HttpServer::Reply::DropAfter(20)},
            {"a patch longer than listed", old, PatchFrom(old, current), true, true, true, {}, -10},
            {"a patch shorter than listed", old, PatchFrom(old, current), true, true, true, {}, 10},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            WriteFile(rig.dir / "data" / "a.pak", c.local);
            Serve(current, old, c.patch, c.listedOff);
            if (c.reply.dropAfter) server.Script(PatchPath(old, current), c.reply);
            if (c.patch.empty()) server.Script(PatchPath(old, current), HttpServer::Reply::Html(404, "<html></html>"));
            server.ClearRequests();
            rig.boxes.Clear();
            // A pass before the list's files: the quick check fetches them (no pass at all makes it a full check).
            rig.stamp = 0.5;
            EXPECT_EQ(Run(c.fullCheck), PassOutcome::FilesCurrent);
            EXPECT_EQ(rig.stamp, 1.0) << "the pass vouches for the list's files";
            EXPECT_TRUE(ReadFile(rig.dir / "data" / "a.pak") == current);
            EXPECT_EQ(Requested(PatchPath(old, current)), c.patchAsked);
            EXPECT_EQ(Requested("data/a.pak.bz2"), c.wholeAsked);
            EXPECT_FALSE(Requested(PatchPath(Noise(64, 1), current))) << "only the player's base is asked for";
            for (const auto& box : rig.boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
            EXPECT_EQ(FilesInDataFolder(), std::vector<std::string>{"a.pak"}) << "nothing half-made stays";
            for (const auto& r : server.Requests())
                for (const std::string& name : r.batch) EXPECT_EQ(name.find("patches"), std::string::npos) << name;
        }
    }
}

// What the player sees while a failed patch gives way to its whole object:
// the patch's bytes stay counted and the total grows by the object, so the
// bar never goes back, and no speed below zero is shown. The pauses put a
// speed sample inside the patch and the next one after the object's start.
TEST_F(PatchPass, APatchThatGivesWayMovesTheBarOnlyForwardAndShowsNoSpeedBelowZero) {
    const std::string old = Noise(300000, 5);
    const std::string current = Edited(old, 3).replace(1000, 100000, Noise(100000, 9));
    std::string damaged = PatchFrom(old, current);
    damaged[damaged.size() - 20] ^= 0x55;
    ASSERT_GT(damaged.size(), 20000u);
    WriteFile(rig.dir / "data" / "a.pak", old);
    Serve(current, old, damaged, 0);
    std::promise<void> patchGoesOn, objectGoesOn;
    HttpServer::Reply patch;
    patch.pauseAfter = damaged.size() / 2;
    patch.resume = patchGoesOn.get_future().share();
    server.Script(PatchPath(old, current), patch);
    HttpServer::Reply object = HttpServer::Reply::Pieces(8000);
    object.pauseAfter = 1000;
    object.resume = objectGoesOn.get_future().share();
    server.Script("data/a.pak.bz2", object);
    std::thread pacer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        patchGoesOn.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        objectGoesOn.set_value();
    });

    struct SpeedLabel : FakeLabel {
        void SetCaption(const std::u16string& c) override {
            FakeLabel::SetCaption(c);
            std::lock_guard lock(mutex);
            shown.push_back(ToUtf8(c));
        }
        std::mutex mutex;
        std::vector<std::string> shown;
    } speed;
    struct RecordingBar : FakeBar {
        void SetPosition(std::int64_t p) override {
            FakeBar::SetPosition(p);
            std::lock_guard lock(mutex);
            shown.emplace_back(max, p);
        }
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> shown;  // max, position
    } bar;
    DownloadSettings settings = rig.Settings(server.BaseUrl(), true);
    settings.largeObjectThreshold = 16 * 1024;
    settings.controls.speedLabel = &speed;
    settings.controls.totalBar = &bar;
    UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
    pass.Start();
    pass.WaitFor();
    pacer.join();
    EXPECT_EQ(pass.Outcome(), PassOutcome::FilesCurrent);
    EXPECT_TRUE(ReadFile(rig.dir / "data" / "a.pak") == current);
    EXPECT_TRUE(Requested("data/a.pak.bz2"));
    EXPECT_FALSE(speed.shown.empty());
    for (const std::string& text : speed.shown) EXPECT_EQ(text.find('-'), std::string::npos) << text;
    // The fetch's bytes (the check before it counts files): the patch's stay
    // shown while the whole object comes after them.
    const auto fetchStart = std::find_if(bar.shown.begin(), bar.shown.end(), [](auto shown) { return shown.second > 1; });
    ASSERT_NE(fetchStart, bar.shown.end());
    const auto full = std::max_element(fetchStart, bar.shown.end(),
                                       [](auto a, auto b) { return a.second < b.second; });
    for (auto it = fetchStart; it != full; ++it)
        EXPECT_LE(it->second, std::next(it)->second) << "the bar went back from " << it->second;
    EXPECT_EQ(full->second, full->first);  // full once the object is in
}

// A patch comes held whole on a GET of its own (it is no large object, and no
// batch carries it): the bar and the figures show its bytes as they arrive,
// not only once it has ended.
TEST_F(PatchPass, APatchOnItsWayShowsOnTheBar) {
    const std::string old = Noise(300000, 5);
    const std::string current = Edited(old, 3).replace(1000, 100000, Noise(100000, 9));
    const std::string patch = PatchFrom(old, current);
    WriteFile(rig.dir / "data" / "a.pak", old);
    Serve(current, old, patch, 0);
    std::promise<void> goesOn;
    HttpServer::Reply paced = HttpServer::Reply::Pieces(8000, std::chrono::milliseconds(50));
    paced.pauseAfter = patch.size() / 2;
    paced.resume = goesOn.get_future().share();
    server.Script(PatchPath(old, current), paced);

    struct Bar : FakeBar {
        void SetPosition(std::int64_t p) override {
            std::lock_guard lock(mutex);
            FakeBar::SetPosition(p);
        }
        void SetMax(std::int64_t m) override {
            std::lock_guard lock(mutex);
            FakeBar::SetMax(m);
        }
        std::pair<std::int64_t, std::int64_t> State() {
            std::lock_guard lock(mutex);
            return {position, max};
        }
        std::mutex mutex;
    } total;
    DownloadSettings settings = rig.Settings(server.BaseUrl(), true);
    settings.controls.totalBar = &total;
    UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
    pass.Start();
    bool shownOnItsWay = false;
    for (int i = 0; i < 2000 && !shownOnItsWay; ++i) {  // the first half has come by then
        const auto [position, max] = total.State();
        shownOnItsWay = max == static_cast<std::int64_t>(patch.size()) && position > 0 && position < max;
        if (!shownOnItsWay) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    goesOn.set_value();
    pass.WaitFor();
    EXPECT_TRUE(shownOnItsWay) << "the bar stood still while half the patch had come";
    EXPECT_EQ(pass.Outcome(), PassOutcome::FilesCurrent);
    EXPECT_TRUE(ReadFile(rig.dir / "data" / "a.pak") == current);
    EXPECT_FALSE(Requested("data/a.pak.bz2"));
    EXPECT_EQ(total.State().first, total.State().second);
}

// A label that keeps every caption it was given.
struct CaptionSpy : FakeLabel {
    void SetCaption(const std::u16string& c) override {
        FakeLabel::SetCaption(c);
        shown.push_back(ToUtf8(c));
    }
    std::vector<std::string> shown;
};

// After a quick check the files with patch offers are digested on the check's
// workers, side by side: every digest lands on its own entry, nothing but a
// regular file reached without a link is read (none of the others is a
// base), and the player sees the check's status and bar meanwhile.
TEST(PatchBases, ManyFilesDigestedSideBySideEachLandOnTheirEntry) {
    PassRig rig;
    const ScopedWorkers workers("4");
    CaptionSpy status;
    DownloadSettings settings = rig.Settings("http://127.0.0.1:9/");
    settings.controls.statusLabel = &status;
    UpdatePass pass(&rig.stamp, &rig.taskbar, settings);

    // Entry i's file is the base of its offer i % 3, across the block size for some.
    std::vector<File> files;
    std::vector<std::int8_t> expected;
    auto add = [&](const std::string& path, const std::string& content, std::vector<std::string> bases) {
        File f;
        f.path = FromUtf8(path);
        f.hash = DigestOf(content);
        f.size = 100;
        for (const std::string& base : bases) f.patches.push_back({DigestOf(base), 10});
        files.push_back(f);
    };
    for (unsigned i = 0; i < 40; ++i) {
        const std::string local = Noise(i % 5 == 0 ? 200000 + i : 1000 + i, i);
        std::vector<std::string> bases = {Noise(64, 1000 + i), Noise(64, 2000 + i), Noise(64, 3000 + i)};
        bases[i % 3] = local;
        const std::string path = "many\\file" + std::to_string(i);
        WriteFile(platform::NativePath(path), local);
        add(path, "new content " + std::to_string(i), bases);
        expected.push_back(static_cast<std::int8_t>(i % 3));
    }
    const std::string base = Noise(5000, 7);
    add("other", "new", {base});  // a copy that is no base
    WriteFile("other", "changed by the player");
    expected.push_back(LocalBaseNone);
    add("missing", "new", {base});
    expected.push_back(LocalBaseNone);
    add("folder", "new", {base});
    std::filesystem::create_directories("folder");
    expected.push_back(LocalBaseNone);
    add("current", "new", {base});  // the entry's content already: it leaves the fetch list
    WriteFile("current", "new");
    expected.push_back(LocalBaseNone);
    add("no offers", "new", {});
    WriteFile("no offers", base);
    expected.push_back(LocalBaseUnknown);
    add("digested by the check", "new", {base, Noise(64, 9)});
    files.back().localBase = 1;
    WriteFile("digested by the check", base);
    expected.push_back(1);
#ifndef _WIN32  // Wine makes no links, and no FIFOs
    add("linked", "new", {base});
    WriteFile("base.dat", base);
    std::filesystem::create_symlink("base.dat", "linked");
    expected.push_back(LocalBaseNone);
    add("linked folder\\a", "new", {base});
    std::filesystem::create_directories("real folder");
    WriteFile(platform::NativePath("real folder\\a"), base);
    std::filesystem::create_directory_symlink("real folder", "linked folder");
    expected.push_back(LocalBaseNone);
    add("fifo", "new", {base});  // never opened for reading: it would wait for a writer
    ASSERT_EQ(::mkfifo("fifo", 0644), 0);
    expected.push_back(LocalBaseNone);
#endif
    files.emplace_back();  // the check's end marker
    const std::int64_t digested = std::count_if(files.begin(), files.end(), [](const File& f) {
        return !f.patches.empty() && f.localBase == LocalBaseUnknown;
    });

    RunWithin(std::chrono::seconds(60), "the digests", [&] { pass.FindPatchBases(files, platform::Folder::Working()); });
    ASSERT_EQ(files.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(files[i].localBase, expected[i]) << ToUtf8(files[i].path);
        EXPECT_EQ(files[i].size, ToUtf8(files[i].path) == "current" ? 0 : 100) << ToUtf8(files[i].path);
    }
    EXPECT_EQ(files.back().localBase, LocalBaseUnknown);
    EXPECT_EQ(rig.totalBar.max, digested);
    EXPECT_EQ(status.shown, (std::vector<std::string>{"Checking files, please wait...", ""}));
    EXPECT_EQ(status.tag, 1);
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

#ifdef __linux__
// Whether this process maps `file` now: the pass's workers are its threads.
bool Mapped(const std::filesystem::path& file) {
    const std::string name = std::filesystem::canonical(file).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
    return false;
}

// A patch's reference is mapped, not copied; a program that shortens the
// player's file meanwhile makes the pages past its new end fault. Windows
// refuses to shorten a mapped file (tests/engine/mapped_file_test.cpp).
TEST_F(PatchPass, APlayersFileCutWhileItsPatchIsAppliedGivesWayToTheWholeObjectInTheSamePass) {
    const std::string noise = Noise(300000, 5);
    const struct {
        const char* name;
        std::string old;
    } cases[] = {
        {"the content refers past the cut", noise},
        // What the patch reads past the cut comes out as it would have: the
        // digest matches, and the patch fails all the same.
        {"zeros past the cut", noise.substr(0, 150000) + std::string(150000, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string current = Edited(c.old, 3).replace(1000, 40000, Noise(40000, 9));
        const std::string patch = PatchFrom(c.old, current);
        ASSERT_GT(patch.size(), 16u * 1024) << "the patch streams on a GET of its own";
        const std::filesystem::path local = rig.dir / "data" / "a.pak";
        WriteFile(local, c.old);
        Serve(current, c.old, patch, 0);
        server.ClearRequests();
        // The patch's first bytes start its unpacking, which maps the player's
        // file; the rest, which refers to all of that file, comes once it is cut.
        std::promise<void> cut;
        HttpServer::Reply paused;
        paused.pauseAfter = 64;
        paused.resume = cut.get_future().share();
        server.Script(PatchPath(c.old, current), paused);
        bool mappedBeforeCut = false;
        std::thread cutter([&] {
            for (int i = 0; i < 6000 && !(mappedBeforeCut = Mapped(local)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::filesystem::resize_file(local, 150010);  // not on a page boundary
            cut.set_value();
        });
        EXPECT_EQ(Run(true), PassOutcome::FilesCurrent);
        cutter.join();
        EXPECT_TRUE(mappedBeforeCut);
        EXPECT_TRUE(ReadFile(local) == current);
        EXPECT_TRUE(Requested(PatchPath(c.old, current)));
        EXPECT_TRUE(Requested("data/a.pak.bz2")) << "the whole object, in the same pass";
        for (const auto& box : rig.boxes.Boxes()) ADD_FAILURE() << box.caption << ": " << box.text;
        EXPECT_EQ(FilesInDataFolder(), std::vector<std::string>{"a.pak"}) << "nothing half-made stays";
    }
}
#endif

}  // namespace
}  // namespace vorn::test
