/*
 * Converts leaf values between C++ types and their JSON and XML forms, and builds the right leaf
 * object for a schema item. On loading, a JSON value or an element's text passes through
 * LeafForms<T> into value_; on saving, the held value goes the other way. A JSON value of the
 * wrong type is reported by a false return, while malformed numbers, dates and date-times throw
 * from their converters. The LeafForms specialisations must stay above the explicit
 * instantiations, which use them.
 */
#include "value_items.h"

#include "value_conversion.h"

#include "utils/base64.h"
#include "utils/exception.h"
#include "xml_document/document.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <stdexcept>

namespace nuvex::orvo::workflow {

namespace gr = boost::gregorian;
namespace pt = boost::posix_time;

namespace {

// Passing the allocator makes RapidJSON copy the characters, so text may be a temporary such as
// the result of toBase64. The explicit length keeps embedded zero bytes.
rapidjson::Value jsonString(const std::string& text, rapidjson::Document& document) {
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                            document.GetAllocator());
}

std::string jsonText(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

}  // namespace

template <>
bool LeafForms<bool>::fromJson(const rapidjson::Value& value, bool& out) {
    // No conversion from other types: 1 and "true" are both refused, and out stays untouched.
    if (!value.IsBool()) {
        return false;
    }
    out = value.GetBool();
    return true;
}
template <>
rapidjson::Value LeafForms<bool>::toJson(const bool& value, rapidjson::Document&) {
    return rapidjson::Value(value);
}
template <>
bool LeafForms<bool>::fromXmlText(const std::string& text) {
    return text == "true";
}
template <>
std::string LeafForms<bool>::toXmlText(const bool& value) {
    return value ? "true" : "false";
}

template <>
bool LeafForms<std::int64_t>::fromJson(const rapidjson::Value& value, std::int64_t& out) {
    // Only integers that fit a signed 64-bit value pass: 5 is accepted, while 5.0 and
    // 9223372036854775808 are refused rather than rounded or wrapped.
    if (!value.IsInt64()) {
        return false;
    }
    out = value.GetInt64();
    return true;
}
template <>
rapidjson::Value LeafForms<std::int64_t>::toJson(const std::int64_t& value, rapidjson::Document&) {
    return rapidjson::Value(static_cast<int64_t>(value));
}
template <>
std::int64_t LeafForms<std::int64_t>::fromXmlText(const std::string& text) {
    // The whole text must be a number: "12 " and "" throw boost::bad_lexical_cast. loadXml()
    // returns before this call when the text is empty.
    return boost::lexical_cast<std::int64_t>(text);
}
template <>
std::string LeafForms<std::int64_t>::toXmlText(const std::int64_t& value) {
    return std::to_string(value);
}

template <>
bool LeafForms<double>::fromJson(const rapidjson::Value& value, double& out) {
    // Integers count as numbers too, so 3 loads as 3.0; beyond 2^53 such an integer can lose its
    // last digits.
    if (!value.IsNumber()) {
        return false;
    }
    out = value.GetDouble();
    return true;
}
template <>
rapidjson::Value LeafForms<double>::toJson(const double& value, rapidjson::Document&) {
    return rapidjson::Value(value);
}
template <>
double LeafForms<double>::fromXmlText(const std::string& text) {
    // Also reads "nan" and "inf", the forms floatToXmlText writes, so values that checkJsonForm()
    // bars from JSON can still pass through XML.
    return boost::lexical_cast<double>(text);
}
template <>
std::string LeafForms<double>::toXmlText(const double& value) {
    // 17 significant digits are enough to read the same double back; 0.1 becomes
    // "0.10000000000000001".
    return floatToXmlText(value);
}

template <>
bool LeafForms<std::string>::fromJson(const rapidjson::Value& value, std::string& out) {
    if (!value.IsString()) {
        return false;
    }
    out = jsonText(value);
    return true;
}
template <>
rapidjson::Value LeafForms<std::string>::toJson(const std::string& value, rapidjson::Document& document) {
    return jsonString(value, document);
}
template <>
std::string LeafForms<std::string>::fromXmlText(const std::string& text) {
    return text;
}
template <>
std::string LeafForms<std::string>::toXmlText(const std::string& value) {
    return value;
}

template <>
bool LeafForms<std::vector<char>>::fromJson(const rapidjson::Value& value, std::vector<char>& out) {
    if (!value.IsString()) {
        return false;
    }
    // Only the JSON type is tested here; the content of the string is left to fromBase64.
    out = fromBase64(value.GetString(), value.GetStringLength());
    return true;
}
template <>
rapidjson::Value LeafForms<std::vector<char>>::toJson(const std::vector<char>& value,
                                                      rapidjson::Document& document) {
    return jsonString(toBase64(value), document);
}
template <>
std::vector<char> LeafForms<std::vector<char>>::fromXmlText(const std::string& text) {
    return fromBase64(text);
}
template <>
std::string LeafForms<std::vector<char>>::toXmlText(const std::vector<char>& value) {
    return toBase64(value);
}

template <>
bool LeafForms<gr::date>::fromJson(const rapidjson::Value& value, gr::date& out) {
    if (!value.IsString()) {
        return false;
    }
    // A badly formed date throws instead of returning false, so load() fails with another error
    // than for a wrong JSON type. "20240115" and "2024-01-15" give the same date; "2024-02-30"
    // throws.
    out = dateFromString(jsonText(value));
    return true;
}
template <>
rapidjson::Value LeafForms<gr::date>::toJson(const gr::date& value, rapidjson::Document& document) {
    // The dashed form is written whatever was read, so a loaded "20240115" is saved as
    // "2024-01-15".
    return jsonString(dateToIsoText(value), document);
}
template <>
gr::date LeafForms<gr::date>::fromXmlText(const std::string& text) {
    return dateFromString(text);
}
template <>
std::string LeafForms<gr::date>::toXmlText(const gr::date& value) {
    return dateToIsoText(value);
}

template <>
bool LeafForms<pt::ptime>::fromJson(const rapidjson::Value& value, pt::ptime& out) {
    if (!value.IsString()) {
        return false;
    }
    out = dateTimeFromString(jsonText(value));
    return true;
}
template <>
rapidjson::Value LeafForms<pt::ptime>::toJson(const pt::ptime& value, rapidjson::Document& document) {
    // Keeps a fraction of a second, unlike toXmlText below: 10:20:30.5 keeps its half second in
    // JSON but is written to XML as 10:20:30.
    return jsonString(dateTimeToIsoText(value), document);
}
template <>
pt::ptime LeafForms<pt::ptime>::fromXmlText(const std::string& text) {
    return dateTimeFromString(text);
}
template <>
std::string LeafForms<pt::ptime>::toXmlText(const pt::ptime& value) {
    return dateTimeToXmlText(value);
}

// The element is appended even when there is no value, so an unset leaf gives an empty element.
// The value comes from the virtual value(), not from value_, so that a derived class can supply
// its content on demand.
template <class T>
void DocumentLeafItem<T>::saveXml(xml::Document& document, xml::Element& parent) const {
    auto element = document.createElement(schemaItem()->name());
    if (const auto held = this->value()) {
        element.setTextContent(LeafForms<T>::toXmlText(*held));
    }
    parent.appendChild(element);
}

template <class T>
void DocumentLeafItem<T>::loadXml(const xml::Element& element) {
    const std::string text = element.textContent();
    // For numbers, flags and dates, empty text means no value: the leaf keeps what it holds, such
    // as the schema default, and is not marked modified. For strings and binaries, empty text is
    // itself a value and goes on to the converter.
    if constexpr (!std::is_same_v<T, std::string> && !std::is_same_v<T, std::vector<char>>) {
        if (text.empty()) {
            return;
        }
    }
    // If the conversion throws, neither the value nor the modified flag has changed.
    value_ = LeafForms<T>::fromXmlText(text);
    markModified();
}

template <class T>
void DocumentLeafItem<T>::throwInvalidCopy() {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)));
}

