// The secure-clear walk over a message: every string field marked
// `secure_clear_field` is overwritten in place with random bytes, through
// repeated and nested message fields. Bytes fields and unmarked strings stay.
#pragma once

#include "crypto/fwd.h"

#include <google/protobuf/message.h>

namespace nuvex::orvo::client::core {

void secureClearFields(google::protobuf::Message& message, const crypto::ProviderPtr& provider);

}  // namespace nuvex::orvo::client::core
