/*
 * Pairs the numeric codes 1 to 11 with Russian message texts and passes the table to a macro that
 * defines the error category named xmldsig.
 */
#include "xmldsig/error.h"

namespace nuvex::orvo::xmldsig {
namespace {

// The texts are the system's own, misspellings included.
const ErrorTable kMessages = {
    {1, "Алгоритм трансформации не поддерживается"},
    {2, "Не найден сертификат подписанта"},
    {3, "Возникла внутренняя ошибка при подписании XML"},
    {4, "Возникла внутренняя ошибка при проверке XML-подписи"},
    {5, "Возникла ошибка при каноникализации XML: отсутствует namespace у элемента"},
    {6, "Алгоритм подписи, указанный в сертификате, не поддерживается"},
    {7, "XAdES: элемент подписи не соответствует XML-схеме"},
    {8, "XAdES: сертификант подписанта не соответствует информации из элемента SigningCertificate"},
    {9, "Внутренняя ошибка"},
    {10, "Алгоритм расчета хэша не поддерживается"},
    {11, "XAdES: неверный формат штампа времени"},
};

}  // namespace

// The table has internal linkage, so this definition must stay in the same source file and below
// it.
ORVO_DEFINE_ERROR_CATEGORY(Error, "xmldsig", kMessages)

}  // namespace nuvex::orvo::xmldsig
