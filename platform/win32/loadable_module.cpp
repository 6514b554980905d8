// Modules carried as bytes are the windowed launcher's, which is not built
// for Windows: Windows loads a library only from a file, and one written out
// for it could be swapped by another process before it is loaded. Until a
// Windows window needs a module, loading one says so plainly.
#include "platform/loadable_module.h"

#include <stdexcept>

namespace platform {

std::unique_ptr<LoadableModule> LoadableModule::FromBytes(const std::string& name, std::span<const std::byte>) {
    throw std::runtime_error("The module " + name + " could not be loaded: not available on Windows");
}

LoadableModule::~LoadableModule() = default;

void* LoadableModule::Symbol(const char*) const { return nullptr; }

bool LoadableModule::SystemLibraryLoads(const char*) { return false; }

}  // namespace platform
