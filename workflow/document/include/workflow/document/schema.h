// The document schema as every user sees it: an immutable tree of named
// schema items. A compound item ("all" or "one_of") holds child items; a leaf
// holds the value rules of one simple type.
//
// Pointers handed out are non-owning and stay valid while the schema lives.
// A schema never changes after construction, so any number of threads may
// query it at once.
#pragma once

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nuvex::orvo::document {

// The numeric values are part of the interface.
enum class SchemaItemKind { Simple = 0, Complex = 1 };
enum class SimpleItemType {
    Boolean = 0,
    Integer = 1,
    Float = 2,
    String = 3,
    Binary = 4,
    Date = 5,
    DateTime = 6
};
enum class ComplexItemKind { All = 0, OneOf = 1 };

// Free-form annotations (option name to value) the schema does not interpret.
using SchemaItemOptions = std::unordered_map<std::string, std::string>;

// maxOccurs of an item that may repeat without bound ("*").
inline constexpr std::uint32_t kUnboundedOccurs = 0xFFFFFFFFu;

class IDocumentSchemaSimpleItem;
class IDocumentSchemaComplexItem;
class IDocumentSchemaBooleanItem;
class IDocumentSchemaIntegerItem;
class IDocumentSchemaFloatItem;
class IDocumentSchemaStringItem;
class IDocumentSchemaBinaryItem;
class IDocumentSchemaDateItem;
class IDocumentSchemaDateTimeItem;

class IDocumentSchemaItem {
public:
    virtual ~IDocumentSchemaItem() = default;
    virtual SchemaItemKind kind() const = 0;
    // The "type" keyword exactly as written ("" for the root).
    virtual const std::string& type() const = 0;
    virtual const std::string& name() const = 0;
    virtual std::uint32_t minOccurs() const = 0;
    virtual std::uint32_t maxOccurs() const = 0;
    virtual const IDocumentSchemaSimpleItem* asSimpleItem() const = 0;
    virtual const IDocumentSchemaComplexItem* asComplexItem() const = 0;
    virtual const SchemaItemOptions& options() const = 0;
    // Whether the dotted path names an item below this one (false for leaves).
    virtual bool hasPath(std::string_view path) const = 0;
};

class IDocumentSchemaSimpleItem : public virtual IDocumentSchemaItem {
public:
    virtual SimpleItemType simpleType() const = 0;
    // Exactly the accessor that matches simpleType() is not null.
    virtual const IDocumentSchemaBooleanItem* asBooleanItem() const = 0;
    virtual const IDocumentSchemaIntegerItem* asIntegerItem() const = 0;
    virtual const IDocumentSchemaFloatItem* asFloatItem() const = 0;
    virtual const IDocumentSchemaStringItem* asStringItem() const = 0;
    virtual const IDocumentSchemaBinaryItem* asBinaryItem() const = 0;
    virtual const IDocumentSchemaDateItem* asDateItem() const = 0;
    virtual const IDocumentSchemaDateTimeItem* asDateTimeItem() const = 0;
};

class IDocumentSchemaComplexItem : public virtual IDocumentSchemaItem {
public:
    virtual ComplexItemKind complexKind() const = 0;
    // The children in document order (a new vector at each call).
    virtual std::vector<const IDocumentSchemaItem*> items() const = 0;
    // The child of exactly that name, or null.
    virtual const IDocumentSchemaItem* item(std::string_view name) const = 0;
};

class IDocumentSchemaBooleanItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<bool>& defaultValue() const = 0;
};

class IDocumentSchemaIntegerItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<std::int64_t>& minimum() const = 0;
    virtual const std::optional<std::int64_t>& maximum() const = 0;
    virtual const std::set<std::int64_t>& enumeration() const = 0;
    virtual bool isValid(std::int64_t value) const = 0;
    virtual const std::optional<std::int64_t>& defaultValue() const = 0;
};

class IDocumentSchemaFloatItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<double>& minimum() const = 0;
    virtual const std::optional<double>& maximum() const = 0;
    // Never holds a NaN.
    virtual const std::set<double>& enumeration() const = 0;
    virtual std::optional<std::uint32_t> decimals() const = 0;
    virtual bool isValid(double value) const = 0;
    virtual const std::optional<double>& defaultValue() const = 0;
};

class IDocumentSchemaStringItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::vector<std::string>& patterns() const = 0;
    virtual const std::set<std::string>& enumeration() const = 0;
    // A pattern that is no valid regular expression makes this throw
    // boost::regex_error.
    virtual bool isValid(const std::string& value) const = 0;
    virtual const std::optional<std::string>& defaultValue() const = 0;
};

class IDocumentSchemaBinaryItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<std::vector<char>>& defaultValue() const = 0;
};

class IDocumentSchemaDateItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<boost::gregorian::date>& minimum() const = 0;
    virtual const std::optional<boost::gregorian::date>& maximum() const = 0;
    virtual bool isValid(const boost::gregorian::date& value) const = 0;
    virtual const std::optional<boost::gregorian::date>& defaultValue() const = 0;
};

class IDocumentSchemaDateTimeItem : public virtual IDocumentSchemaSimpleItem {
public:
    virtual const std::optional<boost::posix_time::ptime>& minimum() const = 0;
    virtual const std::optional<boost::posix_time::ptime>& maximum() const = 0;
    virtual bool isValid(const boost::posix_time::ptime& value) const = 0;
    virtual const std::optional<boost::posix_time::ptime>& defaultValue() const = 0;
};

class IDocumentSchema {
public:
    virtual ~IDocumentSchema() = default;
    // Never null.
    virtual const IDocumentSchemaComplexItem* root() const = 0;
    virtual bool hasPath(const std::string& path) const = 0;
};

}  // namespace nuvex::orvo::document
