#pragma once
// Cut transfers of single objects go on where they stopped.
//
// While an object arrives on a GET of its own (a large object, the
// launcher's own), its compressed bytes are also kept in a part file beside
// its final name. The part file starts with a header that names what the
// bytes belong to: the entry's digest (the zstd object's own digest for a
// zstd object) and the object's size, and the validator the server
// sent with them (its strong ETag, else its Last-Modified). A transfer that
// is cut (a dropped or stalled connection, the launcher closed or killed)
// leaves the part file; the next GET for the same entry asks only for the
// rest, with If-Range, so that a server whose object changed sends it whole
// instead. The kept bytes then go through the sequence first, the new ones
// after them, and the digest decides as for any object. A part file goes
// when its object is in place or failed its checks, when the list names
// another object for it, and when its entry is current or left the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/entry.h"
#include "platform/files.h"

namespace vorn {

class FetchSequence;
struct ReplyCursor;

// The kept bytes of one entry.
class PartFile {
public:
    // Looks for what is kept for `entry` (a manifest path beneath `root`). A
    // part file of another object (digest or size differ), or one that is
    // damaged or holds the whole object, is removed.
    PartFile(const platform::Folder& root, const File& entry);
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Compressed bytes kept from an earlier transfer (0: none).
    std::int64_t Kept() const { return kept_; }
    // The validator those bytes came with.
    const std::string& Validator() const { return validator_; }

    // Hands the kept bytes in order to `take`, which returns false to stop.
    // False when they could not all be read or `take` stopped.
    template <class Take>
    bool Replay(Take&& take);

    // Starts keeping anew for bytes that come with `validator` (nothing is
    // kept without one). What was kept goes.
    void Restart(const std::string& validator);
    // Keeps on after the kept bytes: the rest arrives.
    void Continue();
    // Keeps these bytes behind the others. A write that fails or would take
    // the disk below its reserve stops the keeping: what was kept whole stays.
    void Append(const char* data, std::size_t size);
    // Stops keeping; the file stays for the next transfer.
    void Close();
    // Removes the file: its bytes are of no further use.
    void Remove();

private:
    bool OpenFolder();
    // The part file, read from behind its header; closed on failure.
    platform::UniqueFd OpenKept();

    const platform::Folder& root_;
    std::string folderPath_, leaf_;  // UTF-8, as the list has them
    platform::Folder folder_;
    Digest hash_{};
    std::int64_t size_ = 0;
    std::int64_t kept_ = 0;
    std::size_t headerSize_ = 0;
    std::string validator_;
    platform::UniqueFd writer_;
    std::int64_t budget_ = 0;  // bytes that may be kept before free space is looked at again
};

// Whether a part file beneath `root` keeps bytes of a cut transfer of the
// object that `entry` names now (its form and size). Removes nothing.
bool KeepsPartOf(const platform::Folder& root, const File& entry);

// One GET of a single object that goes on from its kept bytes. The cursor
// is aimed at the entry alone before each Prepare.
class ResumableGet {
public:
    ResumableGet(FetchSequence& sequence, ReplyCursor& cursor, std::size_t entryIndex);
    ~ResumableGet();
    ResumableGet(const ResumableGet&) = delete;
    ResumableGet& operator=(const ResumableGet&) = delete;

    // Sets up `handle` (its address and connection already set) for the
    // object: the callbacks, and the range that is missing when part of the
    // object is kept.
    void Prepare(CURL* handle);
    // After the transfer, before the reply is ended: true when it must be
    // made again, whole (the server answered the range with bytes that do not
    // fit the kept ones, which are gone now).
    bool EndedWantsWhole();

    // Compressed bytes of the object taken from the part file (not the network).
    std::int64_t Replayed() const { return replayed_; }
    // Whether the last Prepare asked for the rest of the object only.
    bool AskedRange() const { return askedRange_; }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    // At the first bytes of the answer: what they are, and what is kept.
    bool Decide();
    bool RangeFits() const;
    std::string ServerValidator() const;

    FetchSequence& sequence_;
    ReplyCursor& cursor_;
    const std::size_t index_;
    PartFile& part_;
    CURL* handle_ = nullptr;
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    std::string range_;
    std::map<std::string, std::string> answer_;  // headers of the answer, names in lower case
    bool askedRange_ = false;
    bool decided_ = false;
    bool keeping_ = false;
    bool wantsWhole_ = false;
    std::int64_t replayed_ = 0;
    ObjectForm form_ = ObjectForm::Bzip2;  // the object asked for
};

// Whether an answer of `status` to a GET of an object (for its rest, with
// `rangeAsked`) brings neither the object nor an error status: a redirect,
// which object GETs do not follow, no content, or a part that was not asked
// for. Its body is never taken for the object.
inline bool AnswerWithoutTheObject(long status, bool rangeAsked) {
    return status > 0 && status < 400 && status != 200 && !(rangeAsked && status == 206);
}

// The compressed bytes that part files will still take while `files` arrive:
// the entries larger than `resumableAbove`, less what is kept of them.
std::int64_t PartBytesToCome(const platform::Folder& root, const std::vector<File>& files,
                             std::int64_t resumableAbove);

// Removes the part files `found` ({folder relative to `root`, leaf}, as
// RemoveStaleStagedFiles meets them) that belong to no entry of `toFetch`
// (the entries still to come).
std::size_t RemoveSettledPartFiles(const platform::Folder& root,
                                   const std::vector<std::pair<std::string, std::string>>& found,
                                   const std::vector<File>& toFetch);

template <class Take>
bool PartFile::Replay(Take&& take) {
    const platform::UniqueFd reader = OpenKept();
    if (!reader) return false;
    std::vector<char> buffer(256 * 1024);
    std::int64_t left = kept_;
    while (left > 0) {
        const long n = platform::ReadSome(reader.Get(), buffer.data(),
                                          static_cast<std::size_t>(std::min<std::int64_t>(left, buffer.size())));
        if (n <= 0) return false;
        if (!take(buffer.data(), static_cast<std::size_t>(n))) return false;
        left -= n;
    }
    return true;
}

}  // namespace vorn
