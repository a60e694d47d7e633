// Folder creation for extraction.
#pragma once

#include <filesystem>

namespace nuvex::orvo::zip {

// Does nothing when `path` exists (as anything); otherwise creates it with all
// missing parents. A failed creation throws Exception with the system error
// ("win32", the errno value) and the detail "failed to create directory: "
// followed by the path; a failed existence query throws
// std::filesystem::filesystem_error.
void createDirectory(const std::filesystem::path& path);

}  // namespace nuvex::orvo::zip
