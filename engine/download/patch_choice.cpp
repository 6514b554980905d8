#include "engine/download/patch_choice.h"

namespace vorn {
namespace {

// The digest of the regular file at `path` beneath `root`; none when there is
// no such file or it cannot be read whole.
std::optional<Digest> DigestOf(const platform::Folder& root, const std::u16string& path) {
    const auto [folderPart, leaf] = platform::SplitFolderAndLeaf(ToUtf8(path));
    int error = 0;
    const platform::Folder folder = root.Descend(folderPart, false, error);
    if (error != 0) return std::nullopt;
    const platform::UniqueFd file = platform::OpenRegularIn(folder, leaf, error);
    if (error != 0) return std::nullopt;
    platform::AdviseSequentialReading(file.Get());
    Md5 md5;
    std::vector<char> block(1 << 16);
    for (;;) {
        const long n = platform::ReadSome(file.Get(), block.data(), block.size());
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (!md5.Update(block.data(), static_cast<std::size_t>(n))) throw VORN_INTERNAL_ERROR("MD5_Update");
    }
    Digest digest{};
    if (!md5.Final(digest)) throw VORN_INTERNAL_ERROR("MD5_Final");
    return digest;
}

}  // namespace

void FindPatchBases(std::vector<File>& files, const platform::Folder& root) {
    for (File& entry : files) {
        if (entry.patches.empty() || entry.localBase != LocalBaseUnknown) continue;
        const std::optional<Digest> local = DigestOf(root, entry.path);
        entry.localBase = local ? LocalBaseOf(entry, *local) : LocalBaseNone;
        if (local && *local == entry.hash) entry.size = 0;  // as the check marks a current file
    }
}

void ChoosePatches(std::vector<File>& files, const platform::Folder& root, const std::u16string& exeName) {
    FindPatchBases(files, root);
    std::erase_if(files, [](const File& f) { return !f.path.empty() && f.size == 0; });
    if (files.size() == 1) files.clear();  // the end marker alone: nothing to fetch
    for (File& entry : files) {
        if (entry.localBase < 0 || entry.path == exeName) continue;
        const PatchOffer& offer = entry.patches[static_cast<std::size_t>(entry.localBase)];
        if (offer.size < entry.size) UseObject(entry, ObjectForm::Patch, offer.size);
    }
}

}  // namespace vorn
