#pragma once
// A failure the system reported: its code, the decimal number that boxes
// show, and its text. The file layer returns these codes as plain ints; this
// type is how the layers above read them without knowing the system's names.
#include <string>

namespace platform {

class SystemError {
public:
    SystemError() = default;
    explicit SystemError(int code) : code_(code) {}

    // The calling thread's last failure, as the call that just failed left it.
    static SystemError Last();
    // The failure of an operation on a file or folder that is not open.
    static SystemError NotOpen();

    int Code() const { return code_; }
    // The system's own words for it.
    std::string Text() const;
    explicit operator bool() const { return code_ != 0; }

    // The file system has no room left.
    bool IsNoSpace() const;
    // A folder stands where a file was expected.
    bool IsFolder() const;
    // Something stands already at the name that was to be made.
    bool IsInTheWay() const;

private:
    int code_ = 0;
};

}  // namespace platform
