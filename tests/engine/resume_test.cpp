// Cut transfers kept in part files: what a part file is taken for, what the
// sequence does with one when its object is settled, and which ones a pass
// clears away.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/fetch/fetch_sequence.h"
#include "engine/fetch/resume.h"
#include "engine/display/pass_display.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

File Entry(const std::string& path, const std::string& content, const std::string& object) {
    File f;
    f.path = FromUtf8(path);
    ParseHash(f, Md5Hex(content));
    f.size = static_cast<std::int64_t>(object.size());
    return f;
}

// The files whose part files lie in `folder` (relative to the working folder).
std::vector<std::string> Parts(const std::string& folder = "") {
    int error = 0;
    const platform::Folder opened = platform::Folder::Working().Descend(folder, false, error);
    std::vector<std::string> leaves = error == 0 ? opened.PartFileLeaves() : std::vector<std::string>{};
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

// Keeps the first `bytes` of `object` for `entry`, as a cut transfer would.
void Keep(const File& entry, const std::string& object, std::size_t bytes, const std::string& validator = "\"v1\"") {
    const platform::Folder root = platform::Folder::Working();
    PartFile part(root, entry);
    part.Restart(validator);
    part.Append(object.data(), bytes);
    part.Close();
}

class PartFiles : public ::testing::Test {
protected:
    PassRig rig;  // the game folder is the working folder
    const std::string content = Noise(200000);
    const std::string object = Bz2(content);
    const File entry = Entry("data\\big.dat", content, object);
    void SetUp() override { std::filesystem::create_directories(rig.dir / "data"); }
};

TEST_F(PartFiles, KeptBytesAreTakenOnlyForTheSameObject) {
    const std::size_t cut = object.size() * 6 / 10;
    File otherDigest = entry;
    ParseHash(otherDigest, Md5Hex("something else"));
    File otherSize = entry;
    otherSize.size += 1;
    File shorter = entry;  // the list now says the object is no longer than what is kept
    shorter.size = static_cast<std::int64_t>(cut);
    const struct {
        const char* name;
        File asked;
        bool taken;
    } cases[] = {
        {"same entry", entry, true},
        {"another digest", otherDigest, false},
        {"another size", otherSize, false},
        {"kept all of it", shorter, false},
    };
    const platform::Folder root = platform::Folder::Working();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keep(entry, object, cut);
        const PartFile part(root, c.asked);
        EXPECT_EQ(part.Kept(), c.taken ? static_cast<std::int64_t>(cut) : 0);
        EXPECT_EQ(part.Validator(), c.taken ? "\"v1\"" : "");
        // A part that is not taken is of no use to anything: it goes.
        EXPECT_EQ(Parts("data").size(), c.taken ? 1u : 0u);
    }
}

TEST_F(PartFiles, DamagedHeaderOrNoValidatorKeepsNothing) {
    const platform::Folder root = platform::Folder::Working();
    int error = 0;
    const platform::Folder data = root.Descend("data", false, error);
    ASSERT_EQ(error, 0);
    {
        platform::UniqueFd fd = platform::OpenPartFile(data, "big.dat", platform::PartAccess::Restart, error);
        ASSERT_TRUE(fd) << error;
        const std::string junk = "not a part file\n" + object.substr(0, 1000);
        ASSERT_EQ(platform::WriteAll(fd.Get(), junk.data(), junk.size()), junk.size());
    }
    EXPECT_EQ(PartFile(root, entry).Kept(), 0);
    EXPECT_TRUE(Parts("data").empty());

    // Bytes that came with no validator could not be guarded on the next request.
    Keep(entry, object, 1000, "");
    EXPECT_EQ(PartFile(root, entry).Kept(), 0);
    EXPECT_TRUE(Parts("data").empty());
}

