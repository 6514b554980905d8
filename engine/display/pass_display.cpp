/*
 * Carries the pass's changes to the window's controls. The setters only store a value and mark it
 * dirty; Apply then writes the dirty values in one call on the window thread and clears the marks.
 * Because Synchronize blocks the pass until that call is done, the stored values need no lock.
 * Buttons, the status tag and label visibility skip the store and go across at once.
 */
#include "engine/display/pass_display.h"

#include "engine/display/progress_text.h"
#include "platform/window_thread.h"

namespace vorn {
namespace {

constexpr auto kDisplayInterval = std::chrono::milliseconds(30);

// A plain cast would turn -1 into the largest unsigned value.
std::uint64_t NonNegative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

bool PassDisplay::AnyDirty() const {
    return filePosition_.dirty || fileMax_.dirty || totalPosition_.dirty || totalMax_.dirty || statusText_.dirty ||
           transferText_.dirty || speedText_.dirty;
}

void PassDisplay::Apply() {
    // Set even when nothing is dirty, so an empty Apply also restarts the interval that
    // ApplyThrottled measures.
    lastApply_ = std::chrono::steady_clock::now();
    if (!AnyDirty()) return;
    platform::windowThread().Synchronize([this] {
        const PassControls& c = controls_;
        if (filePosition_.dirty && c.fileBar) c.fileBar->SetPosition(filePosition_.value);
        if (fileMax_.dirty && c.fileBar) c.fileBar->SetMax(fileMax_.value);
        if (totalPosition_.dirty && c.totalBar) {
            c.totalBar->SetPosition(totalPosition_.value);
            // Both levels are tested, since the window may not have a taskbar entry yet. The
            // values are read back from the total bar, so the two agree.
            if (c.taskbar && *c.taskbar)
                (*c.taskbar)->SetProgressValue(NonNegative(c.totalBar->Position()), NonNegative(c.totalBar->Max()));
        }
        if (totalMax_.dirty && c.totalBar) c.totalBar->SetMax(totalMax_.value);
        if (statusText_.dirty && c.statusLabel) c.statusLabel->SetCaption(statusText_.value);
        if (transferText_.dirty && c.transferLabel) c.transferLabel->SetCaption(transferText_.value);
        if (speedText_.dirty && c.speedLabel) c.speedLabel->SetCaption(speedText_.value);
        // Marks are cleared for missing controls too; otherwise AnyDirty would stay true and each
        // Apply would cross threads for nothing.
        filePosition_.dirty = fileMax_.dirty = totalPosition_.dirty = totalMax_.dirty = false;
        statusText_.dirty = transferText_.dirty = speedText_.dirty = false;
    });
}

// A change held back here stays dirty until a later call, so the last values of a transfer need a
// closing Apply.
void PassDisplay::ApplyThrottled() {
    // Each apply is a blocking round trip into the window thread; per-chunk
    // changes are therefore coalesced, but a new status text shows at once.
    if (statusText_.dirty || std::chrono::steady_clock::now() - lastApply_ >= kDisplayInterval) Apply();
}

void PassDisplay::ApplyButtons(bool enabled) {
    platform::windowThread().Synchronize([this, enabled] {
        if (controls_.startButton) controls_.startButton->SetEnabled(enabled);
        if (controls_.checkButton) controls_.checkButton->SetEnabled(enabled);
    });
}

void PassDisplay::SetStatusTag(int tag) {
    platform::windowThread().Synchronize([this, tag] {
        if (controls_.statusLabel) controls_.statusLabel->SetTag(tag);
    });
}

void PassDisplay::ReportStatus(text::Id id) {
    SetStatusTag(id);
    SetStatusText(Text(id));
    Apply();
}

void PassDisplay::ReportStatus(text::Id id, const std::u16string& path) {
    SetStatusTag(-id);
    SetStatusText(ComposeStatus(Text(id), path));
    Apply();
}

void PassDisplay::ShowTransferLabels(bool visible) {
    platform::windowThread().Synchronize([this, visible] {
        if (controls_.transferLabel) controls_.transferLabel->SetVisible(visible);
        if (controls_.speedLabel) controls_.speedLabel->SetVisible(visible);
    });
}

std::u16string PassDisplay::Text(text::Id id) const {
    // The negative test must precede the cast, which would make such an id a huge index.
    if (!controls_.texts || id < 0 || static_cast<std::size_t>(id) >= controls_.texts->size()) return {};
    return (*controls_.texts)[static_cast<std::size_t>(id)];
}

}  // namespace vorn
