/*
 * Builds the text of a .desktop file and puts it into the user's desktop folder. CreateDesktopIcon
 * finds the folder and hands over to WriteDesktopShortcut, which has DesktopEntryText assemble the
 * lines and then replaces the file in one go. Names and paths arrive as UTF-16 and become UTF-8
 * before any escaping.
 */
#include "frontends/windowed/desktop_shortcut.h"

#include "core/entry.h"
#include "platform/atomic_file.h"
#include "platform/qt/desktop_folder.h"

namespace vorn {
namespace {

// The icon beside the launcher when the installation ships one, else the
// launcher itself (file managers then show a generic program icon).
std::string IconFor(const std::filesystem::path& target) {
    const auto beside = target.parent_path() / "vorn-launcher.png";
    std::error_code ec;
    // With the error code overload a failed lookup does not throw; it counts as no icon.
    return std::filesystem::is_regular_file(beside, ec) ? beside.string() : target.string();
}

}  // namespace

bool IsPlainShortcutName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // A slash would lead into another folder, and a NUL would end the name early in system calls.
    return name.find(u'/') == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

// A raw line break would end the value and let the rest be read as another line of the entry.
std::string EscapeDesktopValue(const std::string& value) {
    std::string out;
    for (char ch : value) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += ch;
        }
    }
    return out;
}

std::string QuoteExecArgument(const std::string& argument) {
    // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%'
    // starts a field code and is doubled. The string-value escaping comes on
    // top, as readers undo it first.
    std::string quoted = "\"";
    for (char ch : argument) {
        // For example, a$b% becomes "a\$b%%" here, and the escaping at the end doubles the
        // backslash: "a\\$b%%". One backslash in the argument ends up as four.
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
        if (ch == '%') quoted += '%';
        quoted += ch;
    }
    quoted += '"';
    return EscapeDesktopValue(quoted);
}

std::string DesktopEntryText(const std::string& target, const std::string& name,
                             const std::string& workingFolder, const std::string& description,
                             const std::string& icon) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeDesktopValue(name) + "\n";
    text += "Comment=" + EscapeDesktopValue(description) + "\n";
    // QuoteExecArgument has already escaped its result; a second escaping would double the
    // backslashes again. The other values are not split into arguments and need no quotes.
    text += "Exec=" + QuoteExecArgument(target) + "\n";
    text += "Path=" + EscapeDesktopValue(workingFolder) + "\n";
    text += "Icon=" + EscapeDesktopValue(icon) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Game;\n";
    return text;
}

std::optional<std::filesystem::path> WriteDesktopShortcut(const std::filesystem::path& desktopFolder,
                                                          const std::u16string& target,
                                                          const std::u16string& name,
                                                          const std::u16string& workingFolder,
                                                          const std::u16string& description) {
    if (!IsPlainShortcutName(name)) return std::nullopt;
    const std::filesystem::path targetPath(ToUtf8(target));
    // The suffix is appended to the name as text, so a name with dots stays whole: "v1.2" gives
    // "v1.2.desktop".
    const auto file = desktopFolder / (ToUtf8(name) + ".desktop");
    const std::string text = DesktopEntryText(targetPath.string(), ToUtf8(name), ToUtf8(workingFolder),
                                              ToUtf8(description), IconFor(targetPath));

    // Replaced whole: a link of that name is replaced, never followed out of
    // the desktop folder.
    if (platform::ReplaceFile(file, text, {.mode = 0755}) != 0) return std::nullopt;
    return file;
}

void CreateDesktopIcon(const std::u16string& target, const std::u16string& name,
                       const std::u16string& workingFolder, const std::u16string& description) {
    // Checked before the desktop folder is looked up; WriteDesktopShortcut checks again because it
    // can be called directly.
    if (!IsPlainShortcutName(name)) return;
    const auto desktop = platform::UserDesktopFolder();
    if (!desktop) return;
    WriteDesktopShortcut(*desktop, target, name, workingFolder, description);
}

}  // namespace vorn
