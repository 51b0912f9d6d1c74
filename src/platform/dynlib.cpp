/*
 * A thin layer over dlopen and its relatives, with libraries passed around as opaque handles. The
 * handle from openLibrary may be null, and the other two calls accept that.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <strings.h>

#include <filesystem>

namespace tsumugi::platform {

std::string sharedLibraryName(const std::string& name) {
    // The length test keeps the pointer inside the name. "Sound.DLL" becomes "Sound.so".
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        return name.substr(0, name.size() - 4) + ".so";
    return name;
}

void* openLibrary(const std::string& osPath, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps one library's symbols out of the lookups of others.
    void* library = dlopen(osPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return library;
}

void* librarySymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void closeLibrary(void* library) {
    if (library) dlclose(library);
}

std::string executableDirectory(const char* argv0) {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) exe = std::filesystem::absolute(argv0 ? argv0 : ".", error);
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace tsumugi::platform
