#pragma once
// One fetch sequence: the objects of a list, received through one or more
// replies at once, cut into objects by the sizes the list gives, and handed
// to a pool that unpacks, verifies and puts each in place in the game folder.
//
// The sequence owns all of that state (the folder, then the pool that works
// in it, the replies' cursors, what arrived, which object failed first) and
// shows its progress through the pass's display. The phases that fetch (the
// game's objects, the launcher's own) decide what to request; the sequence
// takes whatever arrives.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/failure.h"
#include "engine/display/captions.h"
#include "engine/display/pass_display.h"
#include "engine/fetch/bandwidth_cap.h"
#include "engine/fetch/resume.h"
#include "engine/unpack/unpack_pool.h"
#include "platform/files.h"

namespace vorn {

class FetchSequence;

// Where one reply stands: each entry's `size` is the exact length of its
// compressed object, so the bytes of a batch reply are split while they
// stream in, and every object goes to the unpack pool on its own.
struct ReplyCursor {
    FetchSequence* sequence = nullptr;
    std::vector<File>::iterator next{};  // the entry whose bytes arrive now
    std::vector<File>::iterator end{};   // one past the last entry the request named
    std::int64_t left = 0;               // bytes of `next` still to come (negative: to the reply's end)
    std::string head;                    // first bytes of `next`, held until they show a stream of its form
    UnpackPool::JobHandle job;           // `next`, once its stream has begun
    bool notObject = false;              // something else stood where a stream should start
    std::u16string inPlace;              // and what it was (the reply's text from there)
    bool overrun = false;                // bytes came after the last entry's object

    // Every object of the request arrived whole.
    bool Complete() const { return next == end && !job; }
};

class FetchSequence {
public:
    // Opens the working folder and a pool for `list`, which ends with its
    // end marker and must outlive the sequence; its objects are `totalBytes`
    // long together. The sequence's own cursor aims at the whole list.
    FetchSequence(PassDisplay& display, std::vector<File>& list, std::int64_t totalBytes);
    // Gives up what is still arriving or unpacking (staged files go).
    ~FetchSequence();
    FetchSequence(const FetchSequence&) = delete;
    FetchSequence& operator=(const FetchSequence&) = delete;

    unsigned Workers() const { return pool_->Workers(); }
    std::vector<File>& List() { return list_; }
    const platform::Folder& GameFolder() const { return gameFolder_; }

    // The sequence's own cursor, for one request at a time (the batches, the
    // launcher's own object); transfers that run beside it aim cursors of
    // their own.
    ReplyCursor& Reply() { return reply_; }
    // Points `cursor` at the entries [first, last) that its next request names.
    void Aim(ReplyCursor& cursor, std::vector<File>::iterator first, std::vector<File>::iterator last);

    // libcurl's write callback; `userdata` is a ReplyCursor of a sequence.
    static size_t WriteCallback(char* data, size_t size, size_t count, void* userdata);
    // The next `size` bytes of `cursor`'s reply. Less than `size` stops the
    // transfer: a worker failed, or the bytes are no object of the request.
    std::size_t Take(ReplyCursor& cursor, const char* data, std::size_t size);
    // After a request: the object it left half received is given up. True
    // when the reply brought every object it should.
    bool EndReply(ReplyCursor& cursor, bool transferred);
    // Acts on the workers' reports: a mismatch is shown (and fails the pass
    // later); the first failed object is kept for ObjectFailureMessage. With
    // `wait`, waits until every object begun has its report. False once an
    // object has failed.
    bool SettleObjects(bool wait);
    // Gives up what is still arriving; objects received whole are still
    // verified and put in place.
    void Abandon();

    // Asked, with the entry's index, about each object whose bytes proved bad
    // (a digest mismatch, a damaged stream): true when it will be fetched
    // again from another address, and its report is set aside. None: every
    // failure counts.
    void SetRefetch(std::function<bool(std::size_t)> refetch) { refetch_ = std::move(refetch); }

    // While set, every reply of the sequence draws on `cap`, for transfers in
    // a multi loop only: a reply that finds the bucket in debt is paused (its
    // bytes stay with libcurl), and the loop resumes its transfers once
    // TakePaused() says one was and the bucket allows.
    void SetCap(BandwidthCap* cap) { cap_ = cap; }
    // Whether `bytes` that arrive now must wait for the cap (the transfer is
    // then to pause); otherwise they are counted against it.
    bool Throttled(std::size_t bytes);
    bool TakePaused() { return std::exchange(paused_, false); }

