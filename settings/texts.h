#pragma once
// The launcher's texts. The string table (resources/strings.txt) holds one
// block per language, at the language's base (settings/languages.h); a block
// runs up to its first id without a text. Entry n of a loaded block is text base + n.
#include <string>
#include <vector>

namespace vorn {

// The texts of one language: entry n is text n.
using TextList = std::vector<std::u16string>;

namespace text {

// Entries of a language block, by what they say. The build checks that the
// table's first block holds exactly these.
enum Id : int {
    FontFace = 0,           // "Cambria|Cambria": font resource | face of the status labels
    CheckingFiles = 1,      // "Checking files, please wait..."
    Checking = 2,           // "Checking "
    CouldNotUpdate = 3,     // "Could not update files"
    Downloading = 4,        // "Downloading " + a path
    Extracting = 5,         // "Extracting "
    DownloadComplete = 6,   // "Download complete, You may start the game"
    AllUpToDate = 7,        // "All files are up to date"
    DownloadingList = 8,    // "Downloading updates list"
    UpdateFailed = 9,       // "Update Failed"
    Loading = 10,           // "Loading..."
    FileProgress = 11,      // "File Progress"
    TotalProgress = 12,     // "Total Progress"
    Login = 13,             // "Login"
    Password = 14,          // "Password"
    RememberMe = 15,        // "Remember me"
    FileInUse = 16,         // "FILE IN USE!\n\nYour game is running ..."
    CaseSensitiveHint = 17, // "Path is case-sensitive - try to correct it."
    // Why a transfer failed, in a player's words (the technical detail follows).
    ServerNotTrusted = 18,   // "The update server's certificate is not trusted..."
    NoSecureConnection = 19, // "A secure connection to the update server could not be made..."
    ServerNotFound = 20,     // "The update server could not be found..."
    ServerRefused = 21,      // "The update server does not accept connections..."
    ServerTimedOut = 22,     // "The update server did not answer in time..."
    ConnectionLost = 23,     // "The connection to the update server broke off..."
    DownloadingSeveral = 24, // "Downloading %s files at once": objects that arrive side by side
    Finishing = 25,          // "Unpacking and checking the last files...": after the last byte
    SavingToDisk = 26,       // "Saving the files to the disk...": before the stamp vouches for them
    LauncherUpdated = 27,    // "The launcher has been updated and starts again..."
    // More of why a transfer failed, in a player's words.
    ServerTooSlow = 28,      // "The update server sent too slowly, so the download was given up..."
    DamagedDownload = 29,    // "A downloaded file was damaged on the way..."
    PartialAnswer = 30,      // "The update server did not send the whole file..."
    RedirectNotFollowed = 31,  // "The update server sent the launcher on to an address that it does not follow."
    Count                    // texts in a block
};

}  // namespace text

// The first language's block, built from resources/strings.txt into the
// program: for a launcher without a string table, and for the tests.
const TextList& BuiltInTexts();

// Text `id` of the built-in table beyond the language blocks (the message
// boxes that exist in one language only), UTF-8; empty when there is none.
std::string BuiltInText(int id);

// The block at `base` of the running executable's string table (empty when
// it has none).
TextList LoadLanguageTexts(int base);

}  // namespace vorn
