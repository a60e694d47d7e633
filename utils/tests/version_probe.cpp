#include "version_probe.h"

namespace nuvex::orvo::probe {

std::filesystem::path probeModulePath() {
    return DirsImpl::instance().modulePath();
}

ModuleInfo probeModuleInfo() {
    return ModuleInfoImpl::instance().moduleInfo({});
}

}  // namespace nuvex::orvo::probe
