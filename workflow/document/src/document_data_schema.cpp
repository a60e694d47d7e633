/*
 * Builds a read-only tree of schema items from an XML schema, answers lookups and value checks on
 * it, and writes it back out as JSON. DocumentDataSchema starts with an empty root compound and
 * has it load its children; the factory turns each child element into an item class by its type
 * attribute, and compounds pass the same factory down, so nesting is handled by recursion. Rules
 * are read and cross-checked in the item constructors, so a refused schema ends in an exception
 * and no partial tree. While children are appended, a running count of the items a new document
 * would need is held against a process-wide limit, which therefore has to be set before a schema
 * is loaded.
 */
#include "workflow/document/document_data_schema.h"

#include "value_conversion.h"

#include "utils/base64.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "xml_document/document.h"
#include "xml_document/xml_name.h"

#include <boost/lexical_cast.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <string_view>

namespace nuvex::orvo::workflow {

namespace gr = boost::gregorian;
namespace pt = boost::posix_time;
using document::ComplexItemKind;
using document::SchemaItemKind;
using document::SchemaItemOptions;
using document::SimpleItemType;

namespace {

[[noreturn]] void throwSchemaError(Error code) {
    ORVO_THROW(Exception(make_error_code(code)));
}

// Same error, but tagged with the name of the item at fault; the tag holds that one name, not the
// full path from the root.
[[noreturn]] void throwSchemaError(Error code, const std::string& name) {
    ORVO_THROW(Exception(make_error_code(code)) << TagErrorDocumentDataPath(name));
}

// Reads an occurrence count or a length: an optional sign and decimal digits;
// a leading "-" wraps modulo 2^32, as boost::lexical_cast does.
std::uint32_t readCount(const std::string& text) {
    // So "-1" reads as 4294967295, while "", "1.5" and " 1" make lexical_cast throw
    // boost::bad_lexical_cast, which nothing here turns into a schema error.
    return boost::lexical_cast<std::uint32_t>(text);
}

// A type is mandatory for each item: the factory picks the class by it, and the item keeps the
// text for its JSON form.
std::string getItemType(const xml::Element& element) {
    std::string type = element.getAttribute("type");
    if (type.empty()) {
        throwSchemaError(Error::InvalidSchemaFormat);
    }
    return type;
}

// Collects the name/value pairs of the "option" children and skips other tags, since limits,
// patterns and enumeration entries may sit beside them. Both attributes must be present, though
// either may be an empty text.
SchemaItemOptions getOptions(const xml::Element& element) {
    SchemaItemOptions options;
    for (const auto& child : element.children()) {
        if (child.tagName() != "option") {
            continue;
        }
        if (!child.hasAttribute("name") || !child.hasAttribute("value")) {
            throwSchemaError(Error::InvalidSchemaFormat);
        }
        // Assignment through the map means that a repeated option name keeps the last value,
        // without an error.
        options[child.getAttribute("name")] = child.getAttribute("value");
    }
    return options;
}

// Adds an "options" member to an object that already exists. With no options the member is left
// out altogether, so a reader of the JSON must treat a missing member as an empty set.
void optionsToJson(const SchemaItemOptions& options, rapidjson::Value& object,
                   rapidjson::Document& document) {
    if (options.empty()) {
        return;
    }
    auto& allocator = document.GetAllocator();
    rapidjson::Value members(rapidjson::kObjectType);
    // Names and values are copied into the document's allocator, so the JSON stays valid after the
    // schema item is gone.
    for (const auto& [name, value] : options) {
        members.AddMember(
            rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), allocator),
            rapidjson::Value(value.c_str(), static_cast<rapidjson::SizeType>(value.size()), allocator),
            allocator);
    }
    object.AddMember("options", members, allocator);
}

// Copies the text into the document's allocator. The explicit length keeps a text with an embedded
// zero character whole.
rapidjson::Value jsonText(const std::string& text, rapidjson::Document& document) {
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                            document.GetAllocator());
}

// Text forms of rule values, one per value type.
template <class T>
T readValue(const std::string& text);
template <>
bool readValue<bool>(const std::string& text) {
    // Only the exact text "true" gives true; "TRUE", "1" and an empty text all read as false
    // rather than raising an error.
    return text == "true";
}
template <>
std::int64_t readValue<std::int64_t>(const std::string& text) {
    return boost::lexical_cast<std::int64_t>(text);
}
template <>
double readValue<double>(const std::string& text) {
    // lexical_cast also accepts "nan" and "inf", which is why getEnumeration has to look for NaN
    // itself.
    return boost::lexical_cast<double>(text);
}
template <>
std::string readValue<std::string>(const std::string& text) {
    return text;
}
// The 32-bit form serves the length limits of string items, so those follow the same reading rules
// as occurrence counts.
template <>
std::uint32_t readValue<std::uint32_t>(const std::string& text) {
    return readCount(text);
}
template <>
std::vector<char> readValue<std::vector<char>>(const std::string& text) {
    return fromBase64(text);
}
template <>
gr::date readValue<gr::date>(const std::string& text) {
    return dateFromString(text);
}
template <>
pt::ptime readValue<pt::ptime>(const std::string& text) {
    return dateTimeFromString(text);
}

