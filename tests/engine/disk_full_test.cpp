// Writes on a small file system of their own (a tmpfs): the launcher stops
// before the disk is full, says so, and gives back what it wrote.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "engine/pass/update_pass.h"
#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "engine/unpack/object_pipeline.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"

namespace vorn::test {
namespace {

// Gives each test a 66 MiB tmpfs as its working directory, so that the code under test meets a
// disk that really runs out. The cases narrow step by step: a whole pass against a local server, a
// fetch sequence fed from memory, the space check alone, and a part file alone. Free space is read
// through the working folder, so a test must run inside the mount for its numbers to mean
// anything. Where a write fails, the folder's content and its free bytes are compared with the
// state before it.
constexpr std::int64_t MiB = 1024 * 1024;

class SmallDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk = rig.dir / "disk";
        std::filesystem::create_directory(disk);
        // Just above the writer's reserve, so that a few MiB fill it.
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=66m") != 0)
            GTEST_SKIP() << "SKIPPED: mount -t tmpfs was refused (" << std::strerror(errno)
                         << "); the disk-full cases need root and did not run";
        // Set only once the mount stands: TearDown also runs after a skip in SetUp, and must then
        // leave the unmount alone.
        mounted = true;
        // Entered after mounting, since a working directory taken earlier would still refer to the
        // folder beneath the mount.
        std::filesystem::current_path(disk);
    }

    // Steps back to the rig's folder before the unmount, as the mount is busy while it is the
    // working directory. MNT_DETACH takes it out of the tree even if something in it is still
    // open.
    void TearDown() override {
        if (!mounted) return;
        std::filesystem::current_path(rig.dir);
        ::umount2(disk.c_str(), MNT_DETACH);
    }

    std::int64_t FreeBytes() const { return platform::Folder::Working().FreeBytes(); }

    // Tolerates a.txt, the small file that the first test delivers. Any other name at the top
    // level counts as left over, a half-written file under a temporary name included.
    bool NothingLeft() const {
        for (const auto& e : std::filesystem::directory_iterator(disk))
            if (e.path().filename() != "a.txt") return false;
        return true;
    }

    PassRig rig;
    std::filesystem::path disk;
    bool mounted = false;
};

// The update list gives packed sizes but no unpacked ones, so the writer learns the length only as
// it writes. Ten MiB of zeros pack to very little, which makes the unpacked content, not the
// transfer, run into the reserve.
TEST_F(SmallDisk, WriterWithoutAKnownSizeStopsAboveTheReserve) {
    HttpServer server;
    const std::string zeros(10 * MiB, '\0');
    server.PutObject("a.txt", "alpha");
    server.PutObject("big.bin", zeros);
    server.Put("files.xml", "<files><normal path=\"a.txt\" hash=\"" + Md5Hex("alpha") + "\" size=\"" +
                                std::to_string(Bz2("alpha").size()) + "\" timestamp=\"4059000000000000\"/>" +
                                "<normal path=\"big.bin\" hash=\"" + Md5Hex(zeros) + "\" size=\"" +
                                std::to_string(Bz2(zeros).size()) + "\" timestamp=\"4059000000000000\"/></files>");
    const std::int64_t freeBefore = FreeBytes();
    auto thread = rig.MakeThread(server.BaseUrl());
    thread->Start();
    thread->WaitFor();
    EXPECT_EQ(thread->Outcome(), PassOutcome::FetchFailed);
    ASSERT_FALSE(rig.boxes.Boxes().empty());
    // rfind with position 0 tests for a prefix; the figures after the bracket depend on the disk
    // and are not compared.
    EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind("Not enough disk space to write \"big.bin\" (", 0), 0u)
        << rig.boxes.Boxes()[0].text;
    EXPECT_EQ(ReadFile(disk / "a.txt"), "alpha");
    EXPECT_TRUE(NothingLeft());
    EXPECT_GE(FreeBytes(), freeBefore - MiB);  // the space is back
}

