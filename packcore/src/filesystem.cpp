#include "filesystem.h"

#include "utils/exception.h"
#include "utils/system_category.h"

namespace nuvex::orvo::zip {

void createDirectory(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) return;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec)
        ORVO_THROW(Exception(std::error_code(ec.value(), win32Category()))
                   << SpecificErrorMessage("failed to create directory: " + path.string()));
}

}  // namespace nuvex::orvo::zip