// Takes the default from the attribute if there is one, and then does not look at child elements
// at all. Otherwise a single "default" child may supply it, which suits longer texts; a second one
// is an error. An empty result means that the schema sets no default, which differs from a default
// that is an empty text.
template <class T>
std::optional<T> getDefaultValue(const xml::Element& element) {
    if (element.hasAttribute("default")) {
        return readValue<T>(element.getAttribute("default"));
    }
    std::optional<T> result;
    for (const auto& child : element.childrenIf("default")) {
        if (result) {
            throwSchemaError(Error::InvalidSchemaFormat);
        }
        result = readValue<T>(child.textContent());
    }
    return result;
}

// Each limit may come from an attribute or from a child element, but not from both: the attributes
// are read first, so a child that finds its limit already set is refused just like a repeated
// child. Both optionals have to be empty on entry, or the first child would be taken for a
// duplicate.
template <class T>
void getMinimumMaximum(const xml::Element& element, std::optional<T>& minimum, std::optional<T>& maximum) {
    if (element.hasAttribute("minimum")) {
        minimum = readValue<T>(element.getAttribute("minimum"));
    }
    if (element.hasAttribute("maximum")) {
        maximum = readValue<T>(element.getAttribute("maximum"));
    }
    for (const auto& child : element.children()) {
        const std::string tag = child.tagName();
        if (tag == "minimum") {
            if (minimum) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
            minimum = readValue<T>(child.textContent());
        } else if (tag == "maximum") {
            if (maximum) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
            maximum = readValue<T>(child.textContent());
            // Equal limits pass, which allows exactly one value: minimum 5 and maximum 5 accept
            // just 5.
            if (minimum && *maximum < *minimum) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
        }
    }
}

// Fills two containers under the same key: the set decides validity, the map holds the options of
// each entry for the JSON form. A repeated value stays a single entry in the set, and the options
// of its last occurrence replace the earlier ones.
template <class T>
void getEnumeration(const xml::Element& element, std::set<T>& values,
                    std::map<T, SchemaItemOptions>& options) {
    for (const auto& child : element.childrenIf("enum")) {
        T value = readValue<T>(child.getAttribute("value"));
        if constexpr (std::is_same_v<T, double>) {
            // A NaN has no place in an ordered set: it would break the
            // set's ordering and then "match" every lookup.
            if (std::isnan(value)) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
        }
        values.insert(value);
        options[value] = getOptions(child);
    }
}

// Both ends are inclusive and a missing limit leaves its side open. With minimum 1 and maximum 3,
// the values 1 and 3 pass while 0 and 4 fail.
template <class T>
bool withinLimits(const T& value, const std::optional<T>& minimum, const std::optional<T>& maximum) {
    if (minimum && value < *minimum) {
        return false;
    }
    if (maximum && value > *maximum) {
        return false;
    }
    return true;
}

// Writes one object per allowed value, in the ascending order of the set and not in the order of
// the schema. The caller's write function turns a value into JSON, so that numbers stay numbers
// and texts are copied into the document. An empty enumeration adds no member.
template <class T, class Write>
void enumerationToJson(const std::set<T>& values, const std::map<T, SchemaItemOptions>& options,
                       rapidjson::Value& object, rapidjson::Document& document, Write write) {
    if (values.empty()) {
        return;
    }
    auto& allocator = document.GetAllocator();
    rapidjson::Value entries(rapidjson::kArrayType);
    for (const auto& value : values) {
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("value", write(value), allocator);
        if (auto it = options.find(value); it != options.end()) {
            optionsToJson(it->second, entry, document);
        }
        entries.PushBack(entry, allocator);
    }
    object.AddMember("enumeration", entries, allocator);
}

}  // namespace

// ---------------------------------------------------------------------------
// The schema item classes. Only this file builds them; the rest of the system
// sees the document:: interfaces.

class DocumentSchemaItem : public virtual document::IDocumentSchemaItem {
public:
    // Reads what all item kinds share; the derived constructors add their own rules afterwards.
    // Without the attributes, an item has to occur exactly once.
    explicit DocumentSchemaItem(const xml::Element& element)
        : type_(getItemType(element)), name_(getItemName(element)) {
        if (element.hasAttribute("min_occurs")) {
            minOccurs_ = readCount(element.getAttribute("min_occurs"));
        }
        if (element.hasAttribute("max_occurs")) {
            const std::string text = element.getAttribute("max_occurs");
            // The "*" has to be tested before the number is read, because readCount would throw on
            // it.
            maxOccurs_ = text == "*" ? document::kUnboundedOccurs : readCount(text);
        }
        options_ = getOptions(element);
    }
    // For items that have no XML element of their own: the root and the fixed members of a file
    // item. They have no options and occur at most once; a minOccurs of 0 makes such an item
    // optional.
    DocumentSchemaItem(std::string type, std::string name, std::uint32_t minOccurs = 1)
        : type_(std::move(type)), name_(std::move(name)), minOccurs_(minOccurs) {}

