// A whole pass against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "engine/fetch/resume.h"
#include "engine/pass/update_pass.h"
#include "engine/display/player_words.h"
#include "tests/support/fake_controls.h"
#include "tests/support/http_server.h"
#include "tests/support/time_limit.h"

namespace vorn::test {
namespace {

class Pass : public ::testing::Test {
protected:
    PassRig rig;
    HttpServer server;

    // Publishes `files` (manifest path → content) with the given timestamps.
    void Publish(const std::vector<std::tuple<std::string, std::string, double>>& files) {
        std::string xml = "<files>\n";
        for (const auto& [path, content, ts] : files) {
            server.PutObject(path, content);
            std::string escaped;
            for (char ch : path) escaped += ch == '&' ? std::string("&amp;") : std::string(1, ch);
            xml += "  <normal path=\"" + escaped + "\" hash=\"" + Md5Hex(content) + "\" size=\"" +
                   std::to_string(Bz2(content).size()) + "\" timestamp=\"" + TimestampHex(ts) + "\"/>\n";
        }
        server.Put("files.xml", xml + "</files>\n");
    }

    PassOutcome Run(bool fullCheck = false) {
        auto thread = rig.MakeThread(server.BaseUrl(), fullCheck);
        thread->Start();
        thread->WaitFor();
        return thread->Outcome();
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (const auto& b : rig.boxes.Boxes()) out.push_back(b.caption + ": " + b.text);
        return out;
    }

    double StoredStamp() const {
        const std::string bytes = ReadFile(rig.dir / "bin" / "data.dat");
        if (bytes.size() != 8) return -1;
        double d;
        std::memcpy(&d, bytes.data(), 8);
        return d;
    }
};

TEST_F(Pass, InstallsEverythingStoresTheNewestStampAndThenFindsItCurrent) {
    Publish({{"bin\\game", "#!/bin/sh\necho game\n", 100.0},
             {"data\\maps\\town one.dat", std::string(300000, 'm'), 250.0},
             {"data\\café & bar.txt", "menu", 200.0}});
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent);
    EXPECT_EQ(ReadFile(rig.dir / "data/maps/town one.dat"), std::string(300000, 'm'));
    EXPECT_EQ(ReadFile(rig.dir / u8"data/café & bar.txt"), "menu");
    EXPECT_EQ(rig.Status(), "Download complete, You may start the game");
    EXPECT_EQ(StoredStamp(), 250.0);
    EXPECT_EQ(rig.stamp, 250.0);
    EXPECT_TRUE(rig.start.enabled);
    EXPECT_TRUE(rig.check.enabled);
    EXPECT_EQ(rig.totalBar.position, 1);
    EXPECT_EQ(rig.totalBar.max, 1);
    EXPECT_EQ(rig.taskbarObject.state, TaskbarState::NoProgress);
    EXPECT_TRUE(rig.boxes.Boxes().empty()) << ::testing::PrintToString(Captions());

    server.ClearRequests();
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent);  // quick check by stamp
    EXPECT_EQ(rig.Status(), "All files are up to date");
    EXPECT_EQ(server.Requests().size(), 1u);  // the manifest only
}

// What cut transfers and cut passes left in folders that have since left the
// list goes on the next pass, even one that fetches nothing; everything else
// there stays, and no link is followed.
TEST_F(Pass, PartAndStagedFilesInFoldersThatLeftTheListGo) {
    namespace fs = std::filesystem;
    Publish({{"data\\a.dat", "alpha", 10.0}});
    ASSERT_EQ(Run(), PassOutcome::FilesCurrent);
    const platform::Folder root = platform::Folder::Working();
    // A part file of `path` and a staged file beside it, as a cut pass leaves them.
    auto leaveBehind = [&](const std::string& path) {
        File entry;
        entry.path = FromUtf8(path);
        entry.size = 1000;
        PartFile part(root, entry);
        part.Restart("\"v\"");
        part.Append("BZh9", 4);
        part.Close();
        const auto [folderPath, leaf] = platform::SplitFolderAndLeaf(path);
        int error = 0;
        const platform::Folder folder = root.Descend(folderPath, false, error);
        ASSERT_EQ(error, 0) << path;
#ifndef _WIN32  // a Windows staged name ends with a dot, which no path of the file system's own layer reaches
        platform::StagedFile staged;
        ASSERT_EQ(staged.Create(folder, leaf), 0);
        for (const auto& e : fs::directory_iterator(platform::NativePath(folderPath))) {
            std::string name = e.path().filename().string();
            if (!platform::IsStagedName(name)) continue;
            name.insert(name.size() - 1, "9");  // another staged name, which outlives this one
            fs::copy_file(e.path(), e.path().parent_path() / name);
            break;
        }
#endif
    };
    auto launcherFiles = [](const fs::path& folder) {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) n += platform::IsStagedName(e.path().filename().string());
        return n + platform::Folder::At(folder).PartFileLeaves().size();
    };
    fs::create_directories(rig.dir / "old" / "deeper");
    leaveBehind("old\\gone.dat");
    leaveBehind("old\\deeper\\gone too.dat");
    leaveBehind("data\\gone.dat");
    WriteFile(rig.dir / "old" / "notes.txt", "the player's");
