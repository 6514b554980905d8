#include "platform/certificates.h"

namespace platform {

// Schannel trusts the system's own store.
const char* SystemCaBundle() { return nullptr; }

}  // namespace platform