    const std::string& type() const override { return type_; }
    const std::string& name() const override { return name_; }
    std::uint32_t minOccurs() const override { return minOccurs_; }
    std::uint32_t maxOccurs() const override { return maxOccurs_; }
    const document::IDocumentSchemaSimpleItem* asSimpleItem() const override { return nullptr; }
    const document::IDocumentSchemaComplexItem* asComplexItem() const override { return nullptr; }
    const SchemaItemOptions& options() const override { return options_; }
    // How many items one new instance of this item makes, itself included;
    // never above maxNewDocumentItems() + 1.
    std::uint64_t newItems() const { return newItems_; }

    // Writes the common members. SetObject discards whatever the value held, so an override has to
    // call this first and add its own members afterwards; the other way round they would be lost.
    // Default values are not part of the JSON form.
    virtual void toJson(rapidjson::Value& value, rapidjson::Document& document) const {
        auto& allocator = document.GetAllocator();
        value.SetObject();
        value.AddMember("name", jsonText(name_, document), allocator);
        value.AddMember("type", jsonText(type_, document), allocator);
        value.AddMember("minOccurs", rapidjson::Value(minOccurs_), allocator);
        value.AddMember("maxOccurs", rapidjson::Value(maxOccurs_), allocator);
        optionsToJson(options_, value, document);
    }

private:
    std::string type_;
    std::string name_;
    std::uint32_t minOccurs_ = 1;
    std::uint32_t maxOccurs_ = 1;
    SchemaItemOptions options_;

protected:
    // Starts at 1 for the item itself. Simple items keep that; compounds raise it in append for
    // the children a new instance brings along.
    std::uint64_t newItems_ = 1;
};

class DocumentSchemaSimpleItem : public DocumentSchemaItem,
                                 public virtual document::IDocumentSchemaSimpleItem {
public:
    using DocumentSchemaItem::DocumentSchemaItem;

    SchemaItemKind kind() const override { return SchemaItemKind::Simple; }
    const document::IDocumentSchemaSimpleItem* asSimpleItem() const override { return this; }
    // A simple item has no children, so no path can lead further down from it.
    bool hasPath(std::string_view) const override { return false; }
    // These conversions return null here, and each concrete class overrides the one that fits its
    // type. A caller can thus probe for a type without a cast.
    const document::IDocumentSchemaBooleanItem* asBooleanItem() const override { return nullptr; }
    const document::IDocumentSchemaIntegerItem* asIntegerItem() const override { return nullptr; }
    const document::IDocumentSchemaFloatItem* asFloatItem() const override { return nullptr; }
    const document::IDocumentSchemaStringItem* asStringItem() const override { return nullptr; }
    const document::IDocumentSchemaBinaryItem* asBinaryItem() const override { return nullptr; }
    const document::IDocumentSchemaDateItem* asDateItem() const override { return nullptr; }
    const document::IDocumentSchemaDateTimeItem* asDateTimeItem() const override { return nullptr; }
};

class DocumentSchemaBooleanItem final : public DocumentSchemaSimpleItem,
                                        public virtual document::IDocumentSchemaBooleanItem {
public:
    // A boolean has no limits or enumeration to check, so the default is its only rule.
    explicit DocumentSchemaBooleanItem(const xml::Element& element)
        : DocumentSchemaSimpleItem(element), default_(getDefaultValue<bool>(element)) {}

    SimpleItemType simpleType() const override { return SimpleItemType::Boolean; }
    const document::IDocumentSchemaBooleanItem* asBooleanItem() const override { return this; }
    const std::optional<bool>& defaultValue() const override { return default_; }

private:
    std::optional<bool> default_;
};

