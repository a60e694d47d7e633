#include "platform_json.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace nuvex::orvo::client::core {

namespace {

// RapidJSON's own correctly rounded reader (kParseFullPrecisionFlag) shifts
// by an undefined amount for a zero significand with a large exponent
// ("0e307"). Numbers therefore arrive as their text, and integers are read by
// std::from_chars, everything else by the C library's correctly rounded
// strtod in the "C" locale. Integers keep RapidJSON's types; those beyond 64
// bits become doubles, as RapidJSON makes them.
double readDouble(std::string_view text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c);
}

class NumbersFromText {
public:
    explicit NumbersFromText(rapidjson::Document& document) : document_(document) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned u) { return document_.Uint(u); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
    bool Double(double d) { return document_.Double(d); }
    bool String(const char* s, rapidjson::SizeType length, bool copy) {
        return document_.String(s, length, copy);
    }
    bool StartObject() { return document_.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType length, bool copy) { return document_.Key(s, length, copy); }
    bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        const std::string_view text(s, length);
        const char* end = s + length;
        if (text.find_first_of(".eE") == std::string_view::npos) {
            if (text.front() == '-') {
                std::int64_t value = 0;
                if (auto [ptr, ec] = std::from_chars(s, end, value); ec == std::errc{} && ptr == end)
                    return document_.Int64(value);
            } else {
                std::uint64_t value = 0;
                if (auto [ptr, ec] = std::from_chars(s, end, value); ec == std::errc{} && ptr == end)
                    return document_.Uint64(value);
            }
        }
        return document_.Double(readDouble(text));
    }

private:
    rapidjson::Document& document_;
};

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

}  // namespace

bool parsePlatformJson(std::string_view text, rapidjson::Document& document) {
    bool parsed = false;
    auto generator = [&](rapidjson::Document& handler) {
        NumbersFromText numbers(handler);
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        rapidjson::Reader reader;
        parsed = !reader.Parse<kFlags>(input, numbers).IsError();
        return parsed;
    };
    document.Populate(generator);
    return parsed;
}

}  // namespace nuvex::orvo::client::core
