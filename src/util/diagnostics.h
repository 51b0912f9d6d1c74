// The system report and the folder, network and shell commands.
//
// The report goes to user folder + "Information.txt": the file is emptied, then every line
// is appended, so that later error boxes and the device's capability log add to it. A
// property this platform cannot supply is left out rather than made up.
#pragma once

#include <string>

#include "core/engine.h"
#include "platform/sysinfo.h"

namespace tsumugi {

// Rewrites Information.txt with the system report. Called by `screen` before it sets up
// the display; failures end the report early and never stop the engine.
void writeSystemReport(Engine& engine);

// The report's text (UTF-8) for the given machine facts, one line per known property.
std::string formatSystemReport(const platform::SystemInfo& info);

// Registers getExecutableDirectory, getArg, shellExecute, fileDownload and the rest.
void registerDiagnosticCommands(Engine& engine);

}  // namespace tsumugi
