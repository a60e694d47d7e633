/*
 * Supplies the Russian text of error codes 1 to 9 for the "xml" category, and the encoding names
 * that encodingNames hands out by reference.
 */
#include "xml_document/error.h"

namespace nuvex::orvo::xml {
namespace {

// The texts are the system's own; they travel in error replies.
const ErrorTable kMessages = {
    {1, "Возникла ошибка при разборе содержимого XML: данные не являются XML"},
    {2, "Возникла внутренняя ошибка при создании XML"},
    {3, "Возникла внутренняя ошибка при XPath-запросе"},
    {4, "Возникла внутренняя ошибка при XSLT-преобразовании"},
    {5, "Возникла внутренняя ошибка при создании таблицы стилей для XSLT-преобразования"},
    {6, "Переданы невалидные данные"},
    {7, "XML-схема имеет неправильный формат"},
    {8, "Возникла ошибка при валидации XML"},
    {9, "XML не соответствует XML-схеме"},
};

// Keyed by the encoding constants, with names in UTF-16 like the DOM's strings. The map is const,
// so a caller must look up with find or at, and an encoding without a row here has no name.
const std::map<int, std::u16string> kEncodingNames = {
    {kEncodingUtf8, u"utf-8"},
    {kEncodingWindows1251, u"windows-1251"},
};

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "xml", kMessages)

const std::map<int, std::u16string>& encodingNames() { return kEncodingNames; }

}  // namespace nuvex::orvo::xml
