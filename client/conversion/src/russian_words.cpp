/*
 * Spells numbers by cutting them into groups of three digits, from milliards down to units.
 * writeGroup appends the words of one group and returns the remainder that decides the ending of
 * the scale word after it. numberToWords collects all words in one list and joins them at the end.
 * doubleToWords first rounds the number to text, splits it at the point and spells the parts
 * through numberToWords.
 */
#include "conversion/russian_words.h"

#include <array>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nuvex::orvo::client::conversion {

namespace {

constexpr std::array<const char*, 10> kHundreds = {
    "", "сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

// The first two entries are never used, because 1 to 19 are taken whole from kUnits.
constexpr std::array<const char*, 10> kTens = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};

// By value 1..19 and form 1..4; nullptr falls back to form 1.
constexpr const char* kUnits[20][4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"одно", "один", "одна", "одни"},
    {"два", "два", "две", "двое"},
    {"три", "три", "три", "трое"},
    {"четыре", "четыре", "четыре", "четверо"},
    {"пять", "пять", "пять", "пятеро"},
    {"шесть", "шесть", "шесть", "шестеро"},
    {"семь", "семь", "семь", "семеро"},
    {"восемь", "восемь", "восемь", "восьмеро"},
    {"девять", "девять", "девять", "девятеро"},
    {"десять", "десять", "десять", "десятеро"},
    {"одиннадцать", nullptr, nullptr, nullptr},
    {"двенадцать", nullptr, nullptr, nullptr},
    {"тринадцать", nullptr, nullptr, nullptr},
    {"четырнадцать", nullptr, nullptr, nullptr},
    {"пятнадцать", nullptr, nullptr, nullptr},
    {"шестнадцать", nullptr, nullptr, nullptr},
    {"семнадцать", nullptr, nullptr, nullptr},
    {"восемнадцать", nullptr, nullptr, nullptr},
    {"девятнадцать", nullptr, nullptr, nullptr},
};

// One scale above the units: its weight, the kUnits form its count takes, and its words in the
// order of pluralForm's results.
struct Scale {
    std::int64_t one;
    int form;
    std::array<const char*, 3> words;
};

// Must stay in falling order, as words are appended in this order. The first scale counts up to
// 999, which is where kMaxWholeNumber comes from.
constexpr std::array<Scale, 3> kScales = {{
    {1000000000, 2, {"миллиард", "миллиарда", "миллиардов"}},
    {1000000, 2, {"миллион", "миллиона", "миллионов"}},
    {1000, 3, {"тысяча", "тысячи", "тысяч"}},
}};

// Shifts genders 0 to 3 to forms 1 to 4; anything else takes form 1.
int formOfGender(int gender) {
    return gender >= 0 && gender <= 3 ? gender + 1 : 1;
}

// Gives 0 for 1 and 21, 1 for 2 to 4 and 22, and 2 for the rest. 11 to 14 end in 1 to 4 but belong
// to the last case, hence the look at the last two digits.
int pluralForm(std::int64_t count) {
    const auto tens = count % 100, units = count % 10;
    if (units == 1 && tens != 11) return 0;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return 1;
    return 2;
}

// Writes the words of one group of three digits; returns what is left after
// the hundreds and tens, whose plural form the group's scale word takes.
std::int64_t writeGroup(std::int64_t count, int form, std::vector<const char*>& words) {
    // The count must be 1 to 999, or the table index would run past its end. For 342 the three
    // steps add "триста", "сорок" and "два" and return 2.
    if (count > 99) {
        words.push_back(kHundreds[count / 100]);
        count %= 100;
    }
    if (count > 19) {
        words.push_back(kTens[count / 10]);
        count %= 10;
    }
    if (count != 0) {
        // 11 to 19 have no gender forms, so their other columns are null and the first one is
        // used.
        const char* word = kUnits[count][form - 1];
        words.push_back(word ? word : kUnits[count][0]);
    }
    return count;
}

std::string join(const std::vector<const char*>& words) {
    std::string text;
    for (const char* w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

}  // namespace

std::string numberToWords(std::int64_t number, int gender) {
    if (number < -kMaxWholeNumber || number > kMaxWholeNumber)
        throw std::out_of_range("number can be in range [-999999999999, 999999999999]");
    std::vector<const char*> words;
    if (number < 0) {
        words.push_back("минус");
        // The range check above keeps the number far from the 64-bit minimum, so the negation
        // cannot overflow.
        number = -number;
    }
    for (const Scale& scale : kScales) {
        // 2021005 gives 2 for millions and 21 for thousands: "два миллиона двадцать одна тысяча",
        // and the last 5 is added below.
        const std::int64_t count = number / scale.one % 1000;
        // An empty group must not leave its scale word behind: 5000000 has no thousands to name.
        if (count == 0) continue;
        const std::int64_t rest = writeGroup(count, scale.form, words);
        words.push_back(scale.words[pluralForm(rest)]);
    }
    if (const std::int64_t units = number % 1000; units != 0) writeGroup(units, formOfGender(gender), words);
    // The list is empty only for 0, since any other number has at least one nonzero group.
    return words.empty() ? "ноль" : join(words);
}

std::pair<std::string, std::string> doubleToWords(double number, int frac, bool fracToWords, int gender) {
    // NaN fails every comparison, so it is refused on its own.
    if (std::isnan(number) || number > 1000000000000.0 || number < -1000000000000.0)
        throw std::out_of_range("number can be in range (-1000000000000.000000, 1000000000000.000000)");
    if (frac < 0 || frac > 3) throw std::out_of_range("frac can be in range [0, 3]");

    std::ostringstream out;
    // The classic locale guarantees a point and no digit grouping, which the split and stoll below
    // rely on.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed);
    out.precision(frac);
    // Rounding happens here, before the split, so a carry reaches the whole part: 1.96 with one
    // place becomes "2.0", giving 2 and 0.
    out << number;
    const std::string text = out.str();

    std::int64_t whole = 0, fraction = 0;
    bool negativeZero = false;
    if (const auto point = text.find('.'); point == std::string::npos) {
        // With no decimal places the text has no point, and the whole part is cut from the number
        // itself, not taken from the rounded text: 2.7 gives 2.
        whole = static_cast<std::int64_t>(std::trunc(number));
    } else {
        const std::string wholeText = text.substr(0, point), fractionText = text.substr(point + 1);
        whole = std::stoll(wholeText);
        // Leading zeros are dropped: 1.05 with two places gives 5, as 1.5 with one place does, so
        // the caller needs frac to tell them apart.
        fraction = std::stoll(fractionText);
        // "-0.5" reads as a whole part of 0: keep its sign in the words.
        negativeZero = whole == 0 && wholeText.front() == '-' && fraction != 0;
    }
    // The whole part is checked again here against the narrower whole-number range: exactly 10^12,
    // or a number rounded up to it, is refused at this point.
    std::string first = numberToWords(whole, gender);
    if (negativeZero) first = "минус " + first;
    // Both parts are spelled in the same gender. As digits the fraction is a bare number without
    // padding.
    std::string second = fracToWords ? numberToWords(fraction, gender) : std::to_string(fraction);
    return {std::move(first), std::move(second)};
}

}  // namespace nuvex::orvo::client::conversion
