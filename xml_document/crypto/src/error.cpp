/*
 * Ties the codes of Error to their Russian messages and defines the "xml_crypto" category over
 * that table, whose keys repeat the enumerator values.
 */
#include "xml_crypto/error.h"

namespace nuvex::orvo::xml::crypto {
namespace {

const ErrorTable kMessages = {
    {1, "Источник данных содержит невалидную XML"},
    {2, "XML не соответствует схеме"},
    {3, "Родительский элемент для XML-подписи не найден или таких элементов найдено более, чем один"},
    {4, "Неверно задано положение элемента с XML-подписью внутри родительского элемента"},
};

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "xml_crypto", kMessages)

}  // namespace nuvex::orvo::xml::crypto
