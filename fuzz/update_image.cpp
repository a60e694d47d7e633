// The checks a patched update image passes before anything is written: the
// ZIP reader over the image, every entry name against the data folders, and
// every entry's content read whole. Beside it, the name check alone keeps
// what it promises: an accepted name lands inside one of the data folders.
#include "folder_update.h"
#include "reached.h"

#include "packcore/unzipper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fu = nuvex::orvo::client::folder_update;
    namespace fs = std::filesystem;
    static const std::vector<std::string> folders{"extensions", "workflows_config"};

    const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 1024));
    if (fu::isAcceptedName(name, folders)) {
        const fs::path base("/base");
        const fs::path relative = (base / name).lexically_normal().lexically_relative(base);
        if (relative.empty() || std::distance(relative.begin(), relative.end()) < 2 ||
            std::find(folders.begin(), folders.end(), relative.begin()->string()) == folders.end())
            std::abort();
    }

    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        nuvex::orvo::zip::Unzipper image(in, nuvex::orvo::zip::CyrillicEncoding::Oem);
        if (auto entries = fu::checkImage(image, folders)) {
            nuvex::orvo::fuzz::reached();
            for (const auto& entry : *entries)
                if (!fu::isAcceptedName(entry.utf8, folders)) std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