class DocumentSchemaIntegerItem final : public DocumentSchemaSimpleItem,
                                        public virtual document::IDocumentSchemaIntegerItem {
public:
    // Limits and enumeration exclude each other. The check comes after both have been read, so the
    // order of the elements in the schema does not matter.
    explicit DocumentSchemaIntegerItem(const xml::Element& element) : DocumentSchemaSimpleItem(element) {
        getMinimumMaximum(element, minimum_, maximum_);
        getEnumeration(element, enumeration_, enumerationOptions_);
        default_ = getDefaultValue<std::int64_t>(element);
        if (!enumeration_.empty() && (minimum_ || maximum_)) {
            throwSchemaError(Error::InvalidSchemaFormat);
        }
    }
    // Builds an integer without any rule, so isValid accepts every value; the "size" member of a
    // file item uses it.
    explicit DocumentSchemaIntegerItem(std::string name)
        : DocumentSchemaSimpleItem("integer", std::move(name)) {}

    SimpleItemType simpleType() const override { return SimpleItemType::Integer; }
    const document::IDocumentSchemaIntegerItem* asIntegerItem() const override { return this; }
    const std::optional<std::int64_t>& minimum() const override { return minimum_; }
    const std::optional<std::int64_t>& maximum() const override { return maximum_; }
    const std::set<std::int64_t>& enumeration() const override { return enumeration_; }
    const std::optional<std::int64_t>& defaultValue() const override { return default_; }
    bool isValid(std::int64_t value) const override {
        // An enumeration, where there is one, decides alone; the constructor made sure that no
        // limits exist beside it.
        if (!enumeration_.empty()) {
            return enumeration_.count(value) != 0;
        }
        return withinLimits(value, minimum_, maximum_);
    }

    void toJson(rapidjson::Value& value, rapidjson::Document& document) const override {
        DocumentSchemaItem::toJson(value, document);
        auto& allocator = document.GetAllocator();
        if (minimum_) {
            value.AddMember("minimum", rapidjson::Value(static_cast<int64_t>(*minimum_)), allocator);
        }
        if (maximum_) {
            value.AddMember("maximum", rapidjson::Value(static_cast<int64_t>(*maximum_)), allocator);
        }
        enumerationToJson(enumeration_, enumerationOptions_, value, document,
                          [](std::int64_t v) { return rapidjson::Value(static_cast<int64_t>(v)); });
    }

private:
    // These members are filled in the constructor and have no setter, so the references handed out
    // by the accessors stay valid and unchanged for the life of the item.
    std::optional<std::int64_t> minimum_;
    std::optional<std::int64_t> maximum_;
    std::set<std::int64_t> enumeration_;
    std::map<std::int64_t, SchemaItemOptions> enumerationOptions_;
    std::optional<std::int64_t> default_;
};

class DocumentSchemaFloatItem final : public DocumentSchemaSimpleItem,
                                      public virtual document::IDocumentSchemaFloatItem {
public:
    // Follows the integer rules, and adds an optional "decimals" count that is read from a child
    // element only, at most once.
    explicit DocumentSchemaFloatItem(const xml::Element& element) : DocumentSchemaSimpleItem(element) {
        getMinimumMaximum(element, minimum_, maximum_);
        getEnumeration(element, enumeration_, enumerationOptions_);
        default_ = getDefaultValue<double>(element);
        if (!enumeration_.empty() && (minimum_ || maximum_)) {
            throwSchemaError(Error::InvalidSchemaFormat);
        }
        for (const auto& child : element.childrenIf("decimals")) {
            if (decimals_) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
            decimals_ = readCount(child.textContent());
        }
    }

    SimpleItemType simpleType() const override { return SimpleItemType::Float; }
    const document::IDocumentSchemaFloatItem* asFloatItem() const override { return this; }
    const std::optional<double>& minimum() const override { return minimum_; }
    const std::optional<double>& maximum() const override { return maximum_; }
    const std::set<double>& enumeration() const override { return enumeration_; }
    // The count is passed on to callers and to the JSON; isValid does not take it into account.
    std::optional<std::uint32_t> decimals() const override { return decimals_; }
    const std::optional<double>& defaultValue() const override { return default_; }
    bool isValid(double value) const override {
        if (!enumeration_.empty()) {
            // The set's lookup would take a NaN for any entry.
            return !std::isnan(value) && enumeration_.count(value) != 0;
        }
        return withinLimits(value, minimum_, maximum_);
    }

    void toJson(rapidjson::Value& value, rapidjson::Document& document) const override {
        DocumentSchemaItem::toJson(value, document);
        auto& allocator = document.GetAllocator();
        if (minimum_) {
            value.AddMember("minimum", rapidjson::Value(*minimum_), allocator);
        }
        if (maximum_) {
            value.AddMember("maximum", rapidjson::Value(*maximum_), allocator);
        }
        enumerationToJson(enumeration_, enumerationOptions_, value, document,
                          [](double v) { return rapidjson::Value(v); });
        if (decimals_) {
            value.AddMember("decimals", rapidjson::Value(*decimals_), allocator);
        }
    }

private:
    std::optional<double> minimum_;
    std::optional<double> maximum_;
    std::set<double> enumeration_;
    std::map<double, SchemaItemOptions> enumerationOptions_;
    std::optional<std::uint32_t> decimals_;
    std::optional<double> default_;
};

