// A small shared library with a version record of its own (and no company
// name), built for the folder and module-information tests: it answers from
// its own copy of the foundation's code.
#pragma once

#include <filesystem>

#include "utils/module_info.h"

namespace nuvex::orvo::probe {

std::filesystem::path probeModulePath();
ModuleInfo probeModuleInfo();

}  // namespace nuvex::orvo::probe
