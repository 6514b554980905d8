// The write path: replies cut into objects by their sizes while they arrive,
// each object unpacked, digested and put in place by a worker of the pool.
#include <gtest/gtest.h>

#include "engine/fetch/fetch_sequence.h"
#include "engine/display/pass_display.h"
#include "tests/support/fake_controls.h"

namespace vorn::test {
namespace {

// The digest is taken of the plain content but the size of its bzip2 stream: the size tells where
// to cut the reply, the digest checks what comes out. Nothing here sets `unpacked`, so a test that
// needs that limit sets it itself.
File Entry(const std::string& path, const std::string& content) {
    File f;
    f.path = FromUtf8(path);
    ParseHash(f, Md5Hex(content));
    f.size = static_cast<std::int64_t>(Bz2(content).size());
    return f;
}

// The staged files below `dir`, by relative path.
std::vector<std::string> StagedFiles(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    // The iterator does not descend into linked directories by default, so a staged file written
    // through such a link would not be found here.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (platform::IsStagedName(e.path().filename().string())) out.push_back(e.path().lexically_relative(dir).string());
    return out;
}

// Hands `chunk` to the sequence's own reply as libcurl would.
size_t Feed(FetchSequence& sequence, const std::string& chunk) {
    // The cast only satisfies libcurl's callback signature, which takes a plain char pointer. The
    // result is the number of bytes accepted; libcurl ends a transfer when it differs from the
    // number offered.
    return FetchSequence::WriteCallback(const_cast<char*>(chunk.data()), 1, chunk.size(), &sequence.Reply());
}

// Common ground of the write path tests: a test fills `list`, calls Start(), feeds bytes and then
// calls Settle() before it looks at the files, because workers write them in the background. The
// reply keeps iterators into `list`, so the vector must not grow while a sequence is in use.
// `sequence` is declared last and is therefore destroyed first, before the list and display it was
// built on.
class WritePath : public ::testing::Test {
protected:
    PassRig rig;
    PassDisplay display{rig.Controls()};
    std::vector<File> list;
    std::optional<FetchSequence> sequence;

    void Start() {
        // The blank entry closes the list, and code that aims a reply by hand leaves it out with
        // `list.end() - 1`. It has to go in before the sequence is built, since a later push_back
        // could move the vector and leave the reply's iterators dangling. Each call adds one, so
        // refill `list` before starting again.
        list.push_back(File{});
        std::int64_t total = 0;
        for (const auto& f : list) total += f.size;
        sequence.reset();
        sequence.emplace(display, list, total);
    }
    ReplyCursor& Reply() { return sequence->Reply(); }
    // Waits for the workers; false when an object failed (its box is then shown).
    bool Settle() {
        // True does not mean that each file is in place: a digest mismatch also settles as true
        // and is seen through HashMismatch() and its box.
        if (sequence->SettleObjects(true)) return true;
        if (const auto message = sequence->ObjectFailureMessage()) Show(*message);
        return false;
    }
};

TEST_F(WritePath, ThreeStreamsInOneChunkGiveThreeVerifiedFilesAndMoveToTheFourthEntry) {
    const std::string a = "alpha", b(200000, 'b'), c = "gamma";
    list = {Entry("a.txt", a), Entry("b.bin", b), Entry("c.txt", c), Entry("d.txt", "delta")};
    Start();
    // Nothing separates the streams; the listed sizes tell where one ends and the next begins.
    const std::string chunk = Bz2(a) + Bz2(b) + Bz2(c);
    EXPECT_EQ(Feed(*sequence, chunk), chunk.size());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), a);
    EXPECT_EQ(ReadFile(rig.dir / "b.bin"), b);
    EXPECT_EQ(ReadFile(rig.dir / "c.txt"), c);
    EXPECT_EQ(Reply().next, list.begin() + 3);
    EXPECT_FALSE(Reply().job);  // nothing of the fourth has come
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "d.txt"));
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    EXPECT_FALSE(sequence->HashMismatch());
    // Received() counts compressed bytes as they came, not the 200,000 and more that were
    // unpacked.
    EXPECT_EQ(sequence->Received(), static_cast<std::int64_t>(chunk.size()));
    EXPECT_EQ(rig.status.tag, -4);
}

