// Ed25519 through libgcrypt: Windows' own CNG has no Ed25519.
#include "platform/ed25519.h"

#include <gcrypt.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

struct SexpDeleter {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// The library wants one initialisation before any other call; verifying needs
// no secure memory.
void InitialiseOnce() {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the library is set up.
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Returns null on failure. Each %b in the format takes two arguments, an int length and then a
// pointer.
Sexp Build(const char* format, auto... args) {
    gcry_sexp_t sexp = nullptr;
    if (gcry_sexp_build(&sexp, nullptr, format, args...) != 0) return nullptr;
    return Sexp(sexp);
}

}  // namespace

bool Ed25519SignatureValid(std::string_view message, std::string_view signature, std::string_view publicKey) {
    // Must come first: the fixed 32-byte reads below would run past shorter inputs.
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    InitialiseOnce();
    const Sexp key = Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", 32, publicKey.data());
    // The signature is r followed by s: bytes 0 to 31, then 32 to 63.
    const Sexp sig = Build("(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32, signature.data() + 32);
    // Takes the whole message, not a digest; Ed25519 does the SHA-512 hashing itself.
    const Sexp data = Build("(data (flags eddsa) (hash-algo sha512) (value %b))", static_cast<int>(message.size()),
                            message.data());
    // An expression that failed to build counts as an invalid signature.
    return key && sig && data && gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace platform