#ifndef _WIN32
    ASSERT_EQ(launcherFiles(rig.dir / "old"), 2u);
#else
    ASSERT_EQ(launcherFiles(rig.dir / "old"), 1u);
#endif
#ifndef _WIN32  // Wine makes no links
    TempDir outside;
    fs::create_directories(outside.Path() / "kept");
    fs::create_symlink(outside.Path() / "kept", rig.dir / "old" / "link");
    {
        File entry;
        entry.path = u"kept\\x.dat";
        entry.size = 1000;
        PartFile part(platform::Folder::At(outside.Path()), entry);
        part.Restart("\"v\"");
        part.Append("BZh9", 4);
        part.Close();
    }
#endif

    EXPECT_EQ(Run(), PassOutcome::FilesCurrent);
    EXPECT_EQ(rig.Status(), "All files are up to date");
    for (const char* folder : {"old", "old/deeper", "data"}) EXPECT_EQ(launcherFiles(rig.dir / folder), 0u) << folder;
    EXPECT_EQ(ReadFile(rig.dir / "old" / "notes.txt"), "the player's");
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), "alpha");
#ifndef _WIN32
    EXPECT_EQ(platform::Folder::At(outside.Path() / "kept").PartFileLeaves(), std::vector<std::string>{"x.dat"});
#endif
}

// An operator who moved the update folder sends files.xml on to its new
// place: the list comes from there, and so does everything after it.
TEST_F(Pass, AListSentOnToAnotherFolderBringsThePassThere) {
    Publish({{"data\\a.dat", "alpha", 10.0}, {"b.dat", "beta", 10.0}});
    HttpServer old;
    old.Script("files.xml", HttpServer::Reply::Redirect(301, server.BaseUrl() + "files.xml"), -1);
    auto thread = rig.MakeThread(old.BaseUrl());
    thread->Start();
    thread->WaitFor();
    EXPECT_EQ(thread->Outcome(), PassOutcome::FilesCurrent) << ::testing::PrintToString(Captions());
    EXPECT_EQ(ReadFile(rig.dir / "data" / "a.dat"), "alpha");
    EXPECT_EQ(ReadFile(rig.dir / "b.dat"), "beta");
    ASSERT_EQ(old.Requests().size(), 1u);
    EXPECT_EQ(old.Requests()[0].path, "files.xml");
    EXPECT_EQ(thread->Settings().address, FromUtf8(server.BaseUrl()));
}

TEST_F(Pass, EmptyManifestIsUpToDateAndWritesNoStamp) {
    server.Put("files.xml", "<files/>");
    EXPECT_EQ(Run(), PassOutcome::FilesCurrent);
    EXPECT_EQ(rig.Status(), "All files are up to date");
    EXPECT_EQ(rig.status.tag, 7);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
}

TEST_F(Pass, RejectedManifestsEndThePassWithTheButtonsEnabled) {
    struct Case {
        std::string xml, box;
    } cases[] = {
        {"not xml at all", "Error in XML file!: "},
        {"<files><timestamp/></files>", "Error in XML file!: Invalid XML (contains <timestamp />)!"},
        {"<files><normal path=\"..\\..\\etc\\passwd\" hash=\"0123456789abcdef0123456789abcdef\" size=\"5\"/></files>",
         "Error in XML file!: Refusing \"..\\..\\etc\\passwd\" from the update list"},
        {"<files><normal path=\"/etc/passwd\" hash=\"0123456789abcdef0123456789abcdef\" size=\"5\"/></files>",
         "Error in XML file!: Refusing \"/etc/passwd\" from the update list: absolute path."},
    };
    for (const auto& c : cases) {
        rig.boxes.Clear();
        server.Put("files.xml", c.xml);
        EXPECT_EQ(Run(), PassOutcome::Failed) << c.xml;
        ASSERT_EQ(Captions().size(), 1u) << c.xml;
        EXPECT_EQ(Captions()[0].rfind(c.box, 0), 0u) << Captions()[0];
        EXPECT_TRUE(rig.start.enabled);
        EXPECT_EQ(rig.Status(), "Could not update files") << "the screen must not look ready";
        EXPECT_EQ(rig.totalBar.position, 0) << "a failed pass leaves the bars empty";
    }
}

