// Texts of the workflow language: rendering any value as text or bytes,
// length, cutting, joining, suffix and substring tests, the text test and
// lowering.
//
// Texts are UTF-8 in std::string. "str_length" and "to_lower" work on UTF-16
// code units (the unit the definitions were written for); "substring",
// "ends_with" and "contains" on bytes. Text arguments accept only text;
// "pos" and "length" follow the unsigned 32-bit rule of convertAny. All
// actions are stateless.
#pragma once

#include "abstract_workflow/functor.h"

#include <any>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

// The UTF-16 length of UTF-8 text (ill-formed sequences as U+FFFD).
unsigned utf16Length(const std::string& text);
// Every UTF-16 code unit lowered on its own: ASCII capitals, and from U+0100
// up the Unicode simple lower-case mapping; the rest of Latin-1 and the
// surrogates stay, so the UTF-16 length never changes.
std::string lowerText(const std::string& text);
// The bytes [pos, pos + length) clipped to the text; pos past the end:
// std::out_of_range "invalid string position".
std::string substringOf(const std::string& text, unsigned pos, unsigned length);

namespace action {

template <class Traits>
class ToString : public Functor<Traits, ToString<Traits>, boost::fusion::vector<std::any>, std::string> {
public:
    static constexpr const char* kName = "to_string";
    ToString() : ToString::Functor({"value"}) {}
    std::string operator()(ExecutionContext<Traits>&, const std::any& value) const {
        return anyToString(value);
    }
};

// A byte buffer as it is; any other value as the bytes of its text.
template <class Traits>
class ToBuffer
    : public Functor<Traits, ToBuffer<Traits>, boost::fusion::vector<std::any>, std::vector<char>> {
public:
    static constexpr const char* kName = "to_buffer";
    ToBuffer() : ToBuffer::Functor({"value"}) {}
    std::vector<char> operator()(ExecutionContext<Traits>&, std::any value) const {
        if (auto* bytes = std::any_cast<std::vector<char>>(&value)) return std::move(*bytes);
        if (auto* shared = std::any_cast<SharedBytes>(&value)) return std::move(*shared).take();
        auto text = anyToString(value);
        return std::vector<char>(text.begin(), text.end());
    }
};

template <class Traits>
class StrLength : public Functor<Traits, StrLength<Traits>, boost::fusion::vector<std::string>, unsigned> {
public:
    static constexpr const char* kName = "str_length";
    StrLength() : StrLength::Functor({"value"}) {}
    unsigned operator()(ExecutionContext<Traits>&, const std::string& value) const {
        return utf16Length(value);
    }
};

template <class Traits>
class Substring : public Functor<Traits, Substring<Traits>,
                                 boost::fusion::vector<std::string, unsigned, unsigned>, std::string> {
public:
    static constexpr const char* kName = "substring";
    Substring() : Substring::Functor({"str", "pos", "length"}) {}
    std::string operator()(ExecutionContext<Traits>&, const std::string& str, unsigned pos,
                           unsigned length) const {
        return substringOf(str, pos, length);
    }
};

template <class Traits>
class Concat
    : public Functor<Traits, Concat<Traits>, boost::fusion::vector<std::string, std::string>, std::string> {
public:
    static constexpr const char* kName = "concat";
    Concat() : Concat::Functor({"first", "second"}) {}
    std::string operator()(ExecutionContext<Traits>&, std::string first, const std::string& second) const {
        return first.append(second);
    }
};

template <class Traits>
class EndsWith
    : public Functor<Traits, EndsWith<Traits>, boost::fusion::vector<std::string, std::string>, bool> {
public:
    static constexpr const char* kName = "ends_with";
    EndsWith() : EndsWith::Functor({"value", "ending"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::string& value, const std::string& ending) const {
        return value.size() >= ending.size() &&
               value.compare(value.size() - ending.size(), ending.size(), ending) == 0;
    }
};

template <class Traits>
class Contains
    : public Functor<Traits, Contains<Traits>, boost::fusion::vector<std::string, std::string>, bool> {
public:
    static constexpr const char* kName = "contains";
    Contains() : Contains::Functor({"value", "test"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::string& value, const std::string& test) const {
        return value.find(test) != std::string::npos;
    }
};

// True for a std::string, also an empty one; nothing else is text here.
template <class Traits>
class IsString : public Functor<Traits, IsString<Traits>, boost::fusion::vector<std::any>, bool> {
public:
    static constexpr const char* kName = "is_string";
    IsString() : IsString::Functor({"value"}) {}
    bool operator()(ExecutionContext<Traits>&, const std::any& value) const {
        return value.type() == typeid(std::string);
    }
};

template <class Traits>
class ToLower : public Functor<Traits, ToLower<Traits>, boost::fusion::vector<std::string>, std::string> {
public:
    static constexpr const char* kName = "to_lower";
    ToLower() : ToLower::Functor({"value"}) {}
    std::string operator()(ExecutionContext<Traits>&, const std::string& value) const {
        return lowerText(value);
    }
};

}  // namespace action
}  // namespace nuvex::orvo::abstract_workflow
