/*
 * Checks registry numbers and bank details by length, prefix or check digit, and computes the
 * control digit of treasury identifiers. The validators first turn their text into UTF-8 bytes,
 * while checkValue walks UTF-16 units. A length test comes before fixed positions are read,
 * because innControl indexes without bounds checks. A helper that meets a non-digit returns an
 * empty optional, which the validators turn into false.
 */
#include "validators.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nuvex::orvo::client {

namespace {

std::optional<int> digit(char c) {
    if (c < '0' || c > '9') return std::nullopt;
    return c - '0';
}

// The digits of `text` as one number; nothing when a byte is no digit or the
// value does not fit.
std::optional<std::uint64_t> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const auto d = digit(c);
        // Tested before the multiplication, since unsigned overflow would wrap unnoticed: value *
        // 10 + d fits exactly when value is at most (UINT64_MAX - d) / 10, rounded down.
        if (!d || value > (UINT64_MAX - static_cast<unsigned>(*d)) / 10) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(*d);
    }
    return value;
}

// Weighted sum of the first N digits modulo 11, where 10 becomes 0. `inn` must hold at least N
// bytes, which validateInn has checked by length.
template <std::size_t N>
std::optional<int> innControl(const std::string& inn, const std::array<int, N>& weights) {
    int sum = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const auto d = digit(inn[i]);
        if (!d) return std::nullopt;
        sum += *d * weights[i];
    }
    const int control = sum % 11;
    return control == 10 ? 0 : control;
}

constexpr std::array<int, 9> kInn10 = {2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 10> kInn12First = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 11> kInn12Second = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
constexpr std::array<int, 3> kAccountWeights = {7, 1, 3};
constexpr const char* kCurrencyLetters = "ABCEHKMPTX";

}  // namespace

bool QmlValidate::validateOgrn(const QString& ogrn, bool entrepreneur) const {
    const std::string text = ogrn.toStdString();
    const std::size_t length = entrepreneur ? 15 : 13;
    if (text.size() != length) return false;
    const auto n = number(text.substr(0, length - 1));
    const auto last = digit(text.back());
    if (!n || !last) return false;
    // The divisor is 11 for 13 digits and 13 for 15. Remainders above 9 keep their last digit, so
    // 10 gives 0 and 12 gives 2.
    std::uint64_t r = *n % (length - 2);
    if (r > 9) r %= 10;
    return r == static_cast<std::uint64_t>(*last);
}

bool QmlValidate::validateInn(const QString& inn, bool entrepreneur) const {
    const std::string text = inn.toStdString();
    if (text.size() != (entrepreneur ? 12u : 10u)) return false;
    if (!entrepreneur) {
        const auto control = innControl(text, kInn10);
        // Two optionals are compared: a non-digit in the last place is empty and so unequal to the
        // control.
        return control && control == digit(text[9]);
    }
    const auto first = innControl(text, kInn12First);
    if (!first || first != digit(text[10])) return false;
    const auto second = innControl(text, kInn12Second);
    return second && second == digit(text[11]);
}

bool QmlValidate::validateOkpo(const QString& okpo) const {
    const std::size_t length = okpo.toStdString().size();
    return length >= 4 && length <= 14;
}

bool QmlValidate::validateKs(const QString& ks) const {
    const std::string text = ks.toStdString();
    return text.size() == 20 && number(text.substr(0, 3)) == 301u;
}

bool QmlValidate::validateRs(const QString& rs) const {
    const std::size_t length = rs.toStdString().size();
    return length == 20 || length == 25;
}

bool QmlValidate::validateSnils(const QString& snils) const {
    const std::string text = snils.toStdString();
    if (text.size() != 11) return false;
    // A number must be all digits, the check digits as much as the rest.
    if (!number(text)) return false;
    // number(text) has refused non-digits, so both optionals hold a value here.
    const int control = *digit(text[9]) * 10 + *digit(text[10]);
    int sum = 0;
    // Weights run from 9 down to 1: 112233445 gives 9+8+14+12+15+12+12+8+5 = 95, which is itself
    // the expected control because it is below 100.
    for (int i = 0; i < 9; ++i) sum += (text[i] - '0') * (9 - i);
    int expected = 0;
    if (sum < 100) {
        expected = sum;
    } else if (sum > 101) {
        expected = sum % 101;
        if (expected == 100) expected = 0;
    }
    return control == expected;
}