// A wrong update address: the server answers with an error status or with a
// web page. Either is a failed transfer of the list, named with its address.
TEST_F(Pass, ErrorStatusOrWebPageForTheListIsAFailedTransferNamingTheAddress) {
    const std::string address = server.BaseUrl() + "files.xml";
    struct Case {
        HttpServer::Reply reply;
        std::string box;
    } cases[] = {
        {HttpServer::Reply::Html(404, "<html><body>Not Found</body></html>"), "HTTP 404: " + address},
        {HttpServer::Reply::Html(500, "<files/>"), "HTTP 500: " + address},
        {HttpServer::Reply::Html(200, "\n<!DOCTYPE html>\n<html><body>Welcome</body></html>"),
         "The server sent a web page, not the update list: " + address},
    };
    for (const auto& c : cases) {
        rig.boxes.Clear();
        server.Script("files.xml", c.reply);
        EXPECT_EQ(Run(), PassOutcome::Failed) << c.box;
        ASSERT_EQ(Captions().size(), 1u) << c.box;
        EXPECT_EQ(Captions()[0], "Unable to download...: " + c.box);
        EXPECT_EQ(rig.Status(), "Could not update files");
        EXPECT_EQ(rig.status.tag, 3);
        EXPECT_EQ(rig.totalBar.position, 0);
        EXPECT_EQ(rig.fileBar.position, 0);
        EXPECT_TRUE(rig.start.enabled);
        EXPECT_EQ(rig.stamp, 0.0);
    }
}

TEST(TransferFailureText, NamesTheStatusOrTheReasonAndHidesCredentials) {
    EXPECT_EQ(ManifestTransferFailure(CURLE_HTTP_RETURNED_ERROR, 403, "http://h/files.xml"), "HTTP 403: http://h/files.xml");
    EXPECT_EQ(ManifestTransferFailure(CURLE_COULDNT_RESOLVE_HOST, 0, "http://h/files.xml"),
              std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) + ": http://h/files.xml");
    EXPECT_EQ(AddressForDisplay("https://user:secret@update.example.org/v@1/files.xml"),
              "https://update.example.org/v@1/files.xml");
    EXPECT_EQ(AddressForDisplay("http://127.0.0.1:8/files.xml"), "http://127.0.0.1:8/files.xml");
    EXPECT_TRUE(LooksLikeWebPage("\xEF\xBB\xBF  <HTML lang=en>"));
    EXPECT_FALSE(LooksLikeWebPage("<?xml version=\"1.0\"?><files/>"));
}

