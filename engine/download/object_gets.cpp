#include "engine/download/object_gets.h"

#include <algorithm>
#include <utility>

#include "engine/display/player_words.h"
#include "engine/pass/update_pass.h"
#include "platform/zstd.h"

namespace vorn {

std::string GetFailureText(const TextList* texts, CURLcode result, long status, const std::string& url,
                           bool rangeAsked) {
    const std::string address = AddressForDisplay(url);
    const std::string statusText = "HTTP " + std::to_string(status) + ": " + address;
    if (status >= 400) return statusText;
    if (AnswerWithoutTheObject(status, rangeAsked))
        return InPlayersWords(texts, status < 300 ? text::PartialAnswer : text::RedirectNotFollowed, statusText);
    return InPlayersWords(texts, result, std::string(curl_easy_strerror(result)) + ": " + address, status);
}

std::string CutReplyText(const TextList* texts, const std::u16string& path, const std::string& url) {
    return InPlayersWords(texts, text::ConnectionLost,
                          "The reply ended before \"" + ToUtf8(path) + "\" was complete: " + AddressForDisplay(url));
}

bool AnotherAddressMayServe(CURLcode result, long status, bool rangeAsked) {
    if (status == 404 || status >= 500 || AnswerWithoutTheObject(status, rangeAsked)) return true;
    return status < 400 && TransferProblem(result).has_value();
}

namespace {

// Whether a GET of `entry` that failed this way may be made again (from
// another address, or as another object): a patch that fails for any
// reason gives way to the whole object, a zstd object that the server
// refuses (a 403 too) to the bzip2 object.
bool MayAskAgain(const File& entry, CURLcode result, long status, bool rangeAsked = false) {
    if (entry.form == ObjectForm::Patch) return true;
    if (entry.form == ObjectForm::Zstd && FaultOf(result, status, rangeAsked) == Fault::Refused) return true;
    return AnotherAddressMayServe(result, status, rangeAsked);
}

}  // namespace

void WaitToMultiplex(CURL* handle, const std::string& url) {
    if (url.rfind("https:", 0) == 0) curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
}

// ---------------------------------------------------------------------------
// Large objects

bool OwnGets::Owns(CURL* handle) const {
    return std::any_of(running_.begin(), running_.end(), [&](const Transfer& t) { return t.handle.get() == handle; });
}

bool OwnGets::Fill(std::size_t atOnce) {
    while (running_.size() < atOnce && !queue_.empty()) {
        Transfer& t = running_.emplace_back();
        t.route = queue_.front();
        t.handle.reset(curl_easy_init());
        if (!t.handle) {
            running_.pop_back();
            return false;
        }
        queue_.pop_front();
        const auto entry = t.route.entry;
        CURL* h = t.handle.get();
        t.form = entry->form;
        t.url = routes_.ObjectUrl(h, t.route);
        sequence_.Aim(t.cursor, entry, entry + 1);
        ApplyConnectionOptions(h, connection_);
        WaitToMultiplex(h, t.url);
        curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
        t.get.emplace(sequence_, t.cursor, routes_.IndexOf(entry));
        t.get->Prepare(h);
        curl_multi_add_handle(multi_, h);
    }
    return true;
}

std::optional<std::string> OwnGets::Finish(CURL* done, CURLcode result, long status, bool mayAskElsewhere,
                                           const AskElsewhere& elsewhere, const TextList* texts) {
    Transfer* t = nullptr;
    curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
    const auto entry = t->route.entry;
    if (t->form != entry->form) {
        // A patch that failed while it still arrived: its whole object is on its way.
        sequence_.EndReply(t->cursor, false);
        running_.remove_if([&](const Transfer& r) { return &r == t; });
        return std::nullopt;
    }
    if (t->get->EndedWantsWhole()) {
        // The kept bytes did not fit the server's answer and are gone: the whole object, once.
        sequence_.AskedAgain(routes_.IndexOf(entry));
        sequence_.Aim(t->cursor, entry, entry + 1);
        t->get->Prepare(done);
        curl_multi_add_handle(multi_, done);
        return std::nullopt;
    }
    std::optional<std::string> failure;
    // This address sent something else than the object, or failed it.
    const bool rangeAsked = t->get->AskedRange();
    const bool notTheObject = AnswerWithoutTheObject(status, rangeAsked);
    const bool badBytes = status < 400 && (t->cursor.notObject || t->cursor.overrun || notTheObject);
    const bool addressFailed =
        (result != CURLE_OK || status >= 400) && MayAskAgain(*entry, result, status, rangeAsked);
    // A patch that ended before its last byte gives way too.
    const bool cutPatch = entry->form == ObjectForm::Patch && !t->cursor.Complete();
    const Fault fault = badBytes ? Fault::Refused : FaultOf(result, status, rangeAsked);
    if (mayAskElsewhere && (badBytes || addressFailed || cutPatch) && elsewhere(t->route, fault)) {
        // Asked again elsewhere: nothing of this reply counts.
        t->cursor.overrun = false;
        sequence_.EndReply(t->cursor, false);
        sequence_.ClearServerText();
    } else if (!sequence_.EndReply(t->cursor, result == CURLE_OK && status < 400)) {
        if (status >= 400 || notTheObject || TransferProblem(result))
            failure = GetFailureText(texts, result, status, t->url, rangeAsked);
        else
            failure = CutReplyText(texts, t->cursor.end[-1].path, t->url);
    }
    running_.remove_if([&](const Transfer& r) { return &r == t; });
    return failure;
}

void OwnGets::Resume() {
    for (Transfer& t : running_) curl_easy_pause(t.handle.get(), CURLPAUSE_CONT);
}

void OwnGets::Stop() {
    for (Transfer& t : running_) {
        curl_multi_remove_handle(multi_, t.handle.get());
        sequence_.EndReply(t.cursor, false);
    }
    running_.clear();
}

// ---------------------------------------------------------------------------
// Small objects held whole

namespace {

// Whether a reply begins as an object of `form` does.
bool StartsObject(ObjectForm form, const std::string& body) {
    if (IsZstdForm(form)) return body.size() >= 4 && platform::CouldStartZstdFrame(body);
    return body.rfind("BZh", 0) == 0;
}

}  // namespace

void HeldGets::Add(const Route& route) {
    if (!used_) {
        used_ = true;
        // Without multiplexing, a few connections side by side.
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, ParallelConnections);
    }
    queue_.push_back(route);
}

