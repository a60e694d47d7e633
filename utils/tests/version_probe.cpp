/*
 * Makes each lookup from inside this library, so the empty path in probeModuleInfo() resolves to
 * the library, not the program.
 */
#include "version_probe.h"

#include "utils/system_category.h"

namespace nuvex::orvo::probe {

std::filesystem::path probeModulePath() {
    return DirsImpl::instance().modulePath();
}

ModuleInfo probeModuleInfo() {
    return ModuleInfoImpl::instance().moduleInfo({});
}

const std::error_category& probeWin32Category() {
    return win32Category();
}

}  // namespace nuvex::orvo::probe
