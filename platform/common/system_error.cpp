// The file layer speaks errno's codes on every system (the Windows side maps
// its own failures to them), so one reading of them serves both.
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

SystemError SystemError::Last() { return SystemError(errno); }

SystemError SystemError::NotOpen() { return SystemError(EBADF); }

std::string SystemError::Text() const { return std::strerror(code_); }

bool SystemError::IsNoSpace() const { return code_ == ENOSPC; }

bool SystemError::IsFolder() const { return code_ == EISDIR; }

bool SystemError::IsInTheWay() const { return code_ == EEXIST; }

}  // namespace platform