TEST_F(WritePath, BatchCutAcrossChunkBoundariesOfEverySize) {
    // Objects shorter and longer than the chunks, and a head ("BZh9") split
    // over two chunks, for every piece size up to past the first object.
    std::string big;
    // Changing digits keep the compressed stream long enough to span many chunks; a run of one
    // byte would shrink to almost nothing.
    for (int i = 0; big.size() < 300'000; ++i) big += std::to_string(i * 7919) + ",";
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"a.txt", "alpha"}, {"b\\big.dat", big}, {"c.txt", ""}, {"d.txt", "delta"}};
    // The folder must exist beforehand, because the write path does not create it and would fail
    // with ENOENT.
    std::filesystem::create_directory(rig.dir / "b");
    std::string batch;
    for (const auto& [path, content] : objects) batch += Bz2(content);
    std::vector<std::size_t> pieces;
    for (std::size_t n = 1; n <= Bz2("alpha").size() + 8; ++n) pieces.push_back(n);
    for (std::size_t n : {1000u, 4096u, 16384u, 65536u, 1u << 20}) pieces.push_back(n);
    for (const std::size_t piece : pieces) {
        // Files of the previous round are removed, or their correct content would hide a round
        // that wrote nothing.
        for (const auto& [path, content] : objects) std::filesystem::remove(platform::NativePath(path));
        list.clear();
        for (const auto& [path, content] : objects) list.push_back(Entry(path, content));
        Start();
        // substr stops at the end of the batch, so the last piece may be short: 10 bytes in pieces
        // of 4 go in as 4, 4 and 2, and each call must accept exactly that many.
        for (std::size_t at = 0; at < batch.size(); at += piece)
            ASSERT_EQ(Feed(*sequence, batch.substr(at, piece)), std::min(piece, batch.size() - at)) << piece;
        // True because the batch ends exactly where its last object ends; a reply that stops
        // inside an object gets false for the same arguments.
        ASSERT_TRUE(sequence->EndReply(Reply(), true)) << piece;
        ASSERT_TRUE(Settle()) << piece;
        for (const auto& [path, content] : objects)
            ASSERT_EQ(ReadFile(platform::NativePath(path)), content) << path << " in pieces of " << piece;
        EXPECT_EQ(sequence->Received(), static_cast<std::int64_t>(batch.size()));
    }
    EXPECT_TRUE(rig.boxes.Boxes().empty());
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, LastChunkOfALargeStreamIsUnpackedCompletely) {
    // bzip2 holds a whole block: the output of a stream's final bytes is far
    // larger than one output buffer and must all reach the file.
    std::string content;
    // A "BZh9" stream has blocks of 900,000 bytes, so these 3,000,000 take about four, and the
    // last one comes out only when the stream's final bytes go in.
    for (int i = 0; content.size() < 3'000'000; ++i) content += "line " + std::to_string(i) + " of the map\n";
    list = {Entry("map.dat", content)};
    Start();
    const std::string stream = Bz2(content);
    ASSERT_EQ(Feed(*sequence, stream), stream.size());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "map.dat"), content);
    EXPECT_EQ(Reply().next, list.begin() + 1);
    EXPECT_FALSE(sequence->HashMismatch());
}