bool HeldGets::Fill() {
    while (!queue_.empty() && running_.size() < MostInFlight &&
           (running_.empty() || heldBytes_ + queue_.front().entry->size <= HeldBytesLimit)) {
        Transfer& t = running_.emplace_back();
        t.sequence = &sequence_;
        t.route = queue_.front();
        t.handle.reset(curl_easy_init());
        if (!t.handle) {
            failure_ = "curl_easy_init failed";
            running_.pop_back();
            return false;
        }
        queue_.pop_front();
        const File& entry = *t.route.entry;
        CURL* h = t.handle.get();
        t.url = routes_.ObjectUrl(h, t.route);
        t.body.reserve(static_cast<std::size_t>(entry.size));
        heldBytes_ += entry.size;
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hold);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
        ApplyConnectionOptions(h, connection_);
        WaitToMultiplex(h, t.url);
        curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
        curl_multi_add_handle(multi_, h);
    }
    return true;
}

bool HeldGets::Owns(CURL* handle) const {
    return std::any_of(running_.begin(), running_.end(), [&](const Transfer& t) { return t.handle.get() == handle; });
}

bool HeldGets::Finish(CURL* done, CURLcode result, long status, const AskElsewhere& elsewhere) {
    Transfer* t = nullptr;
    curl_easy_getinfo(done, CURLINFO_PRIVATE, &t);
    const Transfer held = std::move(*t);
    heldBytes_ -= held.route.entry->size;
    running_.remove_if([&](const Transfer& r) { return &r == t; });
    sequence_.EndHeld(held.shown);
    const File& entry = *held.route.entry;
    // A reply longer than its object was cut at one byte past it.
    const bool overran = held.body.size() > static_cast<std::size_t>(entry.size);
    if (status >= 400 || AnswerWithoutTheObject(status, false) || (result != CURLE_OK && !overran)) {
        if (MayAskAgain(entry, result, status) && elsewhere(held.route, FaultOf(result, status))) return true;
        failure_ = GetFailureText(texts_, result, status, held.url);
        return false;
    }
    // A patch shorter than the list says is given up before it is applied.
    const bool cutPatch = entry.form == ObjectForm::Patch && held.body.size() < static_cast<std::size_t>(entry.size);
    if ((overran || cutPatch || !StartsObject(entry.form, held.body)) && elsewhere(held.route, Fault::Refused))
        return true;
    ReplyCursor cursor;
    sequence_.Aim(cursor, held.route.entry, held.route.entry + 1);
    sequence_.NotFromNetwork(held.shown);  // the speed had them as they came
    sequence_.Take(cursor, held.body.data(), held.body.size());
    if (sequence_.EndReply(cursor, true)) return true;
    if (cursor.notObject) {
        // Something else in place of the object: its address, never its text.
        failure_ = "The server did not send the object: " + AddressForDisplay(held.url);
        sequence_.ClearServerText();
    } else if (!sequence_.ObjectFailure()) {
        failure_ = CutReplyText(texts_, entry.path, held.url);  // the reply ended inside it
    }
    return false;
}

void HeldGets::Resume() {
    for (Transfer& t : running_) curl_easy_pause(t.handle.get(), CURLPAUSE_CONT);
}

void HeldGets::Stop() {
    for (Transfer& t : running_) {
        curl_multi_remove_handle(multi_, t.handle.get());
        sequence_.EndHeld(t.shown);
    }
    running_.clear();
    queue_.clear();
    heldBytes_ = 0;
}

size_t HeldGets::Hold(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const std::size_t n = size * count;
    if (t->sequence->Throttled(n)) return CURL_WRITEFUNC_PAUSE;
    const std::size_t room = static_cast<std::size_t>(t->route.entry->size) + 1 - t->body.size();
    t->body.append(data, std::min(n, room));
    // Shown as they come (never past the object's size), so that a large held reply moves the bar.
    const std::int64_t shown = std::min<std::int64_t>(static_cast<std::int64_t>(t->body.size()), t->route.entry->size);
    t->sequence->ShowHeld(shown - std::exchange(t->shown, shown));
    return n <= room ? n : 0;
}

}  // namespace vorn
