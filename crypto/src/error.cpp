/*
 * Maps the numeric codes of Error to their Russian messages and hands the table to the macro that
 * defines the error category "orvo_crypto".
 */
#include "crypto/error.h"

namespace nuvex::orvo::crypto {
namespace {

// The texts are the system's own, misspellings included.
const ErrorTable kMessages = {
    {0, "Ошибки нет"},
    {1, "Не удалось разобрать стуртуру SignerInfo"},
    {2, "Неверный набор подписанных атрибутов"},
    {3, "Неверный данные сертификата в кодировке DER"},
    {4, "Неверный данные CRL в кодировке DER"},
    {5, "Неверный данные запроса на сертификат в кодировке DER"},
    {6, "Данные не распознаны"},
    {7, "Криптопровайдер не найден"},
    {8, "В контейнере PKCS#12 не найден сертификат"},
    {9, "Сертификат остутствует"},
    {10, "Сертификат не валиден"},
    {11, "Запрос на сертификат неверно сформирован"},
};

}  // namespace

// The macro takes kMessages by name, so the table has to be defined above this line.
ORVO_DEFINE_ERROR_CATEGORY(Error, "orvo_crypto", kMessages)

}  // namespace nuvex::orvo::crypto
