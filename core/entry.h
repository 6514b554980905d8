#pragma once
// The manifest entry record and the text helpers that every phase of the
// update pass shares.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "platform/md5.h"

namespace vorn {

using Digest = platform::Md5Digest;
// The incremental MD5 digest; its constructor and Restart throw
// platform::LibraryError when the library cannot start one.
using platform::Md5;
using platform::ToHex;

// A patch the list offers for an entry: it turns the content whose MD5 is
// `base` into the entry's content, and is `size` bytes long.
struct PatchOffer {
    Digest base{};
    std::int64_t size = 0;
    bool operator==(const PatchOffer&) const = default;
};

// What is known of the local file for the entry's patches: not digested
// yet, digested and no offer's base, or the index of the offer whose base it is.
inline constexpr std::int8_t LocalBaseUnknown = -1;
inline constexpr std::int8_t LocalBaseNone = -2;

// Which of an entry's objects a fetch brings: the bzip2 object that every
// launcher knows, the zstd object beside it where the list names one, or a
// patch (a zstd frame with the local file as its reference) from the offer
// that `localBase` names.
enum class ObjectForm : std::uint8_t { Bzip2, Zstd, Patch };

// Whether objects of `form` are zstd frames.
inline bool IsZstdForm(ObjectForm form) { return form != ObjectForm::Bzip2; }

// One manifest entry. A default File (empty path, size 0) is the end marker
// that closes every fetch list; during the check, size 0 also marks an entry
// that needs no transfer.
struct File {
    bool critical = false;
    bool once = false;
    ObjectForm form = ObjectForm::Bzip2;  // the object that `size` is the size of
    // Which of the patches the local file can take (set by a full check).
    std::int8_t localBase = LocalBaseUnknown;
    std::u16string path;  // as the manifest writes it (backslash-separated), relative
    Digest hash{};        // MD5 of the unpacked content
    // Size of the compressed object on the server that a fetch brings: the
    // list's bzip2 object, until the fetch chooses another (`form`).
    std::int64_t size = 0;
    double timestamp = 0.0;
    std::int64_t unpacked = -1;  // size of the unpacked content; negative: not given
    // Patches from earlier contents (the list's `patches` attribute).
    std::vector<PatchOffer> patches;
    // The zstd object beside the bzip2 one: its size (0: the list names
    // none) and the MD5 of its bytes.
    std::int64_t zsize = 0;
    Digest zhash{};
    std::int64_t bzsize = -1;  // the bzip2 object's size once `size` names another (-1: it is `size`)
};

// The most patches an entry may offer; a list with more offers none.
inline constexpr std::size_t MostPatchOffers = 16;

// Makes `size` and `form` name `form`'s object of the entry, of `objectSize`
// bytes; the bzip2 object's size is kept so that the entry can go back to it.
void UseObject(File& entry, ObjectForm form, std::int64_t objectSize);
// Makes `size` and `form` name the whole object that a launcher fetches for
// the entry: its zstd object where the list names one, else the bzip2 object.
void UseWholeObject(File& entry);
// What a local file with the digest `local` is for `entry`'s patches: the
// index of the offer that starts from it, or LocalBaseNone.
inline std::int8_t LocalBaseOf(const File& entry, const Digest& local) {
    for (std::size_t i = 0; i < entry.patches.size() && i < MostPatchOffers; ++i)
        if (entry.patches[i].base == local) return static_cast<std::int8_t>(i);
    return LocalBaseNone;
}

// The largest size or unpacked size an entry can really have (1 PiB, beyond
// any disk): a larger one comes from a damaged or hostile list.
inline constexpr std::int64_t LargestRealSize = std::int64_t{1} << 50;

// The sum of two sizes, held at the largest value instead of wrapping, so that
// totals over a whole list never overflow.
inline std::int64_t AddSizes(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

// An error that stops an update pass where it stands; its message is shown
// in the application's standard error box.
class EngineError : public Failure {
public:
    explicit EngineError(const std::string& message)
        : Failure(FailureReach::Stop, Message{message, "Error", platform::Icon::Error}) {}
};

// A library call that must not fail did fail: names the call, unit and line.
class InternalError : public EngineError {
public:
    InternalError(const std::string& call, const char* unit, int line);
};
#define VORN_INTERNAL_ERROR(call) ::vorn::InternalError((call), __FILE__, __LINE__)

// Fills entry.hash from 32 hexadecimal digits (either case). Throws
// EngineError("Invalid hash: " + text) for anything else.
void ParseHash(File& entry, const std::string& text);
// The digest written as 32 hexadecimal digits (either case); nothing for anything else.
std::optional<Digest> DigestFromHex(std::string_view text);

// Conversions with the launcher's length limits: at most 8191 UTF-16 units, or
// 4095 UTF-8 bytes, of result. A longer text is cut at a character boundary and
// a "Too long" warning box is shown. Only the downloader thread calls them.
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);

// Unlimited, silent conversions for everything else. Invalid sequences become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace vorn
