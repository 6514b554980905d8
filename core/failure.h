#pragma once
// A failure as a value: what the player is told, and how far it reaches.
//
// A phase throws it; the update pass shows it in one place, and a failure
// that ends the launcher travels on to the front end (the windowed or the
// headless launcher), which picks the exit status. Nothing below the front
// ends ends the process.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace vorn {

// One message box.
struct Message {
    std::string text;
    std::string caption;
    platform::Icon icon = platform::Icon::Error;

    bool operator==(const Message&) const = default;
};

// How far a failure reaches.
enum class FailureReach {
    Pass,   // ends the update pass: status "Could not update files", then the pass's end steps
    Fetch,  // a failed fetch: the status as for Pass, no end steps, and the launcher ends
    Stop,   // stops the pass where it stands (its end steps do not run; the buttons stay off)
    Build,  // the build cannot run (settings, resources, update address): the launcher ends
};

class Failure : public std::runtime_error {
public:
    // `messages` are shown in their order; none when the player has been told
    // already or is told nothing. what() is the text of the last one.
    Failure(FailureReach reach, std::vector<Message> messages)
        : std::runtime_error(messages.empty() ? std::string() : messages.back().text),
          reach_(reach),
          messages_(std::move(messages)) {}
    Failure(FailureReach reach, Message message) : Failure(reach, std::vector<Message>{std::move(message)}) {}
    explicit Failure(FailureReach reach) : Failure(reach, std::vector<Message>{}) {}

    FailureReach Reach() const { return reach_; }
    const std::vector<Message>& Messages() const { return messages_; }
    // The same failure, reaching as far as `reach`.
    Failure Reaching(FailureReach reach) const { return Failure(reach, messages_); }

private:
    FailureReach reach_;
    std::vector<Message> messages_;
};

// Shows one box, and waits until it is closed.
inline void Show(const Message& message) {
    platform::dialogs().MessageBox(message.text, message.caption, message.icon);
}

// Shows a failure's boxes in their order.
inline void ShowMessages(const Failure& failure) {
    for (const Message& message : failure.Messages()) Show(message);
}

}  // namespace vorn
