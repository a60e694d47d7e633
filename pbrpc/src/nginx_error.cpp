#include "pbrpc/error.h"

namespace nuvex::orvo::nginx {

const char* aux::ErrorCategory::name() const noexcept {
    return "nginx";
}

std::string aux::ErrorCategory::message(int) const {
    return "Nginx error";
}

const std::error_category& errorCategory() {
    static const aux::ErrorCategory category;
    return category;
}

}  // namespace nuvex::orvo::nginx
