/*
 * Ties the numeric codes of UtilsError to their Russian texts through one std::error_category
 * named "utils".
 */
#include "utils/utils_error.h"

namespace nuvex::orvo {
namespace {

const ErrorTable kUtilsTable = {
    {1, "Ошибка при использовании OpenSSL"},
    {2, "Ошибка при конвертации кодировок"},
    {3, "Ошибка при работе с файловой системой"},
    {4, "Доступ запрещен. Обратитесь к администратору."},
    {5, "Неправильный токен авторизации"},
    {6, "Неверные данные в формате Base64"},
    {7, "Переданный сертификат не принадлежит пользователю"},
    {8, "Отсутствует сертификат аутентификации"},
    {9, "Для пользователя не установлен сертификат аутентификации"},
    {10, "Неверная подсеть"},
};

}  // namespace

const std::error_category& utilsCategory() {
    // A local static, built on the first call: std::error_code compares categories by address, so
    // callers must all get this same object.
    static const ErrorCategory<UtilsError> category("utils", kUtilsTable);
    return category;
}

}  // namespace nuvex::orvo
