// Libraries opened on first use instead of linked: loading one costs every process memory at
// start (relocations, initialisers, the libraries it brings), and only some documents or
// output formats need it. The library stays open for the rest of the process, as a linked
// one would, so the functions bound from it stay valid on every thread.
#pragma once

#include <dlfcn.h>

namespace vintrel {

class TLibraryLoader
{
public:
    explicit TLibraryLoader(const char* file)
        : FLibrary(dlopen(file, RTLD_NOW | RTLD_LOCAL)), FComplete(FLibrary != nullptr)
    {
    }

    // Looks the entry point up; a missing one (or library) leaves `function` empty and the
    // loader incomplete.
    template <typename T> void Bind(const char* name, T& function)
    {
        function = FLibrary != nullptr ? reinterpret_cast<T>(dlsym(FLibrary, name)) : nullptr;
        FComplete = FComplete && function != nullptr;
    }
    bool Complete() const noexcept { return FComplete; }

private:
    void* FLibrary;
    bool FComplete;
};

} // namespace vintrel
