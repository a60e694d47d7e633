/*
 * Builds the Russian fallback text for a code without a message.
 */
#include "utils/error_category.h"

namespace nuvex::orvo {

std::string unknownErrorMessage(int code) {
    return "Неизвестная ошибка с кодом " + std::to_string(code);
}

}  // namespace nuvex::orvo