TEST_F(Pass, EntriesThatCannotBeRightRefuseTheManifestBeforeAnythingIsFetched) {
    const std::string hash = Md5Hex("content");
    const std::string good = "<normal path=\"good.txt\" hash=\"" + Md5Hex("good") + "\" size=\"" +
                             std::to_string(Bz2("good").size()) + "\" timestamp=\"4059000000000000\"/>";
    server.PutObject("good.txt", "good");
    struct Case {
        std::string entry, path, why;
    } cases[] = {
        {"<normal path=\"a.txt\" hash=\"" + hash + "\"/>", "a.txt", "it has no size"},
        {"<normal path=\"a.txt\" hash=\"" + hash + "\" size=\"0\"/>", "a.txt", "it has no size"},
        {"<critical path=\"a.txt\" hash=\"" + hash + "\" size=\"-7\"/>", "a.txt", "it has no size"},
        {"<normal path=\"a.txt\" hash=\"" + hash + "\" size=\"1125899906842625\"/>", "a.txt",
         "its size (1125899906842625 bytes) is beyond any disk"},
        {"<normal path=\"a.txt\" hash=\"" + hash + "\" size=\"9\" unpacked=\"4611686018427387904\"/>", "a.txt",
         "its unpacked size (4611686018427387904 bytes) is beyond any disk"},
        {"<self path=\"vorn-launcher\" hash=\"" + hash + "\" size=\"9\" unpacked=\"1125899906842625\"/>",
         "vorn-launcher", "its unpacked size (1125899906842625 bytes) is beyond any disk"},
        {"<normal path=\"bin\\data.dat\" hash=\"" + hash + "\" size=\"9\"/>", "bin\\data.dat",
         "it would overwrite the update stamp"},
        {"<normal path=\"Bin\\.\\DATA.dat\" hash=\"" + hash + "\" size=\"9\"/>", "Bin\\.\\DATA.dat",
         "it would overwrite the update stamp"},
        {"<normal path=\"bin\\Data.DAT\\.\\\" hash=\"" + hash + "\" size=\"9\"/>", "bin\\Data.DAT\\.\\",
         "it would overwrite the update stamp"},
        {"<normal path=\"vorn-launcher\" hash=\"" + hash + "\" size=\"9\"/>", "vorn-launcher",
         "it would overwrite the launcher itself"},
        {"<normal path=\"update.sh\" hash=\"" + hash + "\" size=\"9\"/>", "update.sh",
         "it would overwrite the update script"},
        {"<normal path=\".\\VORN-Launcher\" hash=\"" + hash + "\" size=\"9\"/>", ".\\VORN-Launcher",
         "it would overwrite the launcher itself"},
    };
    for (const auto& c : cases) {
        rig.boxes.Clear();
        server.ClearRequests();
        server.Put("files.xml", "<files>" + c.entry + good + "</files>");
        EXPECT_EQ(Run(), PassOutcome::Failed) << c.entry;
        ASSERT_EQ(Captions().size(), 1u) << c.entry;
        EXPECT_EQ(Captions()[0], "Error in XML file!: Refusing \"" + c.path + "\" from the update list: " + c.why + ".");
        EXPECT_EQ(server.Requests().size(), 1u);  // the manifest only
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "good.txt"));
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
        EXPECT_TRUE(rig.start.enabled);
    }
}

// Two entries for one file would both be fetched into it, and each full
// check would flip its content to the other's.
TEST_F(Pass, TwoEntriesNamingOneFileRefuseTheListNamingBoth) {
    const std::pair<std::string, std::string> pairs[] = {
        {"a\\b.txt", "a/b.txt"},
        {"x.txt", ".\\x.txt"},
        {"data\\Map.dat", "DATA\\.\\map.DAT"},
        {"sub//x.txt", "sub\\x.txt"},
        {"\u00c4rger.txt", "\u00e4rger.txt"},
    };
    for (const auto& [first, second] : pairs) {
        rig.boxes.Clear();
        server.ClearRequests();
        Publish({{first, "first content", 100.0}, {"good.txt", "good", 100.0}, {second, "second content", 200.0}});
        EXPECT_EQ(Run(), PassOutcome::Failed) << first << " | " << second;
        ASSERT_EQ(Captions().size(), 1u) << first << " | " << second;
        EXPECT_EQ(Captions()[0], "Error in XML file!: Refusing \"" + first + "\" and \"" + second +
                                     "\" from the update list: they name the same file.");
        EXPECT_EQ(server.Requests().size(), 1u);  // the list only
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "good.txt"));
        EXPECT_EQ(rig.Status(), "Could not update files");
    }
    // Names that only a locale's rules would merge are two files.
    rig.boxes.Clear();
    Publish({{"aa.txt", "double a", 100.0},
             {"\u00e5.txt", "ring", 100.0},
             {"\u0131.txt", "dotless", 100.0},
             {"i.txt", "dotted", 100.0}});
    EXPECT_EQ(Run(true), PassOutcome::FilesCurrent) << ::testing::PrintToString(Captions());
    EXPECT_EQ(ReadFile(rig.dir / "aa.txt"), "double a");
    EXPECT_EQ(ReadFile(rig.dir / u8"\u00e5.txt"), "ring");
    EXPECT_EQ(ReadFile(rig.dir / u8"\u0131.txt"), "dotless");
    EXPECT_EQ(ReadFile(rig.dir / "i.txt"), "dotted");
}

