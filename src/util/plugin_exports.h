// The functions the executable exports to plug-in libraries, by name. The table lists every
// one of them: it keeps them all in the executable (a plug-in binds to them when it loads)
// and lets tests check each against the dynamic symbol table.
#pragma once

#include <cstddef>

namespace tsumugi {

struct PluginExport {
    const char* name;  // the name a plug-in author writes
    const void* address;
    bool cLinkage;  // false: a C++ function, exported under its decorated name
};

// The whole table (128 entries).
const PluginExport* pluginExports(size_t& count);
// Referenced by the library loader so that the linker keeps the table and every export.
void keepPluginExports();

}  // namespace tsumugi
