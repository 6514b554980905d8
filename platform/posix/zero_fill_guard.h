#pragma once
// Keeps a read-only file mapping from ending the process when its file is
// shortened under it (or a page of it cannot be read) while it is in use.
//
// Reading a mapped page that lies beyond its file's current end raises
// SIGBUS, whose default action ends the process. Another program may
// shorten a player's file at any moment, and the reader is a decoder deep
// inside a library, which must never be left by a jump. So a handler,
// installed once for the process, looks the faulting address up in a fixed
// table of guarded ranges; inside one, it maps anonymous zero pages over the
// rest of the range (one mmap call), marks the range and returns: the read
// is retried and sees zeros, and the range's owner learns from the mark that
// what it read is not the file. A SIGBUS anywhere else goes on to the
// handler that was there before ours (a sanitizer's, a crash reporter's), or
// ends the process as it would have without us.
#include <cstddef>

namespace platform::posix {

class ZeroFillGuard {
public:
    // Guards [address, address + size), the whole of one mapping (address
    // page-aligned). Not Active when every slot of the table is taken.
    ZeroFillGuard(const void* address, std::size_t size);
    // Ends the guard; the mapping must still be there (unmap it afterwards).
    ~ZeroFillGuard();
    ZeroFillGuard(const ZeroFillGuard&) = delete;
    ZeroFillGuard& operator=(const ZeroFillGuard&) = delete;

    bool Active() const { return slot_ >= 0; }
    // Whether pages of the range were replaced by zeros since it was guarded.
    bool Filled() const;

    // How many ranges can be guarded at once.
    static constexpr int kSlots = 256;

private:
    int slot_ = -1;
};

}  // namespace platform::posix
