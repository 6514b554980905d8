#include "platform/certificates.h"

#include <unistd.h>

#include <initializer_list>

namespace platform {

// Each distribution keeps the bundle in its own place; the first that exists
// is the system's. The launcher's OpenSSL is its own (linked in), so it does
// not know the place of the distribution it runs on.
const char* SystemCaBundle() {
    static const char* const bundle = []() -> const char* {
        for (const char* path : {
                 "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
                 "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // Fedora, RHEL
                 "/etc/pki/tls/certs/ca-bundle.crt",                   // older Fedora and RHEL
                 "/etc/ssl/ca-bundle.pem",                             // openSUSE
                 "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE's generated one
                 "/etc/ssl/cert.pem",                                  // Alpine, Arch's link
             })
            if (::access(path, R_OK) == 0) return path;
        return nullptr;
    }();
    return bundle;
}

}  // namespace platform