TEST_F(WritePath, HtmlPageInPlaceOfAStreamAbortsAndKeepsTheReply) {
    const std::string a = "alpha";
    list = {Entry("a.txt", a), Entry("b.txt", "beta")};
    Start();
    const std::string page = "<html><body>404 Not Found</body></html>";
    const std::string chunk = Bz2(a) + page;
    // Zero although the bytes of a.txt at the front were used: a short count is what makes libcurl
    // abort the transfer.
    EXPECT_EQ(Feed(*sequence, chunk), 0u);
    EXPECT_EQ(ToUtf8(sequence->ServerText()), page);  // the text where the next stream should start
    EXPECT_TRUE(Reply().notObject);
    EXPECT_FALSE(sequence->EndReply(Reply(), false));
    // The object completed before the page still reaches its file; the abort concerns only what
    // follows it.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), a);
    EXPECT_EQ(Reply().next, list.begin() + 1);
    // The page's bytes are not counted, so progress stays at the end of the last real object.
    EXPECT_EQ(sequence->Received(), static_cast<std::int64_t>(Bz2(a).size()));
    // The retry goes on with the same entry.
    sequence->Aim(Reply(), list.begin() + 1, list.end() - 1);
    const std::string retry = Bz2("beta");
    EXPECT_EQ(Feed(*sequence, retry), retry.size());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "b.txt"), "beta");
}

