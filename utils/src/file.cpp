#include "utils/file.h"

#include "utils/exception.h"

#include <boost/exception/errinfo_file_name.hpp>

#include <fstream>

namespace nuvex::orvo {

std::vector<char> readFile(const std::filesystem::path& path) {
    std::vector<char> bytes;
    std::ifstream in(path, std::ios::binary);
    // A folder opens like a file here; reading it is what fails.
    bool ok = static_cast<bool>(in) && !std::filesystem::is_directory(path);
    if (ok) {
        // Sized once for what the file holds now (it may still grow or
        // shrink while read): growing by doubling left up to half again of
        // a large file unused beside it.
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec) bytes.reserve(static_cast<std::size_t>(size));
        char buffer[64 * 1024];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            bytes.insert(bytes.end(), buffer, buffer + in.gcount());
            if (in.eof()) break;
        }
        ok = !in.bad();
    }
    if (!ok) {
        ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
                   << SpecificErrorMessage(path.string()) << boost::errinfo_file_name(path.string()));
    }
    return bytes;
}

}  // namespace nuvex::orvo