class DocumentSchemaStringItem final : public DocumentSchemaSimpleItem,
                                       public virtual document::IDocumentSchemaStringItem {
public:
    // The enumeration has to be read before the patterns, because the pattern loop refuses any
    // pattern once an enumeration exists. Minimum and maximum limit the length here, not the
    // value, and are therefore read as unsigned counts.
    explicit DocumentSchemaStringItem(const xml::Element& element) : DocumentSchemaSimpleItem(element) {
        getEnumeration(element, enumeration_, enumerationOptions_);
        default_ = getDefaultValue<std::string>(element);
        getMinimumMaximum(element, minimum_, maximum_);
        for (const auto& child : element.childrenIf("pattern")) {
            if (!enumeration_.empty()) {
                throwSchemaError(Error::InvalidSchemaFormat);
            }
            patterns_.push_back(child.textContent());
        }
        // Compiled once here rather than at every check; a pattern that does
        // not compile still loads, and every check then throws its error.
        for (const auto& pattern : patterns_) {
            try {
                compiled_.emplace_back(toWideRegexText(pattern));
            } catch (const boost::regex_error&) {
                // Patterns compiled before the bad one are dropped, so the item never checks
                // against only some of its patterns. The error is kept for isValid to throw.
                compiled_.clear();
                patternError_ = std::current_exception();
                break;
            }
        }
    }
    explicit DocumentSchemaStringItem(std::string name, std::uint32_t minOccurs = 1)
        : DocumentSchemaSimpleItem("string", std::move(name), minOccurs) {}

    SimpleItemType simpleType() const override { return SimpleItemType::String; }
    const document::IDocumentSchemaStringItem* asStringItem() const override { return this; }
    const std::vector<std::string>& patterns() const override { return patterns_; }
    const std::set<std::string>& enumeration() const override { return enumeration_; }
    const std::optional<std::string>& defaultValue() const override { return default_; }
    // Checks in the order enumeration, length, patterns. An enumeration decides alone, without a
    // look at the lengths. A value of the wrong length is refused before the patterns are reached,
    // so a stored pattern error shows up only for values that pass the length limits.
    bool isValid(const std::string& value) const override {
        if (!enumeration_.empty()) {
            return enumeration_.count(value) != 0;
        }
        if (minimum_ || maximum_) {
            // Lengths count UTF-16 code units, as the user interface does.
            const auto length = fromUtf8(value).size();
            // A character outside the basic plane takes two code units, so with a maximum of 1 a
            // single emoji such as U+1F600 is refused.
            if ((minimum_ && length < *minimum_) || (maximum_ && length > *maximum_)) {
                return false;
            }
        }
        // This tests the pattern texts, not the compiled list: the compiled list is also empty
        // after a failed compilation, and testing it would let every value through.
        if (patterns_.empty()) {
            return true;
        }
        if (patternError_) {
            std::rethrow_exception(patternError_);
        }
        const std::wstring wide = toWideRegexText(value);
        for (const auto& expression : compiled_) {
            // The patterns are alternatives, so one match is enough. regex_match has to cover the
            // whole value: the pattern "a" accepts "a" but not "ab".
            if (boost::regex_match(wide, expression)) {
                return true;
            }
        }
        return false;
    }

    void toJson(rapidjson::Value& value, rapidjson::Document& document) const override {
        DocumentSchemaItem::toJson(value, document);
        auto& allocator = document.GetAllocator();
        if (!patterns_.empty()) {
            rapidjson::Value list(rapidjson::kArrayType);
            for (const auto& pattern : patterns_) {
                list.PushBack(jsonText(pattern, document), allocator);
            }
            value.AddMember("pattern", list, allocator);
        }
        enumerationToJson(enumeration_, enumerationOptions_, value, document,
                          [&document](const std::string& v) { return jsonText(v, document); });
        if (minimum_) {
            value.AddMember("minimum", rapidjson::Value(*minimum_), allocator);
        }
        if (maximum_) {
            value.AddMember("maximum", rapidjson::Value(*maximum_), allocator);
        }
    }

private:
    // Boost.Regex matches wide text; wchar_t holds whole code points here.
    static std::wstring toWideRegexText(const std::string& text) {
        // Patterns and values both go through this conversion, so that a character in one compares
        // equal to the same character in the other and "." stands for a whole character.
        const std::u16string utf16 = fromUtf8(text);
        std::wstring wide;
        wide.reserve(utf16.size());
        for (std::size_t i = 0; i < utf16.size(); ++i) {
            char32_t c = utf16[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                utf16[i + 1] < 0xE000) {
                // Joins a surrogate pair into one code point. For D83D DE00 this is 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600. The extra step of the index skips the second
                // half; a surrogate without its partner is copied as it is.
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
                ++i;
            }
            wide.push_back(static_cast<wchar_t>(c));
        }
        return wide;
    }

    std::vector<std::string> patterns_;
    std::vector<boost::wregex> compiled_;
    // Set only if a pattern failed to compile, and then compiled_ is empty. isValid has to test
    // this before it walks through compiled_.
    std::exception_ptr patternError_;
    std::set<std::string> enumeration_;
    std::map<std::string, SchemaItemOptions> enumerationOptions_;
    std::optional<std::string> default_;
    std::optional<std::uint32_t> minimum_;
    std::optional<std::uint32_t> maximum_;
};

class DocumentSchemaBinaryItem final : public DocumentSchemaSimpleItem,
                                       public virtual document::IDocumentSchemaBinaryItem {
public:
    // The default is given as Base64 text in the schema and kept as decoded bytes.
    explicit DocumentSchemaBinaryItem(const xml::Element& element)
        : DocumentSchemaSimpleItem(element), default_(getDefaultValue<std::vector<char>>(element)) {}
    explicit DocumentSchemaBinaryItem(std::string name)
        : DocumentSchemaSimpleItem("binary", std::move(name)) {}

    SimpleItemType simpleType() const override { return SimpleItemType::Binary; }
    const document::IDocumentSchemaBinaryItem* asBinaryItem() const override { return this; }
    const std::optional<std::vector<char>>& defaultValue() const override { return default_; }

private:
    std::optional<std::vector<char>> default_;
};

