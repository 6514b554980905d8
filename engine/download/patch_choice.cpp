#include "engine/download/patch_choice.h"

#include <optional>

#include "engine/check/check_phase.h"
#include "engine/pass/update_pass.h"

namespace vorn {
namespace {

// The digest of the regular file at `path` beneath `root`, no link followed;
// none when there is no such file or it cannot be read whole.
std::optional<Digest> DigestBeneath(const platform::Folder& root, const std::u16string& path) {
    const auto [folderPart, leaf] = platform::SplitFolderAndLeaf(ToUtf8(path));
    int error = 0;
    const platform::Folder folder = root.Descend(folderPart, false, error);
    if (error != 0) return std::nullopt;
    const platform::UniqueFd file = platform::OpenRegularIn(folder, leaf, error);
    if (error != 0) return std::nullopt;
    bool whole = true;
    const std::optional<Digest> digest = DigestToEnd(file.Get(), whole);
    if (!digest) throw VORN_INTERNAL_ERROR("MD5");
    if (!whole) return std::nullopt;
    return digest;
}

void FindPatchBase(File& entry, const platform::Folder& root) {
    const std::optional<Digest> local = DigestBeneath(root, entry.path);
    entry.localBase = local ? LocalBaseOf(entry, *local) : LocalBaseNone;
    if (local && *local == entry.hash) entry.size = 0;  // as the check marks a current file
}

}  // namespace

void UpdatePass::FindPatchBases(std::vector<File>& files, const platform::Folder& root) {
    if (Terminated()) return;
    std::vector<File*> undigested;
    for (File& entry : files)
        if (!entry.patches.empty() && entry.localBase == LocalBaseUnknown) undigested.push_back(&entry);
    if (undigested.empty()) return;  // nothing to show either
    // Each worker writes only the entry it took; the list keeps its size meanwhile.
    CheckOnWorkers(undigested.size(), [&] {
        return [&](std::size_t item, const std::function<void()>& showTaken) {
            showTaken();
            FindPatchBase(*undigested[item], root);
        };
    });
}

void ChoosePatches(std::vector<File>& files, const std::u16string& exeName) {
    std::erase_if(files, [](const File& f) { return !f.path.empty() && f.size == 0; });
    if (files.size() == 1) files.clear();  // the end marker alone: nothing to fetch
    for (File& entry : files) {
        if (entry.localBase < 0 || entry.path == exeName) continue;
        const PatchOffer& offer = entry.patches[static_cast<std::size_t>(entry.localBase)];
        if (offer.size < entry.size) UseObject(entry, ObjectForm::Patch, offer.size);
    }
}

}  // namespace vorn
