/*
 * Splits, matches and captures with Perl-syntax regular expressions over UTF-8 text. Each call
 * widens text and pattern to UTF-16 units, compiles the pattern anew and runs the wide engine;
 * whatever text it finds is narrowed back to UTF-8.
 */
#include "abstract_workflow/pattern_actions.h"

#include "utils/text.h"

#include <boost/regex.hpp>

namespace nuvex::orvo::abstract_workflow {
namespace {

// One wchar_t per UTF-16 code unit, so that the wide regex engine sees the
// units (and surrogate halves) the patterns were written against, whatever
// the width of wchar_t.
std::wstring units(const std::string& text) {
    auto wide = fromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

// The narrowing cast loses nothing as long as the range came from units(), whose elements each
// started as one 16-bit unit.
std::string fromUnits(std::wstring::const_iterator begin, std::wstring::const_iterator end) {
    std::u16string wide;
    wide.reserve(static_cast<std::size_t>(end - begin));
    for (auto it = begin; it != end; ++it) wide.push_back(static_cast<char16_t>(*it));
    return toUtf8(wide);
}

boost::wregex compile(const std::string& pattern, boost::regex_constants::syntax_option_type options = {}) {
    const auto wide = units(pattern);
    return boost::wregex(wide.begin(), wide.end(), boost::regex_constants::perl | options);
}

}  // namespace

std::vector<std::any> splitText(const std::string& text, const std::string& delimiter) {
    const auto pattern = compile(delimiter);
    const auto subject = units(text);
    std::vector<std::any> tokens;
    // Submatch -1 selects the stretches between matches: "a,,b" split at "," gives "a", "" and
    // "b". Empty text gives no tokens, and a delimiter at the very end adds no empty one.
    for (boost::wsregex_token_iterator it(subject.begin(), subject.end(), pattern, -1), end; it != end; ++it)
        tokens.emplace_back(fromUnits(it->first, it->second));
    return tokens;
}

bool matchesWhole(const std::string& text, const std::string& pattern) {
    const auto compiled = compile(pattern);
    const auto subject = units(text);
    return boost::regex_match(subject.begin(), subject.end(), compiled);
}

std::string captureOf(const std::string& text, const std::string& pattern, int index, bool ignoreCase) {
    const auto subject = units(text);
    const auto compiled =
        compile(pattern, ignoreCase ? boost::regex_constants::icase : boost::regex_constants::normal);
    boost::match_results<std::wstring::const_iterator> match;
    boost::regex_match(subject.cbegin(), subject.cend(), match, compiled);
    // The whole text has to match, and index 0 is that whole match. No match, an index out of
    // range and an unused group all give "", just like an empty capture.
    if (match.empty() || index < 0 || static_cast<std::size_t>(index) >= match.size()) return {};
    const auto& group = match[index];
    if (!group.matched) return {};
    return fromUnits(group.first, group.second);
}

}  // namespace nuvex::orvo::abstract_workflow