TEST_F(Pass, ManifestLongerThanTheBoundIsRefusedWhileItArrives) {
    std::string huge = "<files>";
    huge.resize(static_cast<std::size_t>(ManifestSizeLimit) + 1, ' ');
    server.Put("files.xml", huge + "</files>");
    for (const bool announced : {true, false}) {
        rig.boxes.Clear();
        HttpServer::Reply reply;
        reply.sendContentLength = announced;
        server.Script("files.xml", reply);
        EXPECT_EQ(Run(), PassOutcome::Failed);
        ASSERT_EQ(Captions().size(), 1u);
        EXPECT_EQ(Captions()[0], "Unable to download...: The update list (files.xml) is longer than 64 MiB; it is refused.");
        EXPECT_EQ(rig.Status(), "Could not update files");
        EXPECT_TRUE(rig.start.enabled);
    }
}

TEST_F(Pass, UnpackedSizesThatDoNotFitFetchNothing) {
    server.PutObject("a.txt", "alpha");
    server.Put("files.xml", "<files><normal path=\"a.txt\" hash=\"" + Md5Hex("alpha") + "\" size=\"" +
                                std::to_string(Bz2("alpha").size()) +
                                "\" unpacked=\"1000000000000000\" timestamp=\"4059000000000000\"/></files>");
    EXPECT_EQ(Run(), PassOutcome::FetchFailed);
    ASSERT_EQ(Captions().size(), 1u);
    EXPECT_EQ(Captions()[0].rfind("Unable to download...: Not enough disk space: 1000000068 MB needed, ", 0), 0u)
        << Captions()[0];
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "a.txt"));
}

// Lists whose sizes add up past the largest 64-bit number. Entries beyond
// any disk refuse the list; sizes that each could be real hold the totals (the
// check's and the disk-space guard's) at their largest value instead of
// wrapping to a small or negative sum that would let everything through.
TEST_F(Pass, TotalsOfHugeEntriesDoNotWrap) {
    auto list = [](int count, const std::string& size, const std::string& unpacked) {
        std::string xml = "<files>\n";
        for (int i = 0; i < count; ++i)
            xml += "<normal path=\"f" + std::to_string(i) + "\" hash=\"" + Md5Hex("x") + "\" size=\"" + size +
                   "\" unpacked=\"" + unpacked + "\" timestamp=\"4059000000000000\"/>\n";
        return xml + "</files>\n";
    };
    const std::string largest = std::to_string(LargestRealSize);
    struct Case {
        std::string xml;
        PassOutcome outcome;
        std::string box;
    } cases[] = {
        {list(4, "9", "4611686018427387904"), PassOutcome::Failed,
         "Error in XML file!: Refusing \"f0\" from the update list: its unpacked size (4611686018427387904 bytes)"},
        {list(10, "999999999999999999", "9"), PassOutcome::Failed,
         "Error in XML file!: Refusing \"f0\" from the update list: its size (999999999999999999 bytes)"},
        {list(8200, largest, largest), PassOutcome::FetchFailed,
         "Unable to download...: Not enough disk space: 9223372036855 MB needed, "},
    };
    for (const auto& c : cases) {
        rig.boxes.Clear();
        server.ClearRequests();
        server.Put("files.xml", c.xml);
        EXPECT_EQ(Run(), c.outcome) << c.box;
        ASSERT_EQ(Captions().size(), 1u) << c.box;
        EXPECT_EQ(Captions()[0].rfind(c.box, 0), 0u) << Captions()[0];
        EXPECT_EQ(server.Requests().size(), 1u);  // the list only
        EXPECT_FALSE(std::filesystem::exists(rig.dir / "f0"));
    }
}

TEST_F(Pass, InvalidHashStopsThePassWithButtonsDisabled) {
    server.Put("files.xml", "<files><normal path=\"a\" hash=\"xyz\" size=\"5\"/></files>");
    EXPECT_EQ(Run(), PassOutcome::Stopped);
    ASSERT_EQ(Captions().size(), 1u);
    EXPECT_EQ(Captions()[0], "Error: Invalid hash: xyz");
    EXPECT_FALSE(rig.start.enabled);
    EXPECT_FALSE(rig.check.enabled);
}

