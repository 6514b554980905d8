#pragma once
// The batch protocol, launcher's side: how objects travel from the update
// server. server/download.php is the other side and must agree with this.
//
// An object larger than LargeFileThreshold is fetched alone from its own
// address ("<path>.bz2", or "<path>.zst" for the zstd object that the list
// may name beside it). The others go in batches: a POST to BatchScriptName
// with the form field BatchFormField holding the bzip2-compressed list of
// object names ("<path>.bz2" or "<path>.zst"), separated by BatchSeparator. A batch names
// entries until their sizes pass BatchSizeLimit. The reply is the objects'
// bytes back to back in request order; an object the server cannot deliver
// ends it with MissingReplyPrefix and the object's name.
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry.h"

namespace vorn {

constexpr std::int64_t LargeFileThreshold = 9437184;  // 9 MiB: larger objects come alone
constexpr std::int64_t BatchSizeLimit = 18874368;     // 18 MiB: a batch is sent once past it
inline constexpr std::string_view BatchScriptName = "download.php";
inline constexpr std::string_view BatchFormField = "files";
inline constexpr char BatchSeparator = '*';
inline constexpr std::string_view ObjectSuffix = ".bz2";
inline constexpr std::string_view ZstdObjectSuffix = ".zst";  // as long as ObjectSuffix
// The suffix of an entry's object of `form`.
inline std::string_view ObjectSuffixOf(ObjectForm form) {
    return IsZstdForm(form) ? ZstdObjectSuffix : ObjectSuffix;
}
inline constexpr std::u16string_view MissingReplyPrefix = u"Missing ";

// download.php gives each reply BatchTimeBase seconds plus BatchTimePerMiB
// per MiB it carries (about 35 KB/s); a slower reply is cut.
constexpr std::int64_t BatchTimeBase = 60;
constexpr std::int64_t BatchTimePerMiB = 30;

// The most bytes a batch may carry, and the largest object that may travel
// in one, when a bandwidth cap of `bytesPerSecond` is shared by up to
// `transfers` transfers at once: a reply that gets its share of the cap then
// arrives within half the time the server gives it. `limit` when the cap
// allows that much (or there is no cap); never less than 4 KiB.
std::int64_t BatchSizeForCap(std::int64_t limit, std::int64_t bytesPerSecond, unsigned transfers);

// One past the last entry of the batch that begins at `first`: up to the
// entry that takes the sizes past `limit`, never the list's end marker (the
// last entry of `files`).
std::size_t BatchEnd(const std::vector<File>& files, std::size_t first, std::int64_t limit);
// The POST body that requests the entries [first, end).
std::string BatchRequestBody(CURL* handle, const std::vector<File>& files, std::size_t first, std::size_t end);
// For a reply that says an object is missing: the object's path (without
// its suffix; empty when the reply names none). Nothing for other replies.
std::optional<std::u16string> MissingObjectPath(const std::u16string& reply);

// libcurl's percent-encoding of the whole text.
std::string UrlEscape(CURL* handle, const std::string& text);
// One-shot bzip2 compression (libbzip2's buffer-to-buffer call).
std::string Bz2Compress(const char* source, unsigned sourceLen, int blockSize100k, int verbosity, int workFactor);

}  // namespace vorn
