// A small shared library with a version record of its own (and no company
// name), built for the folder and module-information tests: it answers from
// its own instances of the folder and module helpers, and shares the
// foundation's other singletons with the program.
#pragma once

#include "utils/module_info.h"

#include <filesystem>
#include <system_error>

namespace nuvex::orvo::probe {

std::filesystem::path probeModulePath();
ModuleInfo probeModuleInfo();
const std::error_category& probeWin32Category();

}  // namespace nuvex::orvo::probe
