/*
 * Computes an MD5 digest piece by piece through OpenSSL's EVP calls: the constructor starts it,
 * Update feeds it and Final writes it out. Restart begins a new digest in the same context.
 */
#include "platform/md5.h"

#include <openssl/evp.h>

#include "platform/library_error.h"

namespace platform {

struct Md5::Context {
    struct Deleter {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> ctx{EVP_MD_CTX_new()};
};

Md5::Md5() : context_(std::make_unique<Context>()) { Restart(); }
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Restart() {
    // A context that could not be allocated shows up here, so the constructor throws too.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) != 1)
        throw PLATFORM_LIBRARY_ERROR("MD5_Init");
}

bool Md5::Update(const void* data, std::size_t size) {
    return EVP_DigestUpdate(context_->ctx.get(), data, size) == 1;
}

bool Md5::Final(Md5Digest& out) {
    unsigned int length = 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    // `out` is written only on success; a failure leaves it as it was.
    if (EVP_DigestFinal_ex(context_->ctx.get(), md, &length) != 1 || length != out.size()) return false;
    std::copy(md, md + out.size(), out.begin());
    return true;
}

}  // namespace platform
