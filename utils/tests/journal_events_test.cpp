/*
 * Pins the journal's catalogue of names: chosen event names byte for byte, the number of rows in
 * each category, and the answers for values outside the catalogue. Two kinds of miss are kept
 * apart: an unknown code in a known category throws, while an unknown category, severity or source
 * gives an empty name.
 */
#include "utils/journal_events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nuvex::orvo::journal {
namespace {

TEST(JournalEvents, NamesAreKeptExactly) {
    struct Case {
        std::int32_t category;
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {0, 0, "Авторизация"},
        {1, 14, "Перенаправление ДО на пользователя"},
        {2, 2, "Очистка Журнала событий"},
        {3, 27, "Превышение числа попыток ввода пин кода для выполнения команд по управлению токенами"},
        {4, 22, "Изменен флаг подтверждения запроса на создание сертификата оператором"},
        {5, 10, "Ошибка при создани csv-файла с информацией о сертификатах"},
        // Cyrillic "С" (D0 A1) in one, Latin "C" in the other.
        {5, 15, "\xD0\xA1sv-файл с информацией о сертификатах загружен на ftp"},
        {5, 17, "Csv-файл с информацией о файлах загружен на ftp"},
        {5, 18, "Ошибка загрузки архива с сертификатами на ftp"},
        {6, 4, "Подпись хэша данных"},
        {7, 6, "Запрос на продление маркера доступа не сформирован"},
        {8, 2, "Ошибка подписи запроса для отправки в УЦ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eventName(c.category, c.code), c.name) << c.category << "/" << c.code;
}

// Counting the rows catches a row lost or doubled in the catalogue.
TEST(JournalEvents, EachCategoryHasAllItsCodes) {
    // The codes have gaps, so a size is not the highest code plus one: category 2 has a single
    // row, and its code is 2, not 0.
    const std::size_t sizes[kCategoryCount] = {6, 14, 1, 29, 33, 22, 4, 6, 2};
    for (std::size_t i = 0; i < kCategoryCount; ++i) EXPECT_EQ(eventNameTables()[i].size(), sizes[i]) << i;
}

TEST(JournalEvents, UnlistedCodesFail) {
    struct Case {
        std::int32_t category;
        // The last pair is the largest 32-bit code. It must appear in the message as 4294967295,
        // not as -1.
        std::uint32_t code;
    } cases[] = {{4, 13}, {4, 21}, {5, 0}, {5, 16}, {5, 19}, {1, 9}, {3, 1}, {2, 0}, {0, 4294967295u}};
    for (const auto& c : cases) {
        try {
            eventName(c.category, c.code);
            // ADD_FAILURE() records the miss and lets the loop go on, so one run shows every code
            // that wrongly has a name.
            ADD_FAILURE() << c.category << "/" << c.code;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "invalid event code " + std::to_string(c.code));
        }
    }
}

TEST(JournalEvents, UnknownCategoriesHaveNoNames) {
    // 9 is the first value past the last category, 8. As the parameter is signed, -1 has to be
    // turned away too.
    for (std::int32_t category : {9, 100, -1}) {
        EXPECT_EQ(eventName(category, 1), "") << category;
        EXPECT_EQ(categoryName(category), "") << category;
    }
    EXPECT_EQ(severityName(4), "");
    EXPECT_EQ(sourceName(5), "");
}

TEST(JournalEvents, CategorySeverityAndSourceNames) {
    EXPECT_EQ(categoryName(0), "Авторизация");
    EXPECT_EQ(categoryName(7), "Сервис esia");
    EXPECT_EQ(categoryName(8), "Сервис УЦ");
    EXPECT_EQ(severityName(0), "Информация");
    EXPECT_EQ(severityName(3), "Критическая ошибка");
    EXPECT_EQ(sourceName(1), "Велмар локальная служба");
    EXPECT_EQ(sourceName(4), "Сервис PKI");
}

}  // namespace
}  // namespace nuvex::orvo::journal
