#pragma once
// What a pass shows. The pass runs on a worker thread and never touches a
// control itself: it collects changes here and applies them through the
// window-thread port.
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/display/controls.h"
#include "settings/texts.h"

namespace vorn {

// The window's controls a pass shows itself in; each may be missing. They
// stay owned by the window and must outlive the pass.
struct PassControls {
    LabelControl* statusLabel = nullptr;
    LabelControl* transferLabel = nullptr;
    LabelControl* speedLabel = nullptr;
    ProgressBarControl* fileBar = nullptr;
    ProgressBarControl* totalBar = nullptr;
    ButtonControl* startButton = nullptr;
    ButtonControl* checkButton = nullptr;
    const TextList* texts = nullptr;
    TaskbarProgress** taskbar = nullptr;  // the window's taskbar entry, once it has one
};

class PassDisplay {
public:
    explicit PassDisplay(const PassControls& controls) : controls_(controls) {}

    // Pending changes; nothing shows before Apply.
    PassDisplay& SetFilePosition(std::int64_t v) { return Set(filePosition_, v); }
    PassDisplay& SetFileMax(std::int64_t v) { return Set(fileMax_, v); }
    PassDisplay& SetTotalPosition(std::int64_t v) { return Set(totalPosition_, v); }
    PassDisplay& SetTotalMax(std::int64_t v) { return Set(totalMax_, v); }
    PassDisplay& SetStatusText(const std::u16string& v) { return Set(statusText_, v); }
    PassDisplay& SetTransferText(const std::u16string& v) { return Set(transferText_, v); }
    PassDisplay& SetSpeedText(const std::u16string& v) { return Set(speedText_, v); }

    // Apply runs the pending changes in the window thread and waits;
    // ApplyThrottled does so at most every 30 ms unless the status text
    // changed (the per-chunk path of a transfer).
    void Apply();
    void ApplyThrottled();
    void ApplyButtons(bool enabled);
    // The status text `id` (with `path` in it), and the label's Tag: the id,
    // negated when the text carries a path.
    void ReportStatus(text::Id id);
    void ReportStatus(text::Id id, const std::u16string& path);
    void SetStatusTag(int tag);
    void ShowTransferLabels(bool visible);
    // Entry `id` of the texts, or empty when the list has none.
    std::u16string Text(text::Id id) const;
    const TextList* Texts() const { return controls_.texts; }

private:
    template <typename T>
    struct Item {
        T value{};
        bool dirty = false;
    };
    template <typename T, typename V>
    PassDisplay& Set(Item<T>& item, const V& v) {
        item.value = v;
        item.dirty = true;
        return *this;
    }
    bool AnyDirty() const;

    PassControls controls_;
    Item<std::int64_t> filePosition_, fileMax_, totalPosition_, totalMax_;
    Item<std::u16string> statusText_, transferText_, speedText_;
    std::chrono::steady_clock::time_point lastApply_{};
};

}  // namespace vorn