TEST_F(WritePath, DigestMismatchIsReportedKeepsThePreviousFileAndTheSequenceGoesOn) {
    WriteFile(rig.dir / "a.txt", "previous");
    File wrong = Entry("a.txt", "expected");
    list = {wrong, Entry("b.txt", "beta")};
    // The size corrected after this call still takes effect because the reply walks this very
    // vector. Only the total keeps the earlier sum.
    Start();
    const std::string chunk = Bz2("something else") + Bz2("beta");
    // The list's size is that of the object the server really sends.
    list[0].size = static_cast<std::int64_t>(Bz2("something else").size());
    EXPECT_EQ(Feed(*sequence, chunk), chunk.size());
    EXPECT_TRUE(Settle());  // a mismatch does not stop the sequence; it fails the pass
    // Settle() returned true and so added no box; the sequence showed this one itself.
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].text, "Hashes mismatch!");
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, "a.txt");
    EXPECT_TRUE(sequence->HashMismatch());
    // The digest is checked before the new file takes the old one's place, so a mismatch costs the
    // player nothing.
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "previous");
    EXPECT_EQ(ReadFile(rig.dir / "b.txt"), "beta");
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, ObjectsFinishingOutOfOrderAreReportedInListOrder) {
    // Two workers: the first takes the large object, the second the small
    // ones behind it, which are done long before it.
    ScopedWorkers two("2");
    std::string big;
    for (int i = 0; big.size() < 4'000'000; ++i) big += "row " + std::to_string(i) + " of the large table\n";
    File large = Entry("large.dat", "not what arrives");
    // The digest is meant to be wrong but the size must be right: a wrong size would move the cut
    // and spoil the objects behind this one.
    large.size = static_cast<std::int64_t>(Bz2(big).size());
    File wrong = Entry("wrong.txt", "expected");
    wrong.size = static_cast<std::int64_t>(Bz2("different").size());
    list = {large, Entry("small.txt", "small"), wrong, Entry("last.txt", "last")};
    Start();
    const std::string chunk = Bz2(big) + Bz2("small") + Bz2("different") + Bz2("last");
    ASSERT_EQ(Feed(*sequence, chunk), chunk.size());
    ASSERT_TRUE(Settle());
    const auto boxes = rig.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The box of the large object comes first although the mismatch behind it is found earlier, so
    // results have to be held back until their turn in the list.
    EXPECT_EQ(boxes[0].caption, "large.dat");
    EXPECT_EQ(boxes[1].caption, "wrong.txt");
    EXPECT_TRUE(sequence->HashMismatch());
    EXPECT_EQ(ReadFile(rig.dir / "small.txt"), "small");
    EXPECT_EQ(ReadFile(rig.dir / "last.txt"), "last");
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "large.dat"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "wrong.txt"));
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, CutTransferLeavesThePreviousFileAndNoStagedFile) {
    WriteFile(rig.dir / "a.txt", "previous");
    std::string content;
    for (int i = 0; content.size() < 500'000; ++i) content += std::to_string(i * 7919) + ",";
    list = {Entry("a.txt", content)};
    Start();
    const std::string stream = Bz2(content);
    ASSERT_EQ(Feed(*sequence, stream.substr(0, stream.size() / 2)), stream.size() / 2);
    // Half of the object may already be unpacked at this point, but it goes to a staged file and
    // leaves the listed path alone.
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "previous");
    EXPECT_FALSE(sequence->EndReply(Reply(), true));  // the reply ended inside the object
    // The checks follow without a Settle(), so Abandon() must itself see to it that no worker is
    // still writing and that the staged file is gone when it returns.
    sequence->Abandon();  // the caller gives up on the transfer
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "previous");
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, ObjectThatUnpacksBeyondItsListedSizeIsStoppedAndRemoved) {
    // 40 MiB of zeros, 41,943,040 bytes, pack into fewer than 1000, so the compressed size gives
    // no hint of the output.
    const std::string bomb = Bz2(std::string(40 * 1024 * 1024, '\0'));
    ASSERT_LT(bomb.size(), 1000u);
    File entry = Entry("maps\\bomb.dat", "small");
    entry.unpacked = 5;
    // The true compressed size lets the whole object through the cut, so that the limit of 5 bytes
    // is what stops it.
    entry.size = static_cast<std::int64_t>(bomb.size());
    std::filesystem::create_directory(rig.dir / "maps");
    list = {entry};
    Start();
    // All bytes are accepted, as the limit is applied while unpacking and shows only in Settle().
    // Unlike a digest mismatch it counts as a failure there.
    EXPECT_EQ(Feed(*sequence, bomb), bomb.size());
    EXPECT_FALSE(Settle());
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_NE(rig.boxes.Boxes()[0].text.find("maps\\bomb.dat"), std::string::npos) << rig.boxes.Boxes()[0].text;
    EXPECT_NE(rig.boxes.Boxes()[0].text.find("unpacks to more than the 5 bytes"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "maps" / "bomb.dat"));
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, LinksAreReplacedOrRefusedNeverFollowed) {
    TempDir outside;
    std::filesystem::create_directory(outside.Path() / "folder");
    WriteFile(rig.dir / "other.txt", "precious");
    std::filesystem::create_symlink(rig.dir / "other.txt", rig.dir / "inside-link.txt");
    // Opening this path for writing in the ordinary way would follow the link and create its
    // target outside the game folder.
    std::filesystem::create_symlink(outside.Path() / "made-outside.txt", rig.dir / "dangling.txt");
    std::filesystem::create_directory_symlink(outside.Path() / "folder", rig.dir / "linked-folder");
    std::filesystem::create_directory_symlink(outside.Path() / "missing", rig.dir / "dangling-folder");

    // A link at the path itself: the verified file takes the link's place.
    list = {Entry("inside-link.txt", "new one"), Entry("dangling.txt", "also new")};
    Start();
    const std::string chunk = Bz2("new one") + Bz2("also new");
    ASSERT_EQ(Feed(*sequence, chunk), chunk.size());
    ASSERT_TRUE(Settle());
    // Reading the path back is not enough, since that would also succeed if the content had gone
    // through the link. The link must be gone and its old target unchanged.
    EXPECT_FALSE(std::filesystem::is_symlink(rig.dir / "inside-link.txt"));
    EXPECT_EQ(ReadFile(rig.dir / "inside-link.txt"), "new one");
    EXPECT_EQ(ReadFile(rig.dir / "other.txt"), "precious");
    EXPECT_EQ(ReadFile(rig.dir / "dangling.txt"), "also new");
    EXPECT_FALSE(std::filesystem::exists(outside.Path() / "made-outside.txt"));

    // A link in place of a folder: nothing is written through it.
    for (const std::string path : {"linked-folder\\x.txt", "dangling-folder\\x.txt"}) {
        // Each round expects exactly one box, so the one from the round before has to go.
        rig.boxes.Clear();
        list = {Entry(path, "x")};
        Start();
        Feed(*sequence, Bz2("x"));
        EXPECT_FALSE(Settle()) << path;
        ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
        // ELOOP is what POSIX reports for a link met where links must not be followed. Following
        // the dangling folder link would have given ENOENT instead.
        EXPECT_EQ(rig.boxes.Boxes()[0].caption, std::to_string(ELOOP)) << path;
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path() / "folder"));
    EXPECT_FALSE(std::filesystem::exists(outside.Path() / "missing"));
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, OutputFileThatCannotBeCreatedShowsTheFileInUseBox) {
    list = {Entry("missing-folder\\a.txt", "alpha")};
    Start();
    Feed(*sequence, Bz2("alpha"));
    EXPECT_FALSE(Settle());
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    EXPECT_EQ(rig.boxes.Boxes()[0].text, ToUtf8(rig.texts[16]));
    // When the very first object fails, the caption is the bare errno value; a missing folder
    // gives ENOENT.
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, std::to_string(ENOENT));
}

