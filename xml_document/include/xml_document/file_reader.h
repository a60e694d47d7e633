// FileReader: how a schema validation or a stylesheet reads the files that
// the schema or stylesheet names (imports, includes, document()): the whole
// file, or none when it may not be read, which counts as a missing file.
// Without one they are read with the process's own rights.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace nuvex::orvo::xml {

using FileReader = std::function<std::optional<std::vector<char>>(const std::filesystem::path&)>;

}  // namespace nuvex::orvo::xml