bool QmlValidate::validateBik(const QString& bik) const {
    return bik.toStdString().size() == 9;
}

bool QmlValidate::validateBankingDetails(const QString& rs, const QString& bik, bool rkc) const {
    const std::string bikText = bik.toStdString();
    std::string prefix;
    if (rkc) {
        if (bikText.size() < 4) return false;
        prefix = "0";
        prefix += bikText.substr(4, 2);
    } else {
        if (bikText.size() < 6) return false;
        prefix = bikText.substr(6, 3);
    }
    std::string account = rs.toStdString();
    for (char& c : account) {
        // A letter's index in kCurrencyLetters is its digit: A becomes 0, K 5, X 9. Other letters
        // stay and fail in digit() below.
        for (int d = 0; kCurrencyLetters[d]; ++d) {
            if (c == kCurrencyLetters[d]) c = static_cast<char>('0' + d);
        }
    }
    int sum = 0;
    for (const std::string* part : {&prefix, &account}) {
        // The weights 7, 1, 3 restart with each part, and only the last digit of a product is
        // added: 8 * 3 = 24 adds 4.
        for (std::size_t i = 0; i < part->size(); ++i) {
            const auto d = digit((*part)[i]);
            if (!d) return false;
            sum += (*d * kAccountWeights[i % 3]) % 10;
        }
    }
    return sum % 10 == 0;
}

namespace {

// Values of the letters of treasury identifiers; the Latin look-alikes of
// Cyrillic letters share their numbers.
int letterValue(char16_t c) {
    static const struct {
        char16_t letter;
        int value;
    } kLetters[] = {
        {u'А', 1},  {u'Б', 2},  {u'В', 3},  {u'Г', 4},  {u'Д', 5},  {u'Е', 6},  {u'Ж', 7},  {u'З', 8},
        {u'И', 9},  {u'К', 10}, {u'Л', 11}, {u'М', 12}, {u'Н', 13}, {u'О', 14}, {u'П', 15}, {u'Р', 16},
        {u'С', 17}, {u'Т', 18}, {u'У', 19}, {u'Ф', 20}, {u'Х', 21}, {u'Ц', 22}, {u'Ч', 23}, {u'Ш', 24},
        {u'Щ', 25}, {u'Э', 26}, {u'Ю', 27}, {u'Я', 28}, {u'Ъ', 33}, {u'Ы', 36}, {u'Ь', 42}, {u'A', 1},
        {u'B', 3},  {u'E', 6},  {u'K', 10}, {u'M', 12}, {u'H', 13}, {u'O', 14}, {u'P', 16}, {u'C', 17},
        {u'T', 18}, {u'Y', 19}, {u'X', 21}, {u'D', 29}, {u'F', 30}, {u'G', 31}, {u'I', 32}, {u'J', 33},
        {u'L', 34}, {u'N', 35}, {u'Q', 36}, {u'R', 37}, {u'S', 38}, {u'U', 39}, {u'V', 40}, {u'W', 41},
        {u'Z', 42},
    };
    if (c >= u'0' && c <= u'9') return c - u'0';
    for (const auto& entry : kLetters) {
        // Only the last digit counts, so М with 12 weighs as 2.
        if (entry.letter == c) return entry.value % 10;
    }
    // An unlisted character adds 0 but still uses up a weight in checkValue.
    return 0;
}

}  // namespace

QString RoskaznaUtils::checkValue(const QString& number, int start) const {
    int sum = 0;
    int weight = start;
    for (QChar qc : number) {
        char16_t c = qc.unicode();
        // Only a..z, whatever the process's locale: the identifiers were
        // always checked so.
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        sum += letterValue(c) * weight;
        weight = weight == 10 ? 1 : weight + 1;
    }
    int r = sum % 11;
    if (r == 10) {
        // The retry uses start 3, so it cannot recurse again. "281" sums to 21 and then to 43,
        // both 10 modulo 11, which ends as 0.
        if (start == 1) return checkValue(number, 3);
        r = 0;
    }
    return QString::number(r);
}

}  // namespace nuvex::orvo::client