TEST_F(SmallDisk, FullDiskDuringAWriteNamesThePathAndGivesTheSpaceBack) {
    // The listed size lets the writer go on without a reserve: the disk itself fills up.
    const std::string zeros(80 * MiB, '\0');
    File entry;
    entry.path = u"big.bin";
    ParseHash(entry, Md5Hex(zeros));
    const std::string stream = Bz2(zeros);
    entry.size = static_cast<std::int64_t>(stream.size());
    // Tells the writer the final size in advance: 80 MiB, more than the 66 MiB that the whole file
    // system holds.
    entry.unpacked = static_cast<std::int64_t>(zeros.size());
    std::vector<File> list{entry, File{}};
    const std::int64_t freeBefore = FreeBytes();
    PassDisplay display(rig.Controls());
    FetchSequence sequence(display, list, entry.size);
    // Plays the part of curl: the complete packed stream arrives in one call, so no server is
    // needed.
    FetchSequence::WriteCallback(const_cast<char*>(stream.data()), 1, stream.size(), &sequence.Reply());
    EXPECT_FALSE(sequence.SettleObjects(true));
    if (const auto message = sequence.ObjectFailureMessage()) Show(*message);
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind("Not enough disk space to write \"big.bin\" (", 0), 0u)
        << rig.boxes.Boxes()[0].text;
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, "Unable to download...");
    EXPECT_TRUE(NothingLeft());
    EXPECT_GE(FreeBytes(), freeBefore - MiB);
}

TEST_F(SmallDisk, PartFilesOfResumableObjectsCountInTheSpaceCheck) {
    // Unpacked, the file leaves 1 MiB above the reserve; its 2 MiB object,
    // kept in a part file while it arrives, does not fit beside it.
    File entry;
    entry.path = u"big.bin";
    entry.size = 2 * MiB;
    // With F bytes free and a reserve R, the file takes F - R - 1 MiB and leaves R + 1 MiB. A 2
    // MiB object beside it would leave R - 1 MiB, one MiB too little.
    entry.unpacked = FreeBytes() - FreeSpaceReserve - MiB;
    ASSERT_GT(entry.unpacked, 0);
    const std::vector<File> files{entry, File{}};
    UpdatePass pass(&rig.stamp, &rig.taskbar, rig.Settings("http://127.0.0.1:1/"));
    for (const bool resumable : {false, true}) {
        SCOPED_TRACE(resumable ? "kept while it arrives" : "not kept");
        rig.boxes.Clear();
        // The second argument acts as a limit above which objects are kept while they arrive. At 2
        // MiB this object is not above it and the check passes; at 0 it is, and the check fails.
        EXPECT_EQ(RunPhase(pass, [&] { pass.EnsureSpaceFor(files, resumable ? 0 : entry.size); }), !resumable);
        if (resumable) {
            ASSERT_FALSE(rig.boxes.Boxes().empty());
            EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind("Not enough disk space: ", 0), 0u) << rig.boxes.Boxes()[0].text;
        }
    }
}

TEST_F(SmallDisk, PartFileStopsAtTheReserveAndKeepsAWholePrefix) {
    const std::string object = Noise(static_cast<std::size_t>(FreeBytes() - FreeSpaceReserve + 2 * MiB));
    File entry;
    entry.path = u"big.bin";
    ParseHash(entry, Md5Hex("the content"));
    // One byte more than the object has, so the part file stays incomplete even if it were given
    // the whole object.
    entry.size = static_cast<std::int64_t>(object.size()) + 1;
    const platform::Folder root = platform::Folder::Working();
    {
        PartFile part(root, entry);
        part.Restart("\"v\"");
        // Goes on feeding after the file has stopped growing. A later chunk stored behind a
        // refused one would leave a gap, which the prefix comparison below would show.
        for (std::size_t at = 0; at < object.size(); at += 256 * 1024)
            part.Append(object.data() + at, std::min<std::size_t>(256 * 1024, object.size() - at));
        part.Close();
    }
    EXPECT_GE(FreeBytes(), FreeSpaceReserve);
    // Opened anew after the first PartFile is closed and gone, so what it reports comes from the
    // disk.
    PartFile kept(root, entry);
    ASSERT_GT(kept.Kept(), 0);
    EXPECT_LT(kept.Kept(), static_cast<std::int64_t>(object.size()));
    std::string replayed;
    EXPECT_TRUE(kept.Replay([&](const char* data, std::size_t n) {
        replayed.append(data, n);
        return true;
    }));
    EXPECT_TRUE(replayed == object.substr(0, replayed.size()));
    EXPECT_EQ(static_cast<std::int64_t>(replayed.size()), kept.Kept());
}

}  // namespace
}  // namespace vorn::test
