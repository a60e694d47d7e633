// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <vector>

namespace nuvex::orvo {

// The whole file as bytes (an empty file gives an empty vector). A file that
// cannot be opened or read throws Exception with the iostream error code,
// thrown from "readFile", with the path as SpecificErrorMessage and as
// boost::errinfo_file_name.
std::vector<char> readFile(const std::filesystem::path& path);

}  // namespace nuvex::orvo
