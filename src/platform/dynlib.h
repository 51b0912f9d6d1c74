// Shared libraries loaded at run time (plug-ins). A name written "x.dll", as scripts and
// the engine write plug-in names, is looked up as the platform's "x.so".
#pragma once

#include <string>

namespace tsumugi::platform {

// The name with a trailing ".dll" (any case) replaced by this platform's suffix.
std::string sharedLibraryName(const std::string& name);

// Opens a library by OS path (a bare name searches the system's library path); null on
// failure with the loader's message in error.
void* openLibrary(const std::string& osPath, std::string& error);
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);

// The running executable's folder, ending in "/" (from argv0 when the system cannot say).
std::string executableDirectory(const char* argv0);

}  // namespace tsumugi::platform
