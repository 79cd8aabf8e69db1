#pragma once
#include <dlfcn.h>

// Takes a function of a library loaded with dlopen into out; false when the library lacks it.
// For the libraries loaded when first used (libcurl, libsodium, libzip).
template <typename F>
bool ResolveSymbol(void* library, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}