TEST_F(PartFiles, PassClearsPartsOfFilesThatAreCurrentOrNoLongerListedAndStagedCleanupKeepsThem) {
    const std::string small = "x", smallObject = Bz2(small);
    const File rootEntry = Entry("root.dat", content, object);
    const File gone = Entry("data\\gone.dat", content, object);
    Keep(entry, object, 100);
    Keep(rootEntry, object, 100);
    Keep(gone, object, 100);
    const platform::Folder root = platform::Folder::Working();
    std::vector<std::pair<std::string, std::string>> found;
    RemoveStaleStagedFiles(root, {"data"}, &found);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"", "root.dat"}, {"data", "big.dat"}, {"data", "gone.dat"}}));
    EXPECT_EQ(Parts("data"), (std::vector<std::string>{"big.dat", "gone.dat"}));
    EXPECT_EQ(Parts(), std::vector<std::string>{"root.dat"});

    // Only data\big.dat is still to come; root.dat is current, gone.dat left the list.
    EXPECT_EQ(RemoveSettledPartFiles(root, found, {entry, File{}}), 2u);
    EXPECT_EQ(Parts("data"), std::vector<std::string>{"big.dat"});
    EXPECT_TRUE(Parts().empty());
}

// A sequence that takes an object on its own reply, as a single GET does.
class ResumedSequence : public PartFiles {
protected:
    PassDisplay display{rig.Controls()};
    std::vector<File> list;
    std::optional<FetchSequence> sequence;

    void Start() {
        list = {entry, File{}};
        sequence.reset();
        sequence.emplace(display, list, entry.size);
    }
    bool Take(const std::string& bytes) {
        return sequence->Take(sequence->Reply(), bytes.data(), bytes.size()) == bytes.size();
    }
    // What the next transfer's kept bytes do in the sequence: replayed first.
    bool Replay() {
        return sequence->Part(0).Replay(
            [&](const char* data, std::size_t n) { return sequence->Take(sequence->Reply(), data, n) == n; });
    }
};

TEST_F(ResumedSequence, CutTransferKeepsItsPartAndTheNextOneFinishesFromIt) {
    const std::size_t cut = object.size() * 6 / 10;
    Start();
    PartFile& first = sequence->Part(0);
    EXPECT_EQ(first.Kept(), 0);
    first.Restart("\"v1\"");
    const std::string head = object.substr(0, cut);
    ASSERT_TRUE(Take(head));
    first.Append(head.data(), head.size());
    EXPECT_FALSE(sequence->EndReply(sequence->Reply(), false));  // the connection dropped
    EXPECT_TRUE(sequence->SettleObjects(true));
    EXPECT_EQ(Parts("data"), std::vector<std::string>{"big.dat"});
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data" / "big.dat"));

    Start();  // the next pass
    EXPECT_EQ(sequence->Part(0).Kept(), static_cast<std::int64_t>(cut));
    ASSERT_TRUE(Replay());
    ASSERT_TRUE(Take(object.substr(cut)));
    EXPECT_TRUE(sequence->EndReply(sequence->Reply(), true));
    EXPECT_TRUE(sequence->SettleObjects(true));
    EXPECT_EQ(ReadFile(rig.dir / "data" / "big.dat"), content);
    EXPECT_TRUE(Parts("data").empty());  // in place: the part has done its work
    EXPECT_TRUE(rig.boxes.Boxes().empty());
}

TEST_F(ResumedSequence, KeptBytesThatAreNotTheObjectGoWithTheFailedObject) {
    // Bytes kept of another build of the object (same size, same digest
    // claimed): the stream or the digest tells, and the part goes.
    const std::string otherObject = Bz2(Noise(200000, 7));
    ASSERT_GE(otherObject.size(), object.size() / 2);
    const std::size_t cut = object.size() / 2;
    struct Case {
        const char* name;
        std::string kept;
    };
    for (const Case& c : {Case{"damaged stream", object.substr(0, 100) + std::string(cut - 100, 'x')},
                          Case{"another object's stream", otherObject.substr(0, cut)}}) {
        SCOPED_TRACE(c.name);
        Keep(entry, c.kept, c.kept.size());
        Start();
        ASSERT_EQ(sequence->Part(0).Kept(), static_cast<std::int64_t>(cut));
        if (Replay()) Take(object.substr(cut));
        sequence->EndReply(sequence->Reply(), true);
        sequence->SettleObjects(true);
        EXPECT_TRUE(sequence->ObjectFailure().has_value() || sequence->HashMismatch());
        EXPECT_TRUE(Parts("data").empty());
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "data" / "big.dat"));
        sequence.reset();
        rig.boxes.Clear();
    }
}

}  // namespace
}  // namespace vorn::test
