// Signing data or a file as CMS in one call: the key, the content, where
// the message goes, and the options of the signing request.
#pragma once

#include "crypto/fwd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::crypto {
class DataSource;
}

namespace nuvex::orvo::crypto::cms {

struct SignOptions {
    bool detached = false;
    bool includeCertificate = true;
    // CAdES-BES; plain CMS (no signed attributes) otherwise.
    bool cades = true;
    // Fed in chunks of this size; in one piece when empty.
    std::optional<std::size_t> chunkSize;
};

// A byte vector or text grows by each block of the message; a stream is
// written; a file is replaced: an existing file is deleted first (failing
// with std::runtime_error "Ошибка доступа к файлу " and the path when that
// fails) and every block is appended to it.
using SignTarget =
    std::variant<std::reference_wrapper<std::vector<char>>, std::reference_wrapper<std::string>,
                 std::reference_wrapper<std::ostream>, std::filesystem::path>;

// Throws the builder's errors and the target's write failures.
void sign(PrivateKeyPtr key, const DataSource& source, const SignTarget& target, const SignOptions& options);

}  // namespace nuvex::orvo::crypto::cms
