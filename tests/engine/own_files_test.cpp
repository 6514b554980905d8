// The launcher's own files (the update stamp, the self-update script, the
// new launcher) are written as game files are: never through a link.
#include <gtest/gtest.h>

#include <iterator>

#include "engine/pass/update_pass.h"
#include "platform/zstd.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

class OwnFiles : public ::testing::Test {
protected:
    PassRig rig;
    HttpServer server;
    TempDir outside;

    // A list of one game file, with the launcher's own entry when `launcher`
    // is given (and its zstd object beside its bzip2 one with `zstd`).
    void Publish(const std::string& launcher = {}, bool zstd = false) {
        const std::string file = "the game's data";
        server.PutObject("data\\a.dat", file);
        std::string xml = "<files>\n";
        if (!launcher.empty()) {
            server.PutObject("vorn-launcher", launcher);
            xml += "  <self path=\"vorn-launcher\" hash=\"" + Md5Hex(launcher) + "\" size=\"" +
                   std::to_string(Bz2(launcher).size()) + "\"";
            if (zstd) {
                const std::string object = *platform::ZstdCompressBuffer(launcher, 19);
                server.Put("vorn-launcher.zst", object);
                xml += " zsize=\"" + std::to_string(object.size()) + "\" zhash=\"" + Md5Hex(object) + "\"";
            }
            xml += "/>\n";
        }
        server.Put("files.xml", xml + "  <normal path=\"data\\a.dat\" hash=\"" + Md5Hex(file) + "\" size=\"" +
                                    std::to_string(Bz2(file).size()) + "\" timestamp=\"" + TimestampHex(100.0) +
                                    "\"/>\n</files>\n");
    }

    PassOutcome Run() {
        auto thread = rig.MakeThread(server.BaseUrl());
        thread->Start();
        thread->WaitFor();
        return thread->Outcome();
    }

    // A pass with `mirror` behind the update address.
    PassOutcome RunWithMirror(const HttpServer& mirror) {
        auto settings = rig.Settings(server.BaseUrl());
        settings.mirrors = {FromUtf8(mirror.BaseUrl())};
        UpdatePass pass(&rig.stamp, &rig.taskbar, settings);
        pass.Start();
        pass.WaitFor();
        return pass.Outcome();
    }

    // The objects asked of the update address, in order.
    std::vector<std::string> ObjectsAsked() const {
        std::vector<std::string> objects;
        for (const auto& r : server.Requests())
            if (r.path != "files.xml" && r.path != "files.xml.sig") objects.push_back(r.path);
        return objects;
    }
};

TEST_F(OwnFiles, AGameFolderThatIsALinkGetsNoStampOutside) {
    std::filesystem::create_directory_symlink(outside.Path(), rig.dir / "bin");
    Publish();
    EXPECT_NE(Run(), PassOutcome::FilesCurrent);
    bool told = false;
    for (const auto& box : rig.boxes.Boxes())
        told = told ||
               (box.text.find("Cannot write") != std::string::npos && box.text.find("data.dat") != std::string::npos);
    EXPECT_TRUE(told);
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    EXPECT_EQ(rig.stamp, 0.0);
}

TEST_F(OwnFiles, ASelfUpdateReplacesLinksAtItsNamesAndLeavesTheirTargets) {
    const std::string firstBuild = "#!/bin/sh\n# launcher, first build\n";
    const std::string secondBuild = ProgramBuild("# launcher, second build\n");
    for (const char* name : {"update.sh", "vorn-launcher.new"}) {
        SCOPED_TRACE(name);
        const auto target = outside.Path() / "keep.txt";
        WriteFile(target, "someone else's file");
        WriteFile(rig.proc.exePath, firstBuild);
        std::filesystem::remove(rig.dir / name);
        std::filesystem::create_symlink(target, rig.dir / name);
        Publish(secondBuild);
        ASSERT_EQ(Run(), PassOutcome::SelfUpdating);
        ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
        EXPECT_EQ(ReadFile(target), "someone else's file");
        EXPECT_EQ(ReadFile(rig.proc.exePath), secondBuild);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.Path()), {}), 1);
    }
}

