// Regular expressions of the workflow language: "split_string" cuts a text
// at every match of a delimiter pattern, "regex_match" tests a whole text,
// "get_capture" takes one group of a whole-text match.
//
// Patterns are Boost.Regex (Perl syntax) over UTF-16 code units, as the
// definitions were written for: "." matches one code unit, a character
// outside the Basic Multilingual Plane counts as two. A pattern is compiled
// on every run; a malformed one fails with boost::regex_error. Stateless.
#pragma once

#include "abstract_workflow/functor.h"

#include <any>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

// The texts between the matches of `delimiter`; an empty final piece is left
// out, an empty text gives none.
std::vector<std::any> splitText(const std::string& text, const std::string& delimiter);
bool matchesWhole(const std::string& text, const std::string& pattern);
// Group `index` of a whole-text match; "" when the text does not match, the
// group took no part or does not exist.
std::string captureOf(const std::string& text, const std::string& pattern, int index, bool ignoreCase);

namespace action {

template <class Traits>
class SplitString : public Functor<Traits, SplitString<Traits>,
                                   boost::fusion::vector<std::string, std::string>, std::vector<std::any>> {
public:
    static constexpr const char* kName = "split_string";
    // "delimeter" is the name definitions use.
    SplitString() : SplitString::Functor({"str", "delimeter"}) {}
    std::vector<std::any> operator()(ExecutionContext<Traits>&, const std::string& str,
                                     const std::string& delimiter) const {
        return splitText(str, delimiter);
    }
};

template <class Traits>
class RegexMatch
    : public Functor<Traits, RegexMatch<Traits>, boost::fusion::vector<std::string, std::string>, bool> {
public:
    static constexpr const char* kName = "regex_match";
    RegexMatch() : RegexMatch::Functor({"value", "pattern"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::string& value, const std::string& pattern) const {
        return matchesWhole(value, pattern);
    }
};

template <class Traits>
class GetCapture : public Functor<Traits, GetCapture<Traits>,
                                  boost::fusion::vector<std::string, std::string, int, bool>, std::string> {
public:
    static constexpr const char* kName = "get_capture";
    GetCapture() : GetCapture::Functor({"value", "pattern", "index", "ignore_case"}) {
        this->setDefaultArgument("index", 0);
        this->setDefaultArgument("ignore_case", false);
    }
    std::string operator()(ExecutionContext<Traits>&, const std::string& value, const std::string& pattern,
                           int index, bool ignoreCase) const {
        return captureOf(value, pattern, index, ignoreCase);
    }
};

}  // namespace action
}  // namespace nuvex::orvo::abstract_workflow