// A list that cannot be fetched is told in the player's words first, then
// curl's text and the address.
TEST_F(Pass, UnreachableServerReportsCouldNotUpdateInThePlayersWords) {
    const std::string tlsToPlainServer = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const struct {
        std::string address, words;
        CURLcode result;
    } cases[] = {
        {"http://127.0.0.1:1/", "The update server does not accept connections right now. Try again later.",
         CURLE_COULDNT_CONNECT},
        {tlsToPlainServer, "A secure connection to the update server could not be made.", CURLE_SSL_CONNECT_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        rig.boxes.Clear();
        rig.status.tag = 1;
        auto thread = rig.MakeThread(c.address);
        thread->Start();
        thread->WaitFor();
        EXPECT_EQ(thread->Outcome(), PassOutcome::Failed);
        ASSERT_EQ(Captions().size(), 1u);
        EXPECT_EQ(Captions()[0], "Unable to download...: " + c.words + "\n" + curl_easy_strerror(c.result) + ": " +
                                     c.address + "files.xml");
        EXPECT_EQ(rig.Status(), "Could not update files");
        EXPECT_EQ(rig.status.tag, 3);
        EXPECT_TRUE(rig.start.enabled);
        EXPECT_EQ(rig.fileBar.position, 0);
        EXPECT_EQ(rig.totalBar.position, 0);
    }
}

// Each kind of failed connection has its words; the rest keep curl's text alone.
TEST(PlayersWords, NameTheKindOfConnectionFailure) {
    const TextList texts = EnglishTexts();
    EXPECT_EQ(InPlayersWords(&texts, CURLE_PEER_FAILED_VERIFICATION, "detail"),
              "The update server's certificate is not trusted, so nothing was downloaded.\ndetail");
    EXPECT_EQ(InPlayersWords(&texts, CURLE_COULDNT_RESOLVE_HOST, "d").substr(0, 39),
              "The update server could not be found. C");
    EXPECT_EQ(InPlayersWords(&texts, CURLE_HTTP_RETURNED_ERROR, "HTTP 404: x"), "HTTP 404: x");
    EXPECT_EQ(InPlayersWords(nullptr, CURLE_COULDNT_CONNECT, "d"), "d");  // no texts: the detail still goes
}

TEST_F(Pass, AddressWithoutSlashIsABuildThatCannotRun) {
    try {
        rig.MakeThread("http://127.0.0.1:1");
        ADD_FAILURE() << "constructed";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Reach(), FailureReach::Build);
        EXPECT_EQ(failure.Messages(), std::vector<Message>({{"Address is not ending with \"/\"! (Did you use Setwright?)",
                                                             "Error", platform::Icon::Error}}));
    }
    EXPECT_TRUE(Captions().empty());  // the front end shows it
}

TEST_F(Pass, FailedFetchEndsWithoutTheEndStepsAndKeepsTheStamp) {
    Publish({{"a.txt", "alpha", 10.0}, {"b.txt", "beta", 20.0}});
    server.Script("files.xml", HttpServer::Reply{}, 1);  // the manifest goes through,
    server.Script("*", HttpServer::Reply::Html(500, "<html>boom</html>"), -1);  // every object fails
    std::optional<PassOutcome> told;
    auto settings = rig.Settings(server.BaseUrl());
    settings.passEnded = [&](PassOutcome outcome) { told = outcome; };
    UpdatePass thread(&rig.stamp, &rig.taskbar, settings);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.Outcome(), PassOutcome::FetchFailed);
    EXPECT_EQ(told, PassOutcome::FetchFailed);  // the front end ends the launcher
    EXPECT_EQ(rig.Status(), "Could not update files");
    EXPECT_EQ(rig.status.tag, 3);
    EXPECT_FALSE(rig.start.enabled);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
    EXPECT_EQ(rig.stamp, 0.0);
}

// The up-front check of the list reads only the text of its paths; a link in
// the game folder is met where a file would be written through it.
TEST_F(Pass, ALinkInTheGameFolderNeverLeadsAWriteOutside) {
    TempDir outside;
    std::filesystem::create_directory_symlink(outside.Path(), rig.dir / "maps");
    Publish({{"maps\\town.dat", "town", 10.0}, {"readme.txt", "hello", 10.0}});
    EXPECT_EQ(Run(), PassOutcome::FetchFailed);
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
    EXPECT_EQ(rig.stamp, 0.0);
    ASSERT_FALSE(Captions().empty());
    EXPECT_NE(Captions()[0].find("maps"), std::string::npos) << Captions()[0];
}

TEST_F(Pass, DigestMismatchFailsThePassSoTheNextOneFetchesAgain) {
    Publish({{"a.txt", "alpha", 10.0}});
    server.PutObject("a.txt", "tampered");
    EXPECT_EQ(Run(), PassOutcome::FetchFailed);
    EXPECT_EQ(rig.stamp, 0.0);
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "bin" / "data.dat"));
}

