#include "platform/loadable_module.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::runtime_error LoadError(const std::string& name, const std::string& reason) {
    return std::runtime_error("The module " + name + " could not be loaded: " + reason);
}

}  // namespace

std::unique_ptr<LoadableModule> LoadableModule::FromBytes(const std::string& name, std::span<const std::byte> bytes) {
    // An anonymous in-memory file: nothing is written to disk, no other
    // process can swap the file between writing and loading, and it vanishes
    // with the process.
    const Descriptor file(::memfd_create(name.c_str(), MFD_CLOEXEC));
    if (file.get() < 0) throw LoadError(name, std::strerror(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw LoadError(name, std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(file.get());
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw LoadError(name, reason ? reason : "unknown reason");
    }
    return std::unique_ptr<LoadableModule>(new LoadableModule(handle));
}

// The module stays mapped until the process ends: the libraries it pulled
// in (with threads and global state of their own) cannot be unloaded safely while
// the program runs, and at exit the system unmaps everything anyway.
LoadableModule::~LoadableModule() = default;

void* LoadableModule::Symbol(const char* symbol) const { return ::dlsym(handle_, symbol); }

bool LoadableModule::SystemLibraryLoads(const char* soname) {
    return ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

}  // namespace platform