// The same fault as with a missing folder on the first entry, but behind an entry that succeeded:
// the box now names the path and has a fixed caption in place of the errno value.
TEST_F(WritePath, LaterOutputFileThatCannotBeCreatedNamesItsPath) {
    list = {Entry("a.txt", "alpha"), Entry("nowhere\\b.txt", "beta")};
    Start();
    const std::string chunk = Bz2("alpha") + Bz2("beta");
    EXPECT_EQ(Feed(*sequence, chunk), chunk.size());
    EXPECT_FALSE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "alpha");
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    const auto box = rig.boxes.Boxes()[0];
    // Only the first line is compared, so whatever detail follows the line break may vary.
    EXPECT_EQ(box.text.substr(0, box.text.find('\n')),
              "\"nowhere\\b.txt\" could not be written in the game folder. If the game or another program has it "
              "open, close that program and try again.");
    EXPECT_EQ(box.caption, "Unable to download...");
}

TEST_F(WritePath, CorruptStreamSaysTheDataWasDamagedWithTheBzipError) {
    list = {Entry("a.txt", std::string(10000, 'a'))};
    Start();
    std::string stream = Bz2(std::string(10000, 'a'));
    // The length stays the same, so the cut is still right. The middle byte lies behind the "BZh9"
    // head, which matters because data without that head would be taken for a server's text and
    // not for a damaged stream.
    stream[stream.size() / 2] ^= 0x55;
    Feed(*sequence, stream);
    EXPECT_FALSE(Settle());
    ASSERT_EQ(rig.boxes.Boxes().size(), 1u);
    // What happened in a player's words, the library's code after it.
    EXPECT_EQ(rig.boxes.Boxes()[0].caption, "Unable to download...");
    // rfind with position 0 tests whether the text starts with these words.
    EXPECT_EQ(rig.boxes.Boxes()[0].text.rfind("A downloaded file was damaged on the way.", 0), 0u);
    // libbzip2's error codes are negative, hence the minus sign; the code itself is left open.
    EXPECT_NE(rig.boxes.Boxes()[0].text.find("\na.txt (BZ_Error: -"), std::string::npos) << rig.boxes.Boxes()[0].text;
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "a.txt"));
    EXPECT_TRUE(StagedFiles(rig.dir).empty());
}

