#pragma once
// A code module that the program carries as bytes (a resource) and loads
// only when it needs it, so that a run that never needs it never maps the
// libraries the module links.
#include <memory>
#include <span>
#include <string>

namespace platform {

class LoadableModule {
public:
    // Loads the module from its bytes; `name` names it in errors and in the
    // process's map. Throws std::runtime_error with the loader's reason.
    static std::unique_ptr<LoadableModule> FromBytes(const std::string& name, std::span<const std::byte> bytes);

    ~LoadableModule();
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* symbol) const;

    // Whether the system's shared library `soname` (e.g. "libQt6Core.so.6")
    // can be loaded with everything it needs; it stays loaded.
    static bool SystemLibraryLoads(const char* soname);

private:
    explicit LoadableModule(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace platform