// One implementation for dates and for date-times: T is the value type, and Interface is the
// matching document interface. Unlike numbers and strings, these items know no enumeration.
template <class T, SimpleItemType Type, class Interface>
class DocumentSchemaTimeItem final : public DocumentSchemaSimpleItem, public virtual Interface {
public:
    explicit DocumentSchemaTimeItem(const xml::Element& element) : DocumentSchemaSimpleItem(element) {
        getMinimumMaximum(element, minimum_, maximum_);
        default_ = getDefaultValue<T>(element);
    }

    SimpleItemType simpleType() const override { return Type; }
    const document::IDocumentSchemaDateItem* asDateItem() const override {
        // The choice has to be made at compile time, since the class derives from only one of the
        // two interfaces and "return this" would not compile in the other instantiation.
        if constexpr (Type == SimpleItemType::Date) {
            return this;
        } else {
            return nullptr;
        }
    }
    const document::IDocumentSchemaDateTimeItem* asDateTimeItem() const override {
        if constexpr (Type == SimpleItemType::DateTime) {
            return this;
        } else {
            return nullptr;
        }
    }
    const std::optional<T>& minimum() const override { return minimum_; }
    const std::optional<T>& maximum() const override { return maximum_; }
    const std::optional<T>& defaultValue() const override { return default_; }
    bool isValid(const T& value) const override { return withinLimits(value, minimum_, maximum_); }

    void toJson(rapidjson::Value& value, rapidjson::Document& document) const override {
        DocumentSchemaItem::toJson(value, document);
        auto& allocator = document.GetAllocator();
        // Limits are written as ISO text, because JSON has no date type of its own.
        auto text = [&document](const T& v) {
            if constexpr (Type == SimpleItemType::Date) {
                return jsonText(dateToIsoText(v), document);
            } else {
                return jsonText(dateTimeToIsoText(v), document);
            }
        };
        if (minimum_) {
            value.AddMember("minimum", text(*minimum_), allocator);
        }
        if (maximum_) {
            value.AddMember("maximum", text(*maximum_), allocator);
        }
    }

private:
    std::optional<T> minimum_;
    std::optional<T> maximum_;
    std::optional<T> default_;
};

using DocumentSchemaDateItem =
    DocumentSchemaTimeItem<gr::date, SimpleItemType::Date, document::IDocumentSchemaDateItem>;
using DocumentSchemaDateTimeItem =
    DocumentSchemaTimeItem<pt::ptime, SimpleItemType::DateTime, document::IDocumentSchemaDateTimeItem>;

// Maps the type attribute to an item class. Compounds receive the factory as a reference while
// they load and do not keep it, so it only has to live as long as the load. As create is virtual
// and is passed down, an override would apply at every nesting level.
class DocumentSchemaItemFactory {
public:
    virtual ~DocumentSchemaItemFactory() = default;
    virtual std::shared_ptr<DocumentSchemaItem> create(const xml::Element& element) const;
};

