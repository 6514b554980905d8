/*
 * Reads a form from its JSON resource into a FormLayout. The bytes are found by resource name,
 * viewed as text and parsed; the form's own values are read first, then each entry of its controls
 * array. Text, integer and boolean fields that are missing or of another type take a default,
 * while a missing resource or a document that is not a JSON object fails the build. Pictures are
 * decoded here too, so later code gets ready images.
 */
#include "window/form_layout.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>

#include "platform/resources.h"
#include "skin/png_codec.h"
#include "window/window_failures.h"

namespace vorn {
namespace {

using Json = nlohmann::json;

std::string Text(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int Number(const Json& object, const char* key, int otherwise = 0) {
    const auto found = object.find(key);
    // Only JSON integers count: 12 is taken, but 12.5 or "12" gives the fallback.
    return found != object.end() && found->is_number_integer() ? found->get<int>() : otherwise;
}

bool Flag(const Json& object, const char* key, bool otherwise) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? found->get<bool>() : otherwise;
}

FormFont ReadFont(const Json& object) {
    FormFont font;
    const auto found = object.find("font");
    // Without a font object the caller gets FormFont's own defaults.
    if (found == object.end() || !found->is_object()) return font;
    font.family = Text(*found, "family");
    font.pixelHeight = std::abs(Number(*found, "height"));  // a negative height is the pixel height
    // The colour is taken only from an array of exactly three entries; otherwise the default
    // stays.
    if (const auto colour = found->find("color"); colour != found->end() && colour->is_array() && colour->size() == 3)
        font.colour = std::array<int, 3>{(*colour)[0].get<int>(), (*colour)[1].get<int>(), (*colour)[2].get<int>()};
    return font;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // No digit has the value -1, so the caller can tell a bad character from '0'.
    return -1;
}

// A picture the form carries: a PNG file in hexadecimal. Empty when it
// cannot be read, as a missing picture.
Image DecodeHexPicture(const std::string& hex) {
    // Each byte takes two digits, so an odd length cannot be a whole file.
    if (hex.empty() || hex.size() % 2 != 0) return {};
    std::vector<std::byte> png(hex.size() / 2);
    for (std::size_t i = 0; i < png.size(); ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        // The first digit is the high half: "4F" gives 4 << 4 | 15, which is 79.
        png[i] = std::byte(high << 4 | low);
    }
    try {
        return DecodePng(png);
    } catch (const std::runtime_error&) {
        // A runtime error from the decoder costs the form this one picture, not the whole load.
        return {};
    }
}

ControlKind KindOf(const std::string& name) {
    if (name == "TImgBtn") return ControlKind::ImageButton;
    if (name == "TALProgressBar") return ControlKind::ProgressBar;
    if (name == "label") return ControlKind::Label;
    if (name == "panel") return ControlKind::Panel;
    // Any other class name, even an empty one, becomes an image, for which FormControls creates no
    // core object.
    return ControlKind::Image;
}

ControlLayout ReadControl(const Json& object) {
    ControlLayout control;
    control.name = Text(object, "name");
    control.kind = KindOf(Text(object, "class"));
    control.bounds = {Number(object, "left"), Number(object, "top"), Number(object, "width"), Number(object, "height")};
    control.tag = Number(object, "tag");
    control.visible = Flag(object, "visible", true);
    control.enabled = Flag(object, "enabled", true);
    control.caption = Text(object, "caption");
    control.font = ReadFont(object);
    control.alignRight = Text(object, "alignment") == "right";
    control.rightToLeft = Text(object, "direction") == "rightToLeft";
    // An absent key leaves the count unset, and SetUpButton then skips the setter. A key with a
    // non-integer value gives 0 instead.
    if (object.contains("framesCount")) control.framesCount = unsigned(Number(object, "framesCount"));
    if (object.contains("interval")) control.interval = unsigned(Number(object, "interval"));
    control.max = Number(object, "max", 100);
    control.peakOffsetX = Number(object, "peakOffsetX");
    control.onClick = Text(object, "onClick");
    // Values that are not strings, or that decode to nothing, are not stored, so Picture() treats
    // them like kinds the form never named.
    if (const auto data = object.find("pictureData"); data != object.end() && data->is_object())
        for (const auto& [kind, hex] : data->items())
            if (hex.is_string())
                if (Image picture = DecodeHexPicture(hex.get<std::string>()); !picture.Empty())
                    control.pictures.emplace(kind, std::move(picture));
    return control;
}

}  // namespace

const Image& ControlLayout::Picture(const std::string& kind) const {
    // The function returns a reference, so the empty image must outlive the call; one static
    // instance serves every miss.
    static const Image none;
    const auto found = pictures.find(kind);
    return found == pictures.end() ? none : found->second;
}

const ControlLayout* FormLayout::Find(std::string_view name) const {
    for (const ControlLayout& control : controls)
        if (control.name == name) return &control;
    return nullptr;
}

FormLayout ParseFormLayout(std::string_view json) {
    // The last argument turns off parse exceptions; malformed text yields a discarded value, which
    // the next line checks.
    const Json form = Json::parse(json, nullptr, false);
    if (form.is_discarded() || !form.is_object()) FailBuild("LoadResource");
    FormLayout layout;
    layout.object = Text(form, "object");
    layout.caption = Text(form, "caption");
    layout.client = {Number(form, "clientWidth", 980), Number(form, "clientHeight", 600)};
    layout.font = ReadFont(form);
    if (const auto controls = form.find("controls"); controls != form.end() && controls->is_array())
        for (const Json& control : *controls)
            if (control.is_object()) layout.controls.push_back(ReadControl(control));
    return layout;
}

FormLayout ParseFormLayout(std::span<const std::byte> json) {
    // The view copies nothing, so the bytes must stay alive until parsing returns.
    return ParseFormLayout(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

FormLayout LoadFormLayout(const char* resource) {
    const auto bytes = platform::FindRcData(resource);
    // A resource that is not found fails as "FindResource", one with unusable content as
    // "LoadResource", which keeps the two cases apart.
    if (!bytes) FailBuild("FindResource");
    return ParseFormLayout(*bytes);
}

}  // namespace vorn
