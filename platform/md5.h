#pragma once
// MD5 digests (OpenSSL EVP): of a stream of bytes, incrementally, or of a
// buffer at once. The one wrapper of the digest that the launcher, the
// publisher and the tests share.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;

class Md5 {
public:
    Md5();  // starts a digest; throws LibraryError when the library cannot
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    void Restart();                                   // throws LibraryError
    bool Update(const void* data, std::size_t size);  // false when the library refused
    bool Final(Md5Digest& out);                       // false when the library refused

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hexadecimal text of a digest.
std::string ToHex(const Md5Digest& digest);

// The digest of `bytes`, as 32 lower-case hexadecimal digits. Throws LibraryError.
std::string Md5Hex(std::string_view bytes);

}  // namespace platform