class DocumentSchemaComplexItem : public DocumentSchemaItem,
                                  public virtual document::IDocumentSchemaComplexItem {
public:
    // The root: type "", name "", kind All.
    DocumentSchemaComplexItem() : DocumentSchemaItem("", ""), complexKind_(ComplexItemKind::All) {}
    // The kind has to be set before the children are loaded, because both loadChildren and append
    // act on it. A "one_of" without children could never offer a choice and is refused, while an
    // empty "all" is allowed.
    DocumentSchemaComplexItem(const xml::Element& element, const DocumentSchemaItemFactory& factory)
        : DocumentSchemaItem(element) {
        if (type() == "all") {
            complexKind_ = ComplexItemKind::All;
        } else if (type() == "one_of") {
            complexKind_ = ComplexItemKind::OneOf;
        } else {
            throwSchemaError(Error::InvalidSchemaFormat);
        }
        loadChildren(element, factory);
        if (complexKind_ == ComplexItemKind::OneOf && children_.empty()) {
            throwSchemaError(Error::SchemaItemRequiresChildren);
        }
    }

    SchemaItemKind kind() const override { return SchemaItemKind::Complex; }
    const document::IDocumentSchemaComplexItem* asComplexItem() const override { return this; }
    ComplexItemKind complexKind() const override { return complexKind_; }

    // Returns the children in schema order. The pointers are borrowed: the children belong to this
    // item and go away with it.
    std::vector<const document::IDocumentSchemaItem*> items() const override {
        std::vector<const document::IDocumentSchemaItem*> result;
        result.reserve(children_.size());
        for (const auto& child : children_) {
            result.push_back(child.get());
        }
        return result;
    }

    // Looks up a direct child through the name index and returns null if there is none; it does
    // not descend or split the name at dots.
    const document::IDocumentSchemaItem* item(std::string_view name) const override {
        const auto& byName = children_.get<ByName>();
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->get();
    }

    // Walks down a dotted path relative to this item, whose own name is not part of it. For "a.b"
    // it finds the child "a", takes it as a compound and then looks for "b" inside. A single
    // trailing dot is tolerated, so "a." counts as "a", whereas an empty component as in "a..b"
    // matches nothing.
    bool hasPath(std::string_view path) const override {
        const document::IDocumentSchemaComplexItem* current = this;
        std::size_t start = 0;
        while (true) {
            const auto dot = path.find('.', start);
            const auto component = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
            if (current == nullptr) {
                return false;
            }
            const auto* child = current->item(component);
            if (child == nullptr) {
                return false;
            }
            // Null if the child is simple. That is fine for the last component, but if the path
            // goes on, the next round returns false.
            current = child->asComplexItem();
            if (dot == std::string_view::npos || dot + 1 >= path.size()) {
                return true;
            }
            start = dot + 1;
        }
    }

    void toJson(rapidjson::Value& value, rapidjson::Document& document) const override {
        DocumentSchemaItem::toJson(value, document);
        rapidjson::Value list(rapidjson::kArrayType);
        for (const auto& child : children_) {
            rapidjson::Value childValue;
            // The recursion writes the whole subtree, each child through its own override, in
            // schema order.
            child->toJson(childValue, document);
            list.PushBack(childValue, document.GetAllocator());
        }
        value.AddMember("items", list, document.GetAllocator());
    }

    // Public so that DocumentDataSchema can fill the root, which is built without an element. The
    // choices of a "one_of" must occur exactly once: the compound stands for one of them, so an
    // optional or repeated choice is refused.
    void loadChildren(const xml::Element& element, const DocumentSchemaItemFactory& factory) {
        for (const auto& childElement : element.children()) {
            auto child = factory.create(childElement);
            if (complexKind_ == ComplexItemKind::OneOf &&
                (child->minOccurs() != 1 || child->maxOccurs() != 1)) {
                throwSchemaError(Error::SchemaMinMaxOccursNotPermitted, child->name());
            }
            append(std::move(child));
        }
    }

protected:
    // For a derived class with a type text of its own: it sets the kind directly and skips the
    // test that admits only "all" and "one_of".
    DocumentSchemaComplexItem(const xml::Element& element, ComplexItemKind kind)
        : DocumentSchemaItem(element), complexKind_(kind) {}

    // The single way to add a child, so that the item count and the uniqueness of names hold for
    // XML children and for built-in ones alike. The child has to be complete already, since its
    // own count is used here. The name is copied first because the child is moved away before the
    // last error needs it.
    void append(std::shared_ptr<DocumentSchemaItem> child) {
        const std::string name = child->name();
        // A new document makes min_occurs instances of every child of an
        // "all" compound and its first choice of a "one_of": a schema whose
        // new document would pass the bound is refused here, before any
        // document fills memory with it.
        const std::uint64_t cap = std::min<std::uint64_t>(maxNewDocumentItems(), 0xFFFFFFFEu) + 1;
        // With a limit of 10 the cap is 11. A child with min_occurs 3 that makes 3 items brings
        // the count from 1 to 1 + 3 * 3 = 10, which passes; one more mandatory simple child gives
        // 11 and is refused. A child with min_occurs 0 adds nothing. Keeping the cap below 2^32
        // means that the 64-bit product cannot overflow, even with the largest min_occurs.
        if (complexKind_ == ComplexItemKind::All) {
            newItems_ = std::min(cap, newItems_ + child->minOccurs() * child->newItems());
        } else if (children_.empty()) {
            newItems_ = std::min(cap, newItems_ + child->newItems());
        }
        // The count is clamped to the cap, so equality already means that the limit has been
        // exceeded.
        if (newItems_ == cap) {
            ORVO_THROW(Exception(make_error_code(Error::InvalidSchemaFormat))
                       << TagErrorDocumentDataPath(name)
                       << SpecificErrorMessage("a new document would hold more than " +
                                               std::to_string(cap - 1) + " items"));
        }
        // The unique name index refuses a second child of the same name. Siblings need distinct
        // names for item and hasPath to be unambiguous; the same name at another level is fine.
        if (!children_.push_back(std::move(child)).second) {
            throwSchemaError(Error::SchemaItemNameNotUnique, name);
        }
    }

private:
    // Empty tag type that selects the name index of the container; the untagged sequenced index
    // keeps the schema order.
    struct ByName {};
    struct NameOf {
        using result_type = std::string_view;
        // The key is a view into the item's own name. It stays valid because the container shares
        // ownership of the item and the name never changes after construction.
        std::string_view operator()(const std::shared_ptr<DocumentSchemaItem>& item) const {
            return item->name();
        }
    };
    using Children = boost::multi_index_container<
        std::shared_ptr<DocumentSchemaItem>,
        boost::multi_index::indexed_by<
            boost::multi_index::sequenced<>,
            boost::multi_index::ordered_unique<boost::multi_index::tag<ByName>, NameOf>>>;

    ComplexItemKind complexKind_ = ComplexItemKind::All;
    Children children_;
};

