#pragma once
// Failures told in a player's words: first a sentence that says what went
// wrong and what to do, then the technical detail (curl's text, the address)
// for whoever helps them.
#include <curl/curl.h>
#include <optional>
#include <string>

#include "settings/texts.h"

namespace vorn {

// The text that says why a transfer failed in a player's words; none for a
// failure that has no words of its own (an HTTP status says enough).
// `httpStatus` is the status of the answer, if one came: a transfer that
// timed out after an answer began was too slow, not unanswered.
std::optional<text::Id> TransferProblem(CURLcode result, long httpStatus = 0);

// The player's words for `result` from `texts` (the current language), a
// line feed and `detail`; `detail` alone where there are no words.
std::string InPlayersWords(const TextList* texts, CURLcode result, const std::string& detail, long httpStatus = 0);
// The same with the words of text `words`.
std::string InPlayersWords(const TextList* texts, text::Id words, const std::string& detail);

}  // namespace vorn
