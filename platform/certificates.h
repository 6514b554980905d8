#pragma once
// Where the system keeps the certificate authorities that TLS trusts.

namespace platform {

// The system's bundle of trusted authorities (one PEM file) for a TLS library
// that has none built in, or null where the system's own TLS brings them
// (Windows) or no known bundle exists.
const char* SystemCaBundle();

}  // namespace platform