// Called by save() for floats, before the JSON value is made. The path in the error tells which
// leaf is at fault.
template <class T>
void DocumentLeafItem<T>::checkJsonForm(double value) const {
    // JSON has no NaN or infinity; a writer would stop mid-document.
    if (!std::isfinite(value)) {
        ORVO_THROW(Exception(make_error_code(Error::InvalidJsonValue))
                   << TagErrorDocumentDataPath(path())
                   << SpecificErrorMessage("a float that is not finite has no JSON form"));
    }
}

// These match the extern template lines in the header. A new value type needs a line in both
// lists, a LeafKind row and its four LeafForms functions.
template class DocumentLeafItem<bool>;
template class DocumentLeafItem<std::int64_t>;
template class DocumentLeafItem<double>;
template class DocumentLeafItem<std::string>;
template class DocumentLeafItem<std::vector<char>>;
template class DocumentLeafItem<gr::date>;
template class DocumentLeafItem<pt::ptime>;

void DocumentBinaryItem::setValue(const boost::uuids::uuid&) {
    ORVO_THROW(std::runtime_error("Метод setValue не поддерживается для DocumentBinaryItem"));
}

// The schema item must be a simple one, as the result of asSimpleItem() is used without a test.
// The storage is passed on only to file-backed leaves.
std::shared_ptr<DocumentItem> createLeaf(const document::IDocumentSchemaItem* schemaItem,
                                         DocumentItem* parent,
                                         const std::shared_ptr<IFileContentStorage>& storage) {
    const auto* simple = schemaItem->asSimpleItem();
    switch (simple->simpleType()) {
        case document::SimpleItemType::Boolean:
            return std::make_shared<DocumentBooleanItem>(schemaItem, parent);
        case document::SimpleItemType::Integer:
            return std::make_shared<DocumentIntegerItem>(schemaItem, parent);
        case document::SimpleItemType::Float:
            return std::make_shared<DocumentFloatItem>(schemaItem, parent);
        case document::SimpleItemType::String:
            return std::make_shared<DocumentStringItem>(schemaItem, parent);
        case document::SimpleItemType::Binary:
            // File-backed and plain binaries share one simple type, so the schema's type name has
            // to tell them apart.
            if (schemaItem->type() == "file_binary") {
                return createFileBinaryItem(schemaItem, parent, storage);
            }
            return std::make_shared<DocumentBinaryItem>(schemaItem, parent);
        case document::SimpleItemType::Date:
            return std::make_shared<DocumentDateItem>(schemaItem, parent);
        case document::SimpleItemType::DateTime:
            return std::make_shared<DocumentDateTimeItem>(schemaItem, parent);
    }
    // Reached only for a simple type without a case above; the caller then gets a null pointer.
    return nullptr;
}

}  // namespace nuvex::orvo::workflow
