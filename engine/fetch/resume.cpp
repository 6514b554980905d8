// Cut transfers of single objects go on where they stopped: the part files
// and the ranged GET that follows one.
#include "engine/fetch/resume.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>
#include <utility>

#include "engine/fetch/fetch_sequence.h"
#include "engine/unpack/object_pipeline.h"  // FreeSpaceReserve
#include "platform/files_system.h"

namespace vorn {
namespace {

// The header's first line: what the file is and the form of what follows
// (the digest, the compressed size and the validator, a line each).
constexpr std::string_view PartMagic = "vorn part 1\n";
constexpr std::size_t HeaderLimit = 4096;
constexpr int HeaderLines = 4;
// Free space is looked at again after this many kept bytes.
constexpr std::int64_t FreeSpaceRecheckBytes = 16 * 1024 * 1024;

std::string HeaderText(const Digest& hash, std::int64_t size, const std::string& validator) {
    return std::string(PartMagic) + ToHex(hash) + "\n" + std::to_string(size) + "\n" + validator + "\n";
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Part files

namespace {

// What the kept bytes belong to: the entry's content for its bzip2 object,
// the object's own digest for its zstd object, the base for a patch, so that
// the bytes of one are never taken for another.
const Digest& ObjectIdentity(const File& entry) {
    if (entry.form == ObjectForm::Patch) return entry.patches.at(static_cast<std::size_t>(entry.localBase)).base;
    return entry.form == ObjectForm::Zstd ? entry.zhash : entry.hash;
}

}  // namespace

namespace {

// What a part file holds for the object of `hash` and `size`.
struct KeptPart {
    bool usable = false;  // bytes of a cut transfer of that object; else damaged, another's or whole
    std::int64_t kept = 0;
    std::size_t headerSize = 0;
    std::string validator;
};

// The part file of `leaf` in `folder`; nothing when there is none (or none
// that can be read). Removes nothing.
std::optional<KeptPart> ReadKeptPart(const platform::Folder& folder, const std::string& leaf, const Digest& hash,
                                     std::int64_t size) {
    int error = 0;
    const platform::UniqueFd file = platform::OpenPartFile(folder, leaf, platform::PartAccess::Read, error);
    if (!file) return std::nullopt;  // none (or none that can be read)
    std::string head;
    char buffer[512];
    auto lines = [&] { return std::count(head.begin(), head.end(), '\n'); };
    while (lines() < HeaderLines && head.size() < HeaderLimit) {
        const long n = platform::ReadSome(file.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const auto fileSize = platform::RegularFileSize(file);
    // The header, line by line: what it belongs to must be this object.
    std::size_t pos = 0;
    std::vector<std::string_view> fields;
    for (int i = 0; i < HeaderLines; ++i) {
        const std::size_t end = head.find('\n', pos);
        if (end == std::string::npos) break;
        fields.emplace_back(head.data() + pos, end - pos);
        pos = end + 1;
    }
    if (fields.size() != HeaderLines || !head.starts_with(PartMagic) || !fileSize) return KeptPart{};
    const std::int64_t kept = static_cast<std::int64_t>(*fileSize) - static_cast<std::int64_t>(pos);
    // A part that holds the whole object or more is no cut transfer.
    if (fields[1] != ToHex(hash) || ParseDecimal(fields[2]) != size || fields[3].empty() || kept <= 0 || kept >= size)
        return KeptPart{};
    return KeptPart{true, kept, pos, std::string(fields[3])};
}

}  // namespace

PartFile::PartFile(const platform::Folder& root, const File& entry)
    : root_(root), hash_(ObjectIdentity(entry)), size_(entry.size) {
    std::tie(folderPath_, leaf_) = platform::SplitFolderAndLeaf(ToUtf8(entry.path));
    if (!OpenFolder()) return;
    const std::optional<KeptPart> part = ReadKeptPart(folder_, leaf_, hash_, size_);
    if (!part) return;
    if (!part->usable) {
        Remove();
        return;
    }
    kept_ = part->kept;
    headerSize_ = part->headerSize;
    validator_ = part->validator;
}

bool KeepsPartOf(const platform::Folder& root, const File& entry) {
    const auto [folderPath, leaf] = platform::SplitFolderAndLeaf(ToUtf8(entry.path));
    int error = 0;
    const platform::Folder folder = root.Descend(folderPath, false, error);
    if (error != 0) return false;
    const std::optional<KeptPart> part = ReadKeptPart(folder, leaf, ObjectIdentity(entry), entry.size);
    return part && part->usable;
}

bool PartFile::OpenFolder() {
    if (folder_.IsOpen()) return true;
    if (!root_.IsOpen() || leaf_.empty()) return false;
    int error = 0;
    folder_ = root_.Descend(folderPath_, false, error);
    return error == 0;
}

platform::UniqueFd PartFile::OpenKept() {
    if (kept_ <= 0 || !OpenFolder()) return {};
    int error = 0;
    platform::UniqueFd file = platform::OpenPartFile(folder_, leaf_, platform::PartAccess::Read, error);
    if (!file) return {};
    std::vector<char> header(headerSize_);
    std::size_t done = 0;
    while (done < header.size()) {
        const long n = platform::ReadSome(file.Get(), header.data() + done, header.size() - done);
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    return file;
}

void PartFile::Restart(const std::string& validator) {
    writer_.Reset();
    kept_ = 0;
    validator_.clear();
    // A validator is one header line of the answer; anything longer or odd is not kept.
    if (validator.empty() || validator.size() > 1024 || validator.find('\n') != std::string::npos || !OpenFolder()) {
        Remove();
        return;
    }
    int error = 0;
    writer_ = platform::OpenPartFile(folder_, leaf_, platform::PartAccess::Restart, error);
    if (!writer_) return;
    const std::string header = HeaderText(hash_, size_, validator);
    if (platform::WriteAll(writer_.Get(), header.data(), header.size()) != header.size()) {
        Remove();
        return;
    }
    headerSize_ = header.size();
    validator_ = validator;
    budget_ = 0;
}

void PartFile::Continue() {
    writer_.Reset();
    if (kept_ <= 0 || !OpenFolder()) return;
    int error = 0;
    writer_ = platform::OpenPartFile(folder_, leaf_, platform::PartAccess::Append, error);
    budget_ = 0;
}

void PartFile::Append(const char* data, std::size_t size) {
    if (!writer_ || size == 0) return;
    const auto amount = static_cast<std::int64_t>(size);
    if (budget_ < amount) {
        // The part is no reason to fill the disk: its object's own file comes first.
        const std::int64_t free = folder_.FreeBytes();
        budget_ = free < 0 ? FreeSpaceRecheckBytes : std::min(free - FreeSpaceReserve, FreeSpaceRecheckBytes);
        if (budget_ < amount) {
            Close();  // what is kept stays whole
            return;
        }
    }
    if (platform::WriteAll(writer_.Get(), data, size) != size) {
        Remove();  // a part with a hole cannot be gone on from
        return;
    }
    budget_ -= amount;
    kept_ += amount;
}

void PartFile::Close() { writer_.Reset(); }

void PartFile::Remove() {
    writer_.Reset();
    kept_ = 0;
    validator_.clear();
    if (OpenFolder()) platform::RemovePartFile(folder_, leaf_);
}

// ---------------------------------------------------------------------------
// The GET

ResumableGet::ResumableGet(FetchSequence& sequence, ReplyCursor& cursor, std::size_t entryIndex)
    : sequence_(sequence), cursor_(cursor), index_(entryIndex), part_(sequence.Part(entryIndex)) {}

ResumableGet::~ResumableGet() {
    if (!handle_) return;
    // The handle may go on without this object.
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle_, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
}

void ResumableGet::Prepare(CURL* handle) {
    handle_ = handle;
    answer_.clear();
    decided_ = keeping_ = wantsWhole_ = false;
    replayed_ = 0;
    form_ = sequence_.List()[index_].form;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ResumableGet::OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &ResumableGet::OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    headers_.reset();
    askedRange_ = part_.Kept() > 0;
    if (askedRange_) {
        // The rest, as long as the object is the one the kept bytes came from;
        // otherwise the server sends it whole.
        range_ = std::to_string(part_.Kept()) + "-";
        headers_.reset(curl_slist_append(nullptr, ("If-Range: " + part_.Validator()).c_str()));
        askedRange_ = headers_ != nullptr;
    }
    curl_easy_setopt(handle, CURLOPT_RANGE, askedRange_ ? range_.c_str() : nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers_.get());
}

size_t ResumableGet::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& get = *static_cast<ResumableGet*>(self);
    const std::string_view line(data, size * count);
    // Every answer (an interim one too) starts with its status line.
    if (line.starts_with("HTTP/")) get.answer_.clear();
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(Trimmed(line.substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        get.answer_[name] = std::string(Trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

size_t ResumableGet::OnBody(char* data, size_t size, size_t count, void* self) {
    auto& get = *static_cast<ResumableGet*>(self);
    const std::size_t k = size * count;
    // The entry comes as another object now (this one failed): the rest of this is of no use.
    if (get.sequence_.List()[get.index_].form != get.form_) return 0;
    // The pass's cap: the same bytes come again once the transfer resumes.
    if (get.sequence_.Throttled(k)) return CURL_WRITEFUNC_PAUSE;
    if (!get.decided_) {
        get.decided_ = true;
        if (!get.Decide()) return 0;
    }
    const std::size_t taken = get.sequence_.Take(get.cursor_, data, k);
    if (taken == k && get.keeping_) get.part_.Append(data, k);
    return taken;
}

std::string ResumableGet::ServerValidator() const {
    // A weak ETag cannot guard a range; Last-Modified then stands in.
    if (const auto etag = answer_.find("etag"); etag != answer_.end() && !etag->second.starts_with("W/") &&
                                                !etag->second.empty())
        return etag->second;
    if (const auto modified = answer_.find("last-modified"); modified != answer_.end()) return modified->second;
    return {};
}

bool ResumableGet::RangeFits() const {
    // "bytes FIRST-LAST/TOTAL": the rest of this very object, from the first byte not kept.
    const auto it = answer_.find("content-range");
    if (it == answer_.end()) return false;
    std::string_view text = it->second;
    if (!text.starts_with("bytes ")) return false;
    text.remove_prefix(6);
    const std::size_t dash = text.find('-'), slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    const auto first = ParseDecimal(Trimmed(text.substr(0, dash)));
    const auto last = ParseDecimal(Trimmed(text.substr(dash + 1, slash - dash - 1)));
    const std::string_view total = Trimmed(text.substr(slash + 1));
    const std::int64_t size = sequence_.List()[index_].size;
    if (first != part_.Kept() || last != size - 1) return false;
    if (total != "*" && ParseDecimal(total) != size) return false;
    // An ETag that comes with the range must be the one the kept bytes came with.
    const auto etag = answer_.find("etag");
    return etag == answer_.end() || !part_.Validator().starts_with('"') || etag->second == part_.Validator();
}

bool ResumableGet::Decide() {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (askedRange_ && status == 206) {
        if (!RangeFits()) {
            part_.Remove();
            wantsWhole_ = true;
            return false;
        }
        // The kept bytes first, through the same path as the ones that follow.
        bool refused = false;
        const bool replayed = part_.Replay([&](const char* data, std::size_t n) {
            sequence_.NotFromNetwork(static_cast<std::int64_t>(n));
            if (sequence_.Take(cursor_, data, n) != n) {
                refused = true;
                return false;
            }
            replayed_ += static_cast<std::int64_t>(n);
            return true;
        });
        if (!replayed) {
            // Kept bytes that cannot be read back, or that start no stream,
            // are no use: the object comes whole again, on this pass when
            // nothing of it has begun. (Any other refusal is an object's
            // failure, whose report settles the part.)
            if (refused && !cursor_.notObject) return false;
            part_.Remove();
            if (replayed_ == 0) {
                sequence_.ClearServerText();
                wantsWhole_ = true;
            }
            return false;
        }
        part_.Continue();
        keeping_ = true;
        return true;
    }
    if (askedRange_ && status == 416) {
        part_.Remove();
        wantsWhole_ = true;
        return false;
    }
    // Not the object (a part of it nobody asked for, a redirect): the
    // transfer stops, and its status tells why.
    if (AnswerWithoutTheObject(status, askedRange_)) return false;
    if (status == 200) {
        // The whole object: a fresh one, or the server ignored the range.
        part_.Restart(ServerValidator());
        keeping_ = true;
        return true;
    }
    // Anything else is the server's text in the object's place; the sequence tells it.
    return true;
}

bool ResumableGet::EndedWantsWhole() {
    if (!decided_ && askedRange_) {
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        if (status == 416 || status == 206) {  // an answer without a body
            part_.Remove();
            wantsWhole_ = true;
        }
    }
    keeping_ = false;
    return std::exchange(wantsWhole_, false);
}

// ---------------------------------------------------------------------------
// Space and clean-up

std::int64_t PartBytesToCome(const platform::Folder& root, const std::vector<File>& files,
                             std::int64_t resumableAbove) {
    std::int64_t bytes = 0;
    for (const File& entry : files) {
        if (entry.path.empty() || entry.size <= resumableAbove) continue;
        const PartFile part(root, entry);
        bytes = AddSizes(bytes, entry.size - part.Kept());
    }
    return bytes;
}

std::size_t RemoveSettledPartFiles(const platform::Folder& root,
                                   const std::vector<std::pair<std::string, std::string>>& found,
                                   const std::vector<File>& toFetch) {
    if (!root.IsOpen() || found.empty()) return 0;
    std::set<std::pair<std::string, std::string>> wanted;
    for (const File& entry : toFetch)
        if (!entry.path.empty()) wanted.insert(platform::SplitFolderAndLeaf(ToUtf8(entry.path)));
    std::size_t removed = 0;
    for (const auto& part : found) {
        if (wanted.contains(part)) continue;
        int error = 0;
        const platform::Folder folder = root.Descend(part.first, false, error);
        if (error == 0) removed += platform::RemovePartFile(folder, part.second) == 0;
    }
    return removed;
}

}  // namespace vorn
