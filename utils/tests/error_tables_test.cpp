/*
 * Holds ten error categories to their exact names and message texts. The table in the first test
 * repeats the texts instead of reading them from the code under test, so an accidental edit, a
 * shifted number or a dropped entry shows up as a mismatch. Codes without an entry must give the
 * common fallback text with the number in it. A second test checks that enumerators turn into
 * codes of the matching category.
 */
#include "utils/errors/client_core.h"
#include "utils/errors/pbconvert.h"
#include "utils/errors/pbrpc.h"
#include "utils/errors/service_admin.h"
#include "utils/errors/service_data.h"
#include "utils/errors/service_journal.h"
#include "utils/errors/service_monit.h"
#include "utils/errors/service_workflow.h"
#include "utils/errors/workflow.h"
#include "utils/utils_error.h"

#include <gtest/gtest.h>

#include <map>
#include <system_error>

namespace nuvex::orvo {
namespace {

// One category with everything expected of it. The tables reuse numbers with different meanings,
// so a text makes sense only together with its category: 17 is an expired certificate in
// "service.workflow", a missing workflow in "workflow" and a running sync in "client_core".
struct CategoryCase {
    // A reference, because std::error_category cannot be copied; it is bound to the object that
    // the category function returns.
    const std::error_category& category;
    const char* name;
    // Keyed by code, so that the loop below can tell a listed code from a gap. The map keeps one
    // text per code, so a number must not be listed twice.
    std::map<int, std::string> texts;
};

// Every code of every table with its exact text; any code outside them falls back.
TEST(ErrorTables, EveryCodeHasItsText) {
    // The texts must match byte for byte, including capitals, quotes and odd spellings. Gaps in
    // the numbering are part of the expectation: 8 is absent from "pbconvert", 21 from
    // "service.admin", and 9, 10, 22 and 31 from "client_core", so each of these must give the
    // fallback. A new code in one of the categories needs its line here too, otherwise the test
    // still expects the fallback for it and fails.
    const CategoryCase cases[] = {
        {utilsCategory(),
         "utils",
         {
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
         }},
        {pbConvertCategory(),
         "pbconvert",
         {
             {1, "incorrect field type: expected \"string\""},
             {2, "incorrect field type: expected \"double\""},
             {3, "incorrect field type: expected \"int64\""},
             {4, "incorrect field type: expected \"uint64\""},
             {5, "incorrect field type: expected \"int\""},
             {6, "incorrect field type: expected \"uint\""},
             {7, "incorrect field type: expected \"bool\""},
             {9, "field doesn't exist"},
             {10, "unexpected type of field"},
             {11, "JSON parsing problem"},
             {12, "message has not initialized fields after JSON parsing"},
             {13, "message is not initialized"},
             {14, "incorrect enum value"},
             {15, "Protobuff parsing problem"},
         }},
        {pbrpc::errorCategory(),
         "pbrpc",
         {
             {1, "invalid response, can not parse"},
         }},
        {service::journal::errorCategory(),
         "service.journal",
         {
             {1, "internal server error"},
             {2, "invalid request"},
             {3, "mongodb connection error"},
         }},
        {service::data::errorCategory(),
         "service.data",
         {
             {1, "Внутренняя ошибка сервиса"},
             {2, "Доступ запрещен"},
             {3, "Неверный запрос"},
             {4, "Не найдено"},
         }},
        {service::workflow::errorCategory(),
         "service.workflow",
         {
             {1, "Внутренняя ошибка сервиса"},
             {2, "Не удалось извлечь сертификат из контейнера ключей"},
             {4, "Документооборот не найден"},
             {5, "Неверный аргумент"},
             {12, "Доступ к работе с документооборотом запрещен"},
             {17, "Сертификат просрочен"},
             {18, "XML схема не валидна"},
             {21, "Неверный запрос"},
             {22, "Файл не найден"},
             {23, "Файл не поставлен в очередь на выгрузку"},
             {24, "Файл уже выгружен"},
             {25, "Файл уже загружен"},
             {26,
              "В данный момент осуществляется загрузка файла. Повторная загрузка возможна только после "
              "завершения процесса загрузки"},
             {27,
              "В данный момент осуществляется выгрузка файла. Повторная выгрузка возможна только после "
              "завершения процесса выгрузки"},
         }},
        {service::admin::errorCategory(),
         "service.admin",
         {
             {1, "internal server error"},
             {2, "auth failed"},
             {3, "invalid request"},
             {4, "client version is outdated"},
             {5, "insufficient privileges"},
             {6, "failed to get certificate from container"},
             {7, "person already exists"},
             {8, "group already exists"},
             {9, "workflow not found"},
             {10, "certificate already exists"},
             {11, "certificate request not found"},
             {12, "person not found"},
             {13, "PKI Service is not enabled"},
             {14, "Invalid XML Schema zip archive"},
             {15, "Invalid XML Schema format"},
             {16, "XML Schema target namespace not unique"},
             {17, "Failed to save XML Schema on disk"},
             {18, "Unexpected request for person role"},
             {19, "XML Schema file already uploaded"},
             {20, "Certificate not valid"},
             {22, "Private key not started"},
             {23, "Private key expired"},
             {24, "Сертификат не соответствует запросу на сертификат"},
             {25, "Содержимое файла не соответствует сертификату"},
             {26, "В настройках openssl не задан слот для токена"},
             {27, "В настройках openssl не задано название объекта"},
             {28, "Не удалось получить PIN-код для доступа к токену"},
             {29, "Содержимое файла не соответствует списку аннулированных сертификатов"},
             {30, "Список аннулированных сертификатов не валиден"},
             {31,
              "Список аннулированных сертификатов не соответствует указанному издателю или издатель списка "
              "не найден"},
             {32, "Список аннулированных сертификатов с таким номером уже присутствует в системе"},
         }},
        {service::monit::errorCategory(),
         "service.monit",
         {
             {1, "internal server error"},
             {2, "auth failed"},
             {3, "invalid request"},
             {4, "insufficient privileges"},
         }},
        {workflow::errorCategory(),
         "workflow",
         {
             {1, "no smev private key"},
             {2, "no person private key"},
             {3, "no crypto provider"},
             {4, "document data item not found"},
             {5, "invalid document data item path"},
             {6, "unknown error"},
             {7, "invalid schema format"},
             {8, "schema item require children"},
             {9, "schema not permitted min max occurs"},
             {10, "schema item name is not unique"},
             {11, "invalid schema simple item type"},
             {12, "no value"},
             {13, "invalid value"},
             {14, "violated min_occurs restrictions"},
             {15, "violated max_occurs restrictions"},
             {16, "violated one_of restrictions"},
             {17, "workflow not found"},
             {18, "invalid json path"},
             {19, "invalid json value"},
             {20, "invalid xml format"},
             {21, "invalid argument value"},
             {22, "invalid argument type"},
             {23, "no files in zip"},
             {24, "invalid soap"},
             {25, "xsd validation failed"},
             {26, "can not sign data, private key expired"},
             {27, "invalid document data"},
             {28, "signature not allowed"},
             {29, "download file error"},
             {30, "upload file error"},
             {31, "invalid signature"},
             {32, "certificate not valid"},
             {33, "invalid person signature"},
         }},
        {client::core::errorCategory(),
         "client_core",
         {
             {1, "internal error"},
             {2, "unauthorized"},
             {3, "workflow not found"},
             {4, "invalid argument"},
             {5, "no file"},
             {6, "no crypto provider"},
             {7, "bad file"},
             {8, "server error"},
             {11, "workflow type disabled"},
             {12, "unknown error"},
             {13, "user is not owner"},
             {14, "private key pin required"},
             {15, "invalid private key pin"},
             {16, "certificate expired"},
             {17, "Another sync had been started"},
             {18, "user is blocked"},
             {19, "signature not allowed"},
             {20, "invalid request"},
             {21, "need to reload file"},
             {23, "upload file error"},
             {24, "persist workflow data error"},
             {25, "save epgu status error"},
             {26, "save workflow link error"},
             {27, "bad request"},
             {28, "no private key"},
             {29, "access denied"},
             {30, "invalid password"},
             {32, "certificate not found"},
             {33, "server unavailable"},
             {34, "invalid server url"},
             {403, "permission denied"},
         }},
    };
    for (const auto& c : cases) {
        // name() returns a C string, so the contents must be compared; EXPECT_EQ would compare the
        // two pointers.
        EXPECT_STREQ(c.category.name(), c.name);
        // Goes through 42 codes for each category, listed or not, so an entry that exists in the
        // category but is missing here is found as well. The range begins below the first code on
        // purpose: -1 and 0 have no entry in any of the tables, and 0 gets the fallback text
        // rather than a message of success.
        for (int code = -1; code <= 40; ++code) {
            const auto it = c.texts.find(code);
            // For "pbconvert", code 7 is found and gives its own text, while code 8 is not and
            // gives the fallback ending in "8".
            const std::string expected =
                it != c.texts.end() ? it->second : "Неизвестная ошибка с кодом " + std::to_string(code);
            // The category name and the code go into the failure output, since the same assertion
            // runs for all the tables and the texts alone would not show which entry differs.
            EXPECT_EQ(c.category.message(code), expected) << c.name << " " << code;
        }
        // Reaches the listed codes beyond the range above. At present that is 403 of
        // "client_core"; the others are simply checked again. A code above 40 is therefore covered
        // once it is listed in `texts`, but the gaps between 40 and 403 are not visited.
        for (const auto& [code, text] : c.texts) {
            EXPECT_EQ(c.category.message(code), text) << c.name << " " << code;
        }
    }
}

TEST(ErrorTables, EnumerationsMakeCodesOfTheirCategory) {
    // Constructing std::error_code straight from an enumerator compiles only if the enumeration is
    // registered with is_error_code_enum and has a make_error_code. The message then shows that
    // both the number, 17 here, and the category came through.
    EXPECT_EQ(std::error_code(client::core::Error::AnotherSyncStarted).message(),
              "Another sync had been started");
    // The same path for an enumeration of another namespace level; the text is that of code 1 in
    // "pbconvert".
    EXPECT_EQ(std::error_code(PbConvertError::ExpectedString).message(),
              "incorrect field type: expected \"string\"");
    // Two categories have similar names, and this enumerator must lead to "workflow", not
    // "service.workflow". The name is compared because it tells them apart directly.
    EXPECT_STREQ(std::error_code(workflow::Error::InvalidPersonSignature).category().name(), "workflow");
}

}  // namespace
}  // namespace nuvex::orvo