TEST_F(Pass, ConnectionThatStallsIsGivenUp) {
    std::string noise(20000, '\0');
    std::uint32_t x = 12345;
    for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    Publish({{"a.bin", noise, 10.0}});  // several pieces, with pauses longer than the guard between them
    server.Script("download.php", HttpServer::Reply::Pieces(1000, std::chrono::milliseconds(9000)));
    auto settings = rig.Settings(server.BaseUrl());
    settings.connection.floorSeconds = 1;
    UpdatePass thread(&rig.stamp, &rig.taskbar, settings);
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.Outcome(), PassOutcome::FetchFailed);
    ASSERT_FALSE(rig.boxes.Boxes().empty());
    EXPECT_EQ(rig.boxes.Boxes().back().text.find("Path is case-sensitive"), std::string::npos);
    EXPECT_EQ(rig.boxes.Boxes().back().text.rfind("The update server sent too slowly", 0), 0u)
        << rig.boxes.Boxes().back().text;
}

#ifndef _WIN32  // FIFOs, sockets and links to devices are POSIX kinds of file, and Wine makes no links
// What stands at an entry's path and is no regular file is never read: the
// pass puts the file in its place. What may not be replaced (a folder, a link
// that leads out of the game folder) fails the pass with a box naming it.
TEST_F(Pass, SpecialFilesAtAnEntrysPathAreReplacedAndNeverRead) {
    namespace fs = std::filesystem;
    fs::create_directories(rig.dir / "data");
    ASSERT_EQ(::mkfifo((rig.dir / "data/fifo.bin").c_str(), 0644), 0);
    fs::create_symlink("missing", rig.dir / "data/dangling.bin");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "data/socket.bin");
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    const std::vector<std::string> names = {"fifo", "dangling", "socket"};
    std::vector<std::tuple<std::string, std::string, double>> files;
    for (const auto& name : names) files.emplace_back("data\\" + name + ".bin", "right " + name, 10.0);
    Publish(files);
    for (const bool fullCheck : {true, false}) {  // the first pass replaces everything
        PassOutcome outcome{};
        RunWithin(std::chrono::seconds(60), "a pass over special files", [&] { outcome = Run(fullCheck); });
        EXPECT_EQ(outcome, PassOutcome::FilesCurrent) << ::testing::PrintToString(Captions());
    }
    for (const auto& name : names) {
        const fs::path file = rig.dir / "data" / (name + ".bin");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << name;
        EXPECT_EQ(ReadFile(file), "right " + name);
    }
    EXPECT_TRUE(rig.boxes.Boxes().empty()) << ::testing::PrintToString(Captions());

    fs::create_directories(rig.dir / "data/folder.bin/inside");
    fs::create_symlink("/dev/zero", rig.dir / "data/zero.bin");
    for (const std::string name : {"folder", "zero"}) {
        rig.boxes.Clear();
        Publish({{"data\\" + name + ".bin", "a file", 10.0}});
        PassOutcome outcome{};
        RunWithin(std::chrono::seconds(60), "a pass over a folder or a device", [&] { outcome = Run(true); });
        EXPECT_EQ(outcome, PassOutcome::FetchFailed) << name;
        ASSERT_FALSE(Captions().empty());
        EXPECT_NE(Captions()[0].find("\"data\\" + name + ".bin\""), std::string::npos) << Captions()[0];
    }
    EXPECT_TRUE(fs::is_directory(rig.dir / "data/folder.bin/inside"));
    EXPECT_EQ(fs::read_symlink(rig.dir / "data/zero.bin"), "/dev/zero");
}
#endif  // _WIN32

TEST_F(Pass, FullCheckRepairsADamagedFile) {
    Publish({{"a.txt", "alpha", 10.0}, {"b.txt", "beta", 10.0}});
    ASSERT_EQ(Run(), PassOutcome::FilesCurrent);
    WriteFile(rig.dir / "a.txt", "damaged");
    server.ClearRequests();
    ASSERT_EQ(Run(false), PassOutcome::FilesCurrent);  // quick check trusts the stamp
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "damaged");
    ASSERT_EQ(Run(true), PassOutcome::FilesCurrent);
    EXPECT_EQ(ReadFile(rig.dir / "a.txt"), "alpha");
}

}  // namespace
}  // namespace vorn::test
