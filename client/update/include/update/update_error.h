// The error category "update" of the product updater.
#pragma once

#include <system_error>

namespace nuvex::orvo::client {

// Frozen: the codes reach QML as they are.
enum class UpdateError {
    WrongData = 0,        // "wrong data"
    ProductNotFound = 1,  // "product not found"
    RuntimeError = 2,     // "runtime error"
};

const std::error_category& updateCategory();

inline std::error_code make_error_code(UpdateError e) {
    return {static_cast<int>(e), updateCategory()};
}

}  // namespace nuvex::orvo::client

template <>
struct std::is_error_code_enum<nuvex::orvo::client::UpdateError> : std::true_type {};
