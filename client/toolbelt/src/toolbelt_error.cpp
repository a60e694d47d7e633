/*
 * Holds the Russian message for each toolbelt error code and builds the error category from that
 * table.
 */
#include "toolbelt_error.h"

namespace nuvex::orvo::client::toolbelt {

namespace {
const ErrorTable kMessages = {
    {static_cast<int>(Error::UnsupportedMethod), "Неподдерживаемый метод HTTP-запроса"},
    {static_cast<int>(Error::TransferFailed), "Ошибка при выполнении HTTP-запроса"},
};
}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "toolbelt", kMessages)

}  // namespace nuvex::orvo::client::toolbelt
