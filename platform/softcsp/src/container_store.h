// Reading a container's private key with its PIN.
#pragma once

#include "openssl_ptr.h"

#include <string_view>

namespace nuvex::orvo::softcsp::detail {

// The container's decrypted key. NTE_BAD_KEYSET when the container is gone,
// 86 when the PIN does not decrypt it.
SharedPkey loadContainerKey(std::string_view container, std::string_view pin);

}  // namespace nuvex::orvo::softcsp::detail
