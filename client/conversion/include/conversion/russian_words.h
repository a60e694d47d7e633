// Russian words for whole numbers and for numbers with a fractional part.
//
// numberToWords spells a whole number in the grammatical gender of the
// counted noun: 0 neuter, 1 masculine, 2 feminine, 3 plural and collective
// ("двое", "трое"); any other value acts as 0. The gender reaches only the
// units; thousands are always feminine, millions and milliards masculine.
// doubleToWords gives the whole part in words and the fraction of `frac`
// decimal places in words or digits. Range failures throw
// std::out_of_range with the text the callers show. Pure functions, safe
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace nuvex::orvo::client::conversion {

inline constexpr std::int64_t kMaxWholeNumber = 999999999999;

// UTF-8. Throws std::out_of_range beyond ±kMaxWholeNumber.
std::string numberToWords(std::int64_t number, int gender);

// The whole part in words, and the fraction in words (fracToWords) or
// decimal digits. `frac` is 0 to 3; `number` lies within ±10^12.
std::pair<std::string, std::string> doubleToWords(double number, int frac, bool fracToWords, int gender);

}  // namespace nuvex::orvo::client::conversion
