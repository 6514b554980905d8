#include "engine/unpack/object_pipeline.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/system_error.h"

namespace vorn {
namespace {

constexpr std::size_t kOutputBufferSize = 65536;
// From this size on, a file's digest is taken on a thread of its own.
constexpr std::int64_t kDigestBesideFrom = 4 * 1024 * 1024;

bool IsProgram(const unsigned char* head, std::uint64_t size) {
    const bool elf = size >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    const bool script = size >= 2 && head[0] == '#' && head[1] == '!';
    return elf || script;
}

// The file a patch starts from, mapped, never through a link. None when it
// cannot be (gone, no regular file, empty): the patch then decodes against
// nothing, fails, and the whole object comes instead. The mapping is
// guarded: the player's file is theirs, and another program may shorten it
// while the patch is applied; what is gone then reads as zeros, and the
// patch counts as failed (see ReleasePatch).
std::shared_ptr<const platform::MappedFile> MapReference(const platform::Folder& root, const std::string& path) {
    const auto [folderPart, leaf] = platform::SplitFolderAndLeaf(path);
    int error = 0;
    const platform::Folder folder = root.Descend(folderPart, false, error);
    if (error != 0) return nullptr;
    const platform::UniqueFd file = platform::OpenRegularIn(folder, leaf, error);
    return error == 0 ? platform::MappedFile::MapGuarded(file) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pipeline

ObjectPipeline::ObjectPipeline() : buffer_(kOutputBufferSize) {}

ObjectPipeline::~ObjectPipeline() { Abandon(); }

// Starts the unpacking of a stream; the library failing to start one is an
// internal fault, not a property of the object.
void ObjectPipeline::StartStream() {
    compressedIn_ = 0;
    if (target_.form == ObjectForm::Patch) {
        // No larger window than the reference and the content need, which
        // also bounds what the decoder holds of the content.
        const std::span<const std::byte> base = reference_ ? reference_->Bytes() : std::span<const std::byte>();
        if (zstd_.Start(platform::ZstdPatchWindowLogFor(static_cast<std::int64_t>(base.size()), target_.unpacked)) != 0)
            throw VORN_INTERNAL_ERROR("ZSTD_DCtx_setParameter");
        if (zstd_.ReferTo(base.data(), base.size()) != 0) throw VORN_INTERNAL_ERROR("ZSTD_DCtx_refPrefix");
        return;
    }
    if (target_.form == ObjectForm::Zstd) {
        if (zstd_.Start(platform::ZstdWindowLogFor(target_.unpacked)) != 0)
            throw VORN_INTERNAL_ERROR("ZSTD_DCtx_setParameter");
        return;
    }
    if (bzip2_.Init() != BZ_OK) throw VORN_INTERNAL_ERROR("BZ2_bzDecompressInit");
}

std::pair<char*, std::size_t> ObjectPipeline::OutputBuffer() {
    if (digestBeside_) return {digestThread_->Next(), DigestThread::kBufferSize};
    return {buffer_.data(), buffer_.size()};
}

void ObjectPipeline::AddToDigest(const char* bytes, std::size_t size) {
    if (digestBeside_) digestThread_->Add(size);  // `bytes` is the thread's own buffer
    else if (!digest_.Update(bytes, size)) throw VORN_INTERNAL_ERROR("MD5_Update");
}

ObjectPipeline::Decoded ObjectPipeline::Decode(const char* data, std::size_t size, char* out, std::size_t outSize,
                                               Result& r) {
    Decoded d;
    using State = Decoded::State;
    if (IsZstdForm(target_.form)) {
        const auto step = zstd_.Run(data, size, out, outSize);
        d.consumed = step.consumed;
        d.produced = step.produced;
        if (step.error) {
            r.zstdError = step.error;
            d.state = platform::ZstdIsNotAFrame(step.error) && compressedIn_ == 0 ? State::NotObject : State::Corrupt;
        } else if (step.frameEnded) {
            d.state = State::Ended;
        }
    } else {
        bz_stream& s = bzip2_.Stream();
        s.next_in = const_cast<char*>(data);
        s.avail_in = static_cast<unsigned int>(size);
        s.next_out = out;
        s.avail_out = static_cast<unsigned int>(outSize);
        r.bzStatus = bzip2_.Active() ? BZ2_bzDecompress(&s) : BZ_SEQUENCE_ERROR;
        d.consumed = size - s.avail_in;
        d.produced = outSize - s.avail_out;
        if (r.bzStatus == BZ_STREAM_END) d.state = State::Ended;
        else if (r.bzStatus == BZ_DATA_ERROR_MAGIC) d.state = State::NotObject;
        else if (r.bzStatus != BZ_OK) d.state = State::Corrupt;
    }
    compressedIn_ += d.consumed;
    return d;
}

void ObjectPipeline::ReleasePatch() {
    // A reference that was cut while the patch read it makes the patch fail
    // whatever the digest says: the bytes it was decoded from were not the
    // player's file.
    if (reference_ && !reference_->Intact()) referenceCut_ = true;
    reference_.reset();
    zstd_.FreeMemory();  // the window of a large file's patch is as large as the file
}

int ObjectPipeline::Open(const platform::Folder& root, ObjectTarget target) {
    Abandon();
    if (!root.IsOpen()) return platform::SystemError::NotOpen().Code();
    const auto [folderPart, leaf] = platform::SplitFolderAndLeaf(target.path);
    int error = 0;
    const platform::Folder folder = root.Descend(folderPart, false, error);
    if (error != 0) return error;
    if ((error = sink_.Create(folder, leaf)) != 0) return error;
    // Without a known size the writer itself keeps the file system from filling up.
    sink_.KeepFree(target.unpacked < 0 ? FreeSpaceReserve : 0);
    digestBeside_ = target.unpacked >= kDigestBesideFrom;
    if (digestBeside_ && !digestThread_) digestThread_ = std::make_unique<DigestThread>();
    if (digestBeside_) digestThread_->Restart();
    else digest_.Restart();
    referenceCut_ = false;
    if (target.form == ObjectForm::Patch) reference_ = MapReference(root, target.reference);
    target_ = std::move(target);
    StartStream();
    unpacked_ = 0;
    std::memset(head_, 0, sizeof head_);
    open_ = true;
    return 0;
}

ObjectPipeline::Result ObjectPipeline::Feed(const char* data, std::size_t size) {
    Result r;
    using State = Decoded::State;
    std::size_t offset = 0;
    // Go on while input is left, and also while the output buffer came back
    // full: a decoder holds a whole block, so the output of a stream's last
    // bytes can outlast them.
    bool outputPending = false;
    while (offset < size || outputPending) {
        const auto [out, outSize] = OutputBuffer();
        const Decoded d = Decode(data + offset, size - offset, out, outSize, r);
        if (d.state == State::NotObject) {
            // The staged file stays, with a fresh stream, for a second try.
            r.step = Step::NotObject;
            r.consumed = offset;
            StartStream();
            return r;
        }
        offset += d.consumed;
        if (d.state == State::Corrupt) {
            r.step = Step::Corrupt;
            r.consumed = offset;
            return r;
        }
        const std::size_t m = d.produced;
        if (m > 0) {
            if (target_.unpacked >= 0 && unpacked_ + m > static_cast<std::uint64_t>(target_.unpacked)) {
                r.step = Step::TooLarge;
                r.consumed = offset;
                return r;
            }
            AddToDigest(out, m);
            for (std::size_t i = 0; unpacked_ + i < sizeof head_ && i < m; ++i)
                head_[unpacked_ + i] = static_cast<unsigned char>(out[i]);
            if (const int error = sink_.Write(out, m, r.written); error != 0) {
                r.step = platform::SystemError(error).IsNoSpace() ? Step::NoSpace : Step::WriteFailed;
                r.error = error;
                r.produced = m;
                r.consumed = offset;
                return r;
            }
            unpacked_ += m;
        }
        if (d.state == State::Ended) {
            // Nothing refers to the old content any more, which on Windows
            // must not be mapped while the new file takes its name.
            ReleasePatch();
            r.step = Step::Ended;
            r.consumed = offset;
            return r;
        }
        outputPending = m == outSize;
        if (d.consumed == 0 && m == 0) break;  // nothing more to do with these bytes
    }
    r.step = Step::NeedMore;
    r.consumed = size;
    return r;
}

ObjectPipeline::Verdict ObjectPipeline::Finish(int& error) {
    error = 0;
    Digest md{};
    if (!(digestBeside_ ? digestThread_->Final(md) : digest_.Final(md))) throw VORN_INTERNAL_ERROR("MD5_Final");
    bzip2_.End();
    open_ = false;
    if (md != target_.hash || referenceCut_) {
        sink_.Discard();
        return Verdict::Mismatch;
    }
    if (target_.markExecutable && IsProgram(head_, unpacked_)) sink_.MarkExecutable();
    error = sink_.Commit();
    return error == 0 ? Verdict::Verified : Verdict::NotCommitted;
}

void ObjectPipeline::Abandon() {
    sink_.Discard();
    bzip2_.End();
    if (target_.form == ObjectForm::Patch) ReleasePatch();
    open_ = false;
}

// Returns the number removed. A folder that cannot be opened, such as one not created yet, is
// skipped.
std::size_t RemoveStaleStagedFiles(const platform::Folder& root, const std::vector<std::string>& folders,
                                   std::vector<std::pair<std::string, std::string>>* parts) {
    if (!root.IsOpen()) return 0;
    std::vector<std::string> leaves;
    auto sweep = [&](const platform::Folder& folder, const std::string& path) {
        // The list is shared between sweeps; without clearing, one folder's names could be
        // reported again under the next.
        leaves.clear();
        const std::size_t removed = folder.RemoveStagedFiles(parts ? &leaves : nullptr);
        for (std::string& leaf : leaves) parts->emplace_back(path, std::move(leaf));
        return removed;
    };
    std::size_t removed = sweep(root, "");
    for (const std::string& folder : folders) {
        int error = 0;
        const platform::Folder opened = root.Descend(folder, false, error);
        if (error == 0) removed += sweep(opened, folder);
    }
    return removed;
}

}  // namespace vorn
