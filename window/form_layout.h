#pragma once
// The form resource (TMAINFORM): a JSON description of the window and its
// controls, read once for both front ends. Each control has its kind, place,
// Tag, visibility, caption, font and, decoded, the pictures the form carries
// for it ("pictureData": kind -> PNG file in hexadecimal).
#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skin/image.h"

namespace vorn {

enum class ControlKind { Image, ProgressBar, ImageButton, Label, Panel };

struct FormFont {
    std::string family;
    int pixelHeight = 0;                       // 0: the toolkit's default
    std::optional<std::array<int, 3>> colour;  // red, green, blue
};

struct ControlLayout {
    std::string name;
    ControlKind kind = ControlKind::Image;
    Rect bounds;
    int tag = 0;
    bool visible = true;
    bool enabled = true;
    std::string caption;  // UTF-8
    FormFont font;
    bool alignRight = false;
    bool rightToLeft = false;
    std::optional<unsigned> framesCount;
    std::optional<unsigned> interval;
    int max = 100;
    int peakOffsetX = 0;
    std::string onClick;  // the click handler's name, empty for none
    // Decoded pictures by kind ("up", "over", "down", "dis", "background",
    // "bar", "peak"); a picture that cannot be decoded is left out.
    std::map<std::string, Image> pictures;

    const Image& Picture(const std::string& kind) const;  // an empty picture when there is none
};

struct FormLayout {
    std::string object;   // the window's object name
    std::string caption;  // the window's caption
    Size client{980, 600};
    FormFont font;
    std::vector<ControlLayout> controls;  // in the form's order

    const ControlLayout* Find(std::string_view name) const;
};

// Reads a form description. A text that is no JSON object fails the build
// of the window ("LoadResource", see FailBuild).
FormLayout ParseFormLayout(std::string_view json);
FormLayout ParseFormLayout(std::span<const std::byte> json);

// The description in RCDATA resource `resource`; a missing one fails the
// build of the window ("FindResource").
FormLayout LoadFormLayout(const char* resource);

}  // namespace vorn
