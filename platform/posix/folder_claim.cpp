// The claim on the game folder on POSIX: an advisory lock (flock) on the
// folder itself, held by a descriptor that no child inherits, so no file is
// made for it and a crashed launcher leaves nothing behind. Later starts reach
// the holder through a socket in the abstract namespace, named by the user
// and the folder's identity.
#include "platform/folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform {
namespace {

UniqueFd& HeldClaim() {
    static UniqueFd claim;
    return claim;
}

// The address at which the holder of the working folder listens; false
// when the folder cannot be told.
bool ComeForwardAddress(sockaddr_un& address, socklen_t& length) {
    struct stat folder {};
    if (::stat(".", &folder) != 0) return false;
    const std::string name = "vorn-launcher/" + std::to_string(::getuid()) + "/" + std::to_string(folder.st_dev) + "/" +
                             std::to_string(folder.st_ino);
    address = {};
    address.sun_family = AF_UNIX;
    // A leading NUL puts the name in the abstract namespace: no file anywhere.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

ClaimOutcome ClaimWorkingFolder(int& error) {
    error = 0;
    UniqueFd folder(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        error = errno;
        return ClaimOutcome::Failed;
    }
    // A lock belongs to its open folder description: a second open in this
    // process conflicts as another process's would.
    if (::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        return error == EWOULDBLOCK ? ClaimOutcome::HeldElsewhere : ClaimOutcome::Failed;
    }
    HeldClaim() = std::move(folder);
    return ClaimOutcome::Claimed;
}

bool ReleaseFolderClaim() {
    const bool held = HeldClaim().IsOpen();
    HeldClaim().Reset();
    return held;
}

bool AskClaimHolderForward() {
    sockaddr_un address;
    socklen_t length = 0;
    if (!ComeForwardAddress(address, length)) return false;
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket || ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
    const char request = 'F';
    return ::send(socket.Get(), &request, 1, MSG_NOSIGNAL) == 1;
}

UniqueFd ListenForComeForward() {
    sockaddr_un address;
    socklen_t length = 0;
    if (!ComeForwardAddress(address, length)) return {};
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket || ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket.Get(), 8) != 0)
        return {};
    return socket;
}

bool TakeComeForwardRequests(int listener) {
    bool asked = false;
    for (;;) {
        const UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!connection) return asked;
        asked = true;  // a connection is the request; what it sends does not matter
    }
}

}  // namespace platform