TEST_F(WritePath, OwnExecutableNameIsWrittenWithNewAppendedButOtherCaseIsNot) {
    rig.proc.exePath = rig.dir / "vorn-launcher";
    list = {Entry("vorn-launcher", "new launcher")};
    Start();
    EXPECT_EQ(Feed(*sequence, Bz2("new launcher")), Bz2("new launcher").size());
    ASSERT_TRUE(Settle());
    // An entry with the running program's own name goes beside it under another name and does not
    // replace it.
    EXPECT_EQ(ReadFile(rig.dir / "vorn-launcher.new"), "new launcher");

    list.clear();
    // The comparison with the program's name respects case, so this entry is an ordinary file and
    // keeps its name.
    list = {Entry("Vorn-Launcher", "other case")};
    Start();
    Feed(*sequence, Bz2("other case"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ReadFile(rig.dir / "Vorn-Launcher"), "other case");
}

TEST_F(WritePath, FetchedProgramsGetTheirExecuteBits) {
    // The two entries differ in name and in content, so the result does not tell which of them
    // marks a program.
    list = {Entry("game", "#!/bin/sh\necho hi\n"), Entry("data.txt", "plain")};
    Start();
    Feed(*sequence, Bz2("#!/bin/sh\necho hi\n") + Bz2("plain"));
    ASSERT_TRUE(Settle());
    auto perms = std::filesystem::status(rig.dir / "game").permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    perms = std::filesystem::status(rig.dir / "data.txt").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST(ProgressTexts, TransferAndSpeedTextsFollowTheDecimalUnits) {
    // The amount done is rounded down, the total up and the percentage down: 345.68 MB reads 346,
    // and 3.57% reads 3.
    EXPECT_EQ(ToUtf8(TransferText(12'345'678, 345'678'901)), "12 MB of 346 MB (3%)");
    EXPECT_EQ(ToUtf8(TransferText(1'500'000'000, 2'000'000'000)), "1.5 GB of 2.0 GB (75%)");
    // Exactly 1,000,000,000 bytes still read in MB; the change to GB comes above that.
    EXPECT_EQ(ToUtf8(TransferText(1'000'000'000, 1'000'000'000)), "1000 MB of 1000 MB (100%)");
    // The amounts read the same only at 100%.
    EXPECT_EQ(ToUtf8(TransferText(40'700'000, 41'400'000)), "40 MB of 42 MB (98%)");
    // At the end the amount done takes the total's rounding, 42, where rounding down would leave
    // it at 41 for good.
    EXPECT_EQ(ToUtf8(TransferText(41'400'000, 41'400'000)), "42 MB of 42 MB (100%)");
    EXPECT_EQ(ToUtf8(TransferText(5'000'000, 0)), "5 MB");  // no total: no division
    // A negative total is treated like none at all.
    EXPECT_EQ(ToUtf8(TransferText(5'000'000, -1)), "5 MB");
    // The manifest's total is not rounded up: 0.234567 MB reads 0.2, where the rule for transfers
    // would give 0.3.
    EXPECT_EQ(ToUtf8(ManifestTransferText(123'456, 234'567)), "0.1 MB of 0.2 MB");
    EXPECT_EQ(ToUtf8(SpeedText(999)), "999 B/s");
    EXPECT_EQ(ToUtf8(SpeedText(1000)), "1 KB/s");
    // The unit is chosen before rounding: 999,999 is below a million and stays in KB, then rounds
    // to 1000.
    EXPECT_EQ(ToUtf8(SpeedText(999'999)), "1000 KB/s");
    EXPECT_EQ(ToUtf8(SpeedText(2'500'000)), "2.5 MB/s");
}

TEST(StatusTexts, ArgumentReplacesTheMarkerOrIsAppended) {
    EXPECT_EQ(ComposeStatus(u"Downloading ", u"a\\b.dat"), u"Downloading a\\b.dat");
    // With a marker the argument takes its place; mere appending would leave the %s in the text.
    EXPECT_EQ(ComposeStatus(u"تحميل %s", u"a.dat"), u"تحميل a.dat");
    EXPECT_EQ(ExtractStatusArgument(u"Downloading ", u"Downloading a.dat"), u"a.dat");
    EXPECT_EQ(ExtractStatusArgument(u"تحميل %s", u"تحميل a.dat"), u"a.dat");
    // A text that does not fit the template yields an empty argument, not a part of the text.
    EXPECT_EQ(ExtractStatusArgument(u"Downloading ", u"Something else"), u"");
}

}  // namespace
}  // namespace vorn::test