class DocumentSchemaFileItem final : public DocumentSchemaComplexItem {
public:
    // A file is a compound with a fixed set of members, so the children of its element are not
    // loaded as items. The first three members are mandatory and "name" is optional, which makes a
    // new file count as 4 items: itself, "id", "size" and "sha256".
    explicit DocumentSchemaFileItem(const xml::Element& element)
        : DocumentSchemaComplexItem(element, ComplexItemKind::All) {
        append(std::make_shared<DocumentSchemaStringItem>("id"));
        append(std::make_shared<DocumentSchemaIntegerItem>("size"));
        append(std::make_shared<DocumentSchemaBinaryItem>("sha256"));
        append(std::make_shared<DocumentSchemaStringItem>("name", 0));
    }
};

// Defined down here because it needs the complete item classes, while the compound class above
// needs the factory's declaration.
std::shared_ptr<DocumentSchemaItem> DocumentSchemaItemFactory::create(const xml::Element& element) const {
    const std::string type = getItemType(element);
    if (type == "all" || type == "one_of") {
        return std::make_shared<DocumentSchemaComplexItem>(element, *this);
    }
    if (type == "file") {
        return std::make_shared<DocumentSchemaFileItem>(element);
    }
    if (type == "boolean") {
        return std::make_shared<DocumentSchemaBooleanItem>(element);
    }
    if (type == "integer") {
        return std::make_shared<DocumentSchemaIntegerItem>(element);
    }
    if (type == "float") {
        return std::make_shared<DocumentSchemaFloatItem>(element);
    }
    if (type == "string") {
        return std::make_shared<DocumentSchemaStringItem>(element);
    }
    // Both types share one class; the item's type() still returns the text from the schema, so
    // callers can tell them apart.
    if (type == "binary" || type == "file_binary") {
        return std::make_shared<DocumentSchemaBinaryItem>(element);
    }
    if (type == "date") {
        return std::make_shared<DocumentSchemaDateItem>(element);
    }
    if (type == "datetime") {
        return std::make_shared<DocumentSchemaDateTimeItem>(element);
    }
    throwSchemaError(Error::InvalidSchemaSimpleItemType);
}

// ---------------------------------------------------------------------------

std::string getItemName(const xml::Element& element) {
    // A missing name attribute falls back to the element's tag, so <x type="string"/> defines an
    // item named "x". An attribute that is present but empty is an error and does not fall back.
    if (!element.hasAttribute("name")) {
        return element.tagName();
    }
    std::string name = element.getAttribute("name");
    if (name.empty()) {
        throwSchemaError(Error::InvalidSchemaFormat);
    }
    // The name becomes an element name of the document's XML form.
    if (!xml::isXmlName(name)) {
        throwSchemaError(Error::InvalidSchemaFormat, name);
    }
    return name;
}

namespace {
// Shared by all schemas in the process. Relaxed ordering is enough, since the number stands alone
// and no other data is published with it.
std::atomic<std::size_t> gMaxNewDocumentItems{kDefaultMaxNewDocumentItems};
}  // namespace

// Takes effect for children appended from now on; schemas that are already loaded are not checked
// again. With 0, any schema that has at least one item is refused, because the root itself counts.
void setMaxNewDocumentItems(std::size_t count) {
    gMaxNewDocumentItems.store(count, std::memory_order_relaxed);
}

std::size_t maxNewDocumentItems() {
    return gMaxNewDocumentItems.load(std::memory_order_relaxed);
}

// The top element of the XML only serves as a container: its tag and attributes are not read, and
// its children become the children of the unnamed root.
DocumentDataSchema::DocumentDataSchema(const xml::Document& schemaDocument)
    : root_(std::make_shared<DocumentSchemaComplexItem>()) {
    const DocumentSchemaItemFactory factory;
    // The cast is there for the call to root(); the element it yields is then passed on as const,
    // so loading leaves the schema document unchanged.
    auto& document = const_cast<xml::Document&>(schemaDocument);
    root_->loadChildren(*document.root(), factory);
}

DocumentDataSchema::~DocumentDataSchema() = default;

// The pointer is borrowed and must not be used after the schema has released its tree.
const document::IDocumentSchemaComplexItem* DocumentDataSchema::root() const {
    return root_.get();
}

bool DocumentDataSchema::hasPath(const std::string& path) const {
    return root_->hasPath(path);
}

// Replaces whatever value held with the JSON form of the item and its subtree. The item has to be
// one of the classes defined here; any other implementation of the interface makes the cast throw
// std::bad_cast. A static_cast is not possible, as the interface is a virtual base.
void schemaItemToJson(const document::IDocumentSchemaItem& item, rapidjson::Value& value,
                      rapidjson::Document& document) {
    dynamic_cast<const DocumentSchemaItem&>(item).toJson(value, document);
}

}  // namespace nuvex::orvo::workflow
