#include "engine/download/batch_requests.h"

#include <string_view>

#include "engine/display/player_words.h"
#include "engine/download/object_gets.h"  // GetFailureText, CutReplyText
#include "engine/fetch/batch_protocol.h"
#include "engine/pass/update_pass.h"

namespace vorn {
namespace {

// Statuses that say the batch endpoint is not there (a static host, a CDN):
// the objects come by plain GETs instead.
bool NoBatchEndpoint(long status) { return status == 404 || status == 405 || status == 501; }

// The first line of the batch failure box: the server's text ("Missing NAME"
// shortened to the path), or, when the server said nothing, why the request
// failed.
std::u16string BatchFailureText(const TextList* texts, const std::u16string& serverReply, CURLcode result,
                                const char* curlError, long status) {
    if (const auto missing = MissingObjectPath(serverReply)) return *missing;
    if (!serverReply.empty()) return serverReply;
    if (result == CURLE_OK) return {};
    return FromUtf8(
        InPlayersWords(texts, result, curlError && *curlError ? curlError : curl_easy_strerror(result), status));
}

// Whether a server's text is a page (or any other markup) rather than the
// batch script's own words: such text is never shown.
bool LooksLikeMarkup(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return LooksLikeWebPage(text) || (first != std::string_view::npos && text[first] == '<');
}

}  // namespace

BatchRequests::BatchRequests(FetchSequence& sequence, const FetchRoutes& routes, std::int64_t sizeLimit,
                             const ConnectionSettings& connection, CURL* handle)
    : sequence_(sequence),
      files_(routes.Files()),
      routes_(routes),
      sizeLimit_(sizeLimit),
      handle_(handle),
      first_(routes.IndexOf(routes.FirstSmall())),
      current_(routes.FirstSmall()) {
    curl_easy_reset(handle_);
    // Its bytes go through the sequence's own cursor.
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &FetchSequence::WriteCallback);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &sequence.Reply());
    ApplyConnectionOptions(handle_, connection);
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    curl_easy_setopt(handle_, CURLOPT_URL, routes.BatchUrl().c_str());
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, curlError_);
}

BatchRequests::~BatchRequests() { curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr); }

void BatchRequests::Start(CURLM* multi) {
    last_ = BatchEnd(files_, first_, sizeLimit_) - 1;
    const std::string body = BatchRequestBody(handle_, files_, first_, last_ + 1);
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle_, CURLOPT_COPYPOSTFIELDS, body.c_str());
    sequence_.ClearServerText();
    curlError_[0] = '\0';
    sequence_.Aim(sequence_.Reply(), routes_.At(first_), routes_.At(last_ + 1));
    current_ = sequence_.Reply().next;
    curl_multi_add_handle(multi, handle_);
    running_ = true;
}

BatchRequests::Next BatchRequests::Finish(CURLcode ended, long httpStatus) {
    running_ = false;
    result_ = ended;
    status_ = httpStatus;
    ReplyCursor& reply = sequence_.Reply();
    const bool complete = sequence_.EndReply(reply, result_ == CURLE_OK);
    current_ = reply.next;
    if (complete) {
        first_ = last_ + 1;
        return Next::Go;
    }
    // Whether an earlier object of the reply failed decides what the
    // text in place of a stream means.
    const bool objectsSound = sequence_.SettleObjects(true);
    // The status comes before any object: nothing of this batch arrived.
    if (objectsSound && NoBatchEndpoint(status_)) {
        sequence_.ClearServerText();
        return Next::NoEndpoint;
    }
    // Not a zstd object in its place ("Missing", other bytes), and not the
    // page of a server that fails as a whole: the entry gives way to its
    // bzip2 object.
    if (objectsSound && reply.notObject && current_->form == ObjectForm::Zstd &&
        !LooksLikeMarkup(ToUtf8(reply.inPlace))) {
        sequence_.ClearServerText();
        first_ = routes_.IndexOf(current_);
        return Next::NotServed;
    }
    if (objectsSound && reply.notObject && current_->path != retryPath_) {
        retryPath_ = current_->path;
        first_ = routes_.IndexOf(current_);
        return Next::Go;
    }
    return Next::Failed;
}

void BatchRequests::Resume() {
    if (running_) curl_easy_pause(handle_, CURLPAUSE_CONT);
}

void BatchRequests::Stop(CURLM* multi) {
    if (!running_) return;
    curl_multi_remove_handle(multi, handle_);
    sequence_.EndReply(sequence_.Reply(), false);
    running_ = false;
}

void BatchRequests::Fail(const PassDisplay& display, const TextList* texts) {
    sequence_.Abandon();
    const std::string& batchUrl = routes_.BatchUrl();
    const bool statusSaysIt = status_ >= 400 || AnswerWithoutTheObject(status_, false);
    if (!sequence_.ObjectFailure() && (statusSaysIt || LooksLikeMarkup(ToUtf8(sequence_.ServerText())))) {
        const std::string reason = statusSaysIt
                                       ? GetFailureText(texts, result_, status_, batchUrl)
                                       : "The server sent a web page, not the objects: " + AddressForDisplay(batchUrl);
        throw Failure(FailureReach::Pass,
                      sequence_.FetchFailureMessages(Message{reason, DownloadErrorCaption, platform::Icon::Error}));
    }
    std::string text = sequence_.ObjectFailure()
                           ? sequence_.EntryPath(*sequence_.ObjectFailure())
                           : ToUtf8(BatchFailureText(texts, sequence_.ServerText(), result_, curlError_, status_));
    if (text.empty()) text = CutReplyText(texts, current_->path, batchUrl);
    // The hint is for a name the server does not have, whose letter case may be wrong; nothing else.
    if (!sequence_.ObjectFailure() && MissingObjectPath(sequence_.ServerText()))
        text += "\n" + ToUtf8(display.Text(text::CaseSensitiveHint));
    throw Failure(FailureReach::Pass,
                  sequence_.FetchFailureMessages(Message{std::move(text), DownloadErrorCaption, platform::Icon::Error}));
}

}  // namespace vorn
