#pragma once
// One launcher per game folder. The launcher claims its game folder (the
// working folder, see EnterLauncherFolder) when it starts and holds the claim
// for as long as it runs; a second start in the same folder finds it held,
// asks the running launcher to come forward and changes nothing.
//
// The claim ends with the process, however it ends. A self-update gives it
// up before it starts the new launcher (platform/handover.h), so that the
// new one can take it.
#include "platform/files.h"

namespace platform {

enum class ClaimOutcome {
    Claimed,        // this process holds the folder now
    HeldElsewhere,  // another launcher holds it
    Failed,         // the system cannot tell (error set): the launcher goes on without a claim
};

// Claims the working folder for this process. Claiming again while holding
// it is HeldElsewhere, as for any other start.
ClaimOutcome ClaimWorkingFolder(int& error);

// Gives up the claim this process holds; false when it held none.
bool ReleaseFolderClaim();

// Asks the launcher that holds the working folder to bring its window
// forward. False when it could not be told (it has no window, or none
// listens).
bool AskClaimHolderForward();

#ifndef _WIN32
// The running launcher's side on POSIX: a socket, readable when a later start
// asks (closed when none could be made; the launcher then just stays where it
// is). One listener per process.
UniqueFd ListenForComeForward();
// Takes every request waiting on `listener`; true when there was one.
bool TakeComeForwardRequests(int listener);
#endif

}  // namespace platform