// The window stays up while the update script waits: it shows the new
// launcher in full, not the list's figures or a bar caught part way.
TEST_F(OwnFiles, ASelfUpdateEndsShowingTheNewLauncherInFull) {
    WriteFile(rig.proc.exePath, "#!/bin/sh\n# launcher, first build\n");
    Publish(ProgramBuild(Noise(300000)));  // its restart ends at once
    ASSERT_EQ(Run(), PassOutcome::SelfUpdating);
    ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
    EXPECT_EQ(rig.Status(), "The launcher has been updated and starts again...");
    EXPECT_EQ(rig.transfer.caption, u"1 MB of 1 MB (100%)");
    EXPECT_EQ(rig.speed.caption, u"");
    EXPECT_EQ(rig.fileBar.position, rig.fileBar.max);
    EXPECT_EQ(rig.totalBar.position, rig.totalBar.max);
}

// The launcher's own object is an object like any other: when the update
// address cannot give it, the next address does.
TEST_F(OwnFiles, ASelfUpdateTakesTheLauncherFromAMirrorWhenTheUpdateAddressFails) {
    const std::string secondBuild = ProgramBuild("# launcher, second build\n");
    WriteFile(rig.proc.exePath, "#!/bin/sh\n# launcher, first build\n");
    Publish(secondBuild);
    server.Script("vorn-launcher.bz2", HttpServer::Reply::Html(404, "<html>gone</html>"));
    HttpServer mirror;
    mirror.PutObject("vorn-launcher", secondBuild);
    ASSERT_EQ(RunWithMirror(mirror), PassOutcome::SelfUpdating);
    ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
    EXPECT_EQ(ReadFile(rig.proc.exePath), secondBuild);
    EXPECT_EQ(mirror.Requests().size(), 1u);
}

TEST_F(OwnFiles, ASelfUpdateTakesTheLaunchersZstdObjectWhereTheListNamesOne) {
    const std::string secondBuild = ProgramBuild("# launcher, second build\n" + Noise(20000));
    WriteFile(rig.proc.exePath, "#!/bin/sh\n# launcher, first build\n");
    Publish(secondBuild, true);
    ASSERT_EQ(Run(), PassOutcome::SelfUpdating);
    ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
    EXPECT_EQ(ReadFile(rig.proc.exePath), secondBuild);
    EXPECT_EQ(ObjectsAsked(), std::vector<std::string>{"vorn-launcher.zst"});
}

// A launcher's zstd object that is refused (damaged, or not there) gives
// way to its bzip2 object from the same address; the mirror is not asked.
TEST_F(OwnFiles, ARefusedLauncherZstdObjectGivesWayToItsBzip2Object) {
    const std::string secondBuild = ProgramBuild("# launcher, second build\n" + Noise(20000));
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "not there");
        WriteFile(rig.proc.exePath, "#!/bin/sh\n# launcher, first build\n");
        Publish(secondBuild, true);
        server.ClearRequests();
        if (damaged) {
            std::string object = *platform::ZstdCompressBuffer(secondBuild, 19);
            object[object.size() / 2] = static_cast<char>(~object[object.size() / 2]);
            server.Put("vorn-launcher.zst", object);
        } else {
            server.Script("vorn-launcher.zst", HttpServer::Reply::Html(404, "<html>gone</html>"));
        }
        HttpServer mirror;
        ASSERT_EQ(RunWithMirror(mirror), PassOutcome::SelfUpdating);
        ASSERT_TRUE(WaitUntilGone(rig.dir / "update.sh"));
        EXPECT_TRUE(ReadFile(rig.proc.exePath) == secondBuild);
        EXPECT_EQ(ObjectsAsked(), (std::vector<std::string>{"vorn-launcher.zst", "vorn-launcher.bz2"}));
        EXPECT_TRUE(mirror.Requests().empty());
    }
}

}  // namespace
}  // namespace vorn::test