    // The entry at `index` comes as another object from now on: what is kept
    // of the one before goes.
    void ForgetPart(std::size_t index);
    // The objects to come are `bytes` longer (or shorter) than the total said.
    void GrowTotal(std::int64_t bytes);

    // What is kept of the entry at `index` for a single GET that goes on
    // from a cut one. The part goes once its object is in place or failed
    // its checks; one whose transfer was cut stays for the next pass.
    PartFile& Part(std::size_t index);

    std::int64_t Received() const { return received_; }
    // The entry at `index` is asked for again (from a mirror, whole after a
    // cut, or as another object after a failed one): what came of it so far
    // stays received, and the total grows by as much, since it comes again.
    // The bar and the bytes shown so never go back; only the share may fall.
    void AskedAgain(std::size_t index);
    // `bytes` of what was received came from the disk, not the network: the
    // speed shown leaves them out.
    void NotFromNetwork(std::int64_t bytes) { sampleReceived_ += bytes; }
    // `bytes` of a reply that is held until it ends have arrived: the figures
    // show them now, before the reply is taken.
    void ShowHeld(std::int64_t bytes);
    // The held reply that showed `bytes` has ended: they leave the figures
    // (Take counts what is taken of it); they did arrive, so the speed keeps them.
    void EndHeld(std::int64_t bytes);
    // An object unpacked whole did not match its digest (the pass must fail).
    bool HashMismatch() const { return hashMismatch_; }
    // The text that stood where an object's stream should have begun (the
    // server's answer in its place); empty when none did.
    const std::u16string& ServerText() const { return serverText_; }
    void ClearServerText() { serverText_.clear(); }

    const std::optional<UnpackPool::Report>& ObjectFailure() const { return objectFailure_; }
    // The box of the object that failed, if one did and has one of its own.
    std::optional<Message> ObjectFailureMessage() const;
    // The boxes of a failed fetch: the failed object's own, then `general`,
    // unless the reply was damaged (that box stands alone).
    std::vector<Message> FetchFailureMessages(Message general) const;
    std::string EntryPath(const UnpackPool::Report& report) const;  // UTF-8, as the list writes it

private:
    void ShowSequenceStart(const File& entry);
    void BeginObject(ReplyCursor& cursor);
    // The status while objects arrive: the one object's path, or how many
    // replies bring objects at once. `cursor` has begun an object (`path`)
    // or its reply has ended (null).
    void ShowArriving(const ReplyCursor& cursor, const std::u16string* path);
    void UpdateTransferTexts();
    // Keeps or removes the part file of a reported object.
    void SettlePart(const UnpackPool::Report& report);

    PassDisplay& display_;
    std::vector<File>& list_;
    std::int64_t total_;
    const std::u16string exeName_;       // file name of the running launcher (".new" rule)
    platform::Folder gameFolder_;        // the working folder, held while the pool works in it
    std::unique_ptr<UnpackPool> pool_;   // declared after gameFolder_: it works in that folder
    std::map<std::size_t, std::unique_ptr<PartFile>> parts_;  // by entry index; they lie in gameFolder_
    std::vector<std::unique_ptr<PartFile>> retiredParts_;    // forgotten parts, until their transfers are gone
    ReplyCursor reply_;
    std::int64_t received_ = 0;
    std::vector<std::int64_t> receivedOf_;  // by entry index: what received_ holds of each object
    bool hashMismatch_ = false;
    std::u16string serverText_;
    bool sequenceShown_ = false;         // the first bytes of the sequence have been shown
    std::size_t sequenceStart_ = 0;      // index of the sequence's first entry
    std::function<bool(std::size_t)> refetch_;
    BandwidthCap* cap_ = nullptr;
    bool paused_ = false;                // a reply was paused for the cap
    std::optional<UnpackPool::Report> objectFailure_;  // the first object that failed
    std::vector<UnpackPool::Report> heldReports_;      // reports behind an object still at work
    std::size_t nextReportTag_ = 0;                    // the entry whose report comes next in list order
    std::map<const ReplyCursor*, std::u16string> arriving_;  // replies that bring objects now: their current path
    int arrivingTag_ = 0;                                    // the status tag that ShowArriving set last
    std::int64_t sampleTime_;            // when the speed was last sampled (steady clock, ns)
    std::int64_t sampleReceived_ = 0;    // and what had arrived by then
};

}  // namespace vorn
