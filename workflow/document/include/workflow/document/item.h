// Document data as every user sees it: a tree of typed items shaped by a
// document schema (schema.h). Leaves hold one optional value each; "all"
// compounds hold named groups of child items; "one_of" compounds hold exactly
// one chosen option.
//
// Pointers handed out by look-ups, inserts and choices are non-owning and
// valid while the item stays in its tree: a remove, a copy that truncates a
// group, a new one-of choice or a load of a one-of item ends them. Code that
// keeps an item beyond the current lock holds a handle from
// workflow::shareItem (document_data.h) instead.
//
// No locks: a workflow's document is reached only under its data lock.
#pragma once

#include "workflow/document/schema.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace nuvex::orvo::document {

class IDocumentSimpleItem;
class IDocumentComplexItem;
class IDocumentComplexAllItem;
class IDocumentComplexOneOfItem;
class IDocumentBooleanItem;
class IDocumentIntegerItem;
class IDocumentFloatItem;
class IDocumentStringItem;
class IDocumentBinaryItem;
class IDocumentDateItem;
class IDocumentDateTimeItem;

class IDocumentItem {
public:
    virtual ~IDocumentItem() = default;
    // Never null.
    virtual const IDocumentSchemaItem* schemaItem() const = 0;
    virtual const IDocumentSimpleItem* asSimpleItem() const = 0;
    virtual IDocumentSimpleItem* asSimpleItem() = 0;
    virtual const IDocumentComplexItem* asComplexItem() const = 0;
    virtual IDocumentComplexItem* asComplexItem() = 0;
    // Schema names from the root's child down, joined by "."; no indexes.
    virtual std::string path() const = 0;
    // Set by every change of the item or below it; never cleared.
    virtual bool isModified() const = 0;
};

class IDocumentSimpleItem : public virtual IDocumentItem {
public:
    virtual const IDocumentBooleanItem* asBooleanItem() const = 0;
    virtual const IDocumentIntegerItem* asIntegerItem() const = 0;
    virtual const IDocumentFloatItem* asFloatItem() const = 0;
    virtual const IDocumentStringItem* asStringItem() const = 0;
    virtual const IDocumentBinaryItem* asBinaryItem() const = 0;
    virtual const IDocumentDateItem* asDateItem() const = 0;
    virtual const IDocumentDateTimeItem* asDateTimeItem() const = 0;
    virtual IDocumentBooleanItem* asBooleanItem() = 0;
    virtual IDocumentIntegerItem* asIntegerItem() = 0;
    virtual IDocumentFloatItem* asFloatItem() = 0;
    virtual IDocumentStringItem* asStringItem() = 0;
    virtual IDocumentBinaryItem* asBinaryItem() = 0;
    virtual IDocumentDateItem* asDateItem() = 0;
    virtual IDocumentDateTimeItem* asDateTimeItem() = 0;
};

class IDocumentComplexItem : public virtual IDocumentItem {
public:
    virtual const IDocumentComplexAllItem* asComplexAllItem() const = 0;
    virtual IDocumentComplexAllItem* asComplexAllItem() = 0;
    virtual const IDocumentComplexOneOfItem* asComplexOneOfItem() const = 0;
    virtual IDocumentComplexOneOfItem* asComplexOneOfItem() = 0;
};

class IDocumentComplexAllItem : public virtual IDocumentComplexItem {
public:
    // 0 when there is no such group.
    virtual std::uint32_t itemsCount(std::string_view name) const = 0;
    virtual const IDocumentItem* item(std::string_view name, std::uint32_t index) const = 0;
    virtual IDocumentItem* item(std::string_view name, std::uint32_t index) = 0;
    // A new child before `index`, or appended when `index` is not below the
    // group's size; null when the schema has no such child or the group
    // already holds maxOccurs items.
    virtual IDocumentItem* insertItem(std::string_view name, std::uint32_t index) = 0;
    // False when there is no item at that place. minOccurs is not tested.
    virtual bool removeItem(std::string_view name, std::uint32_t index) = 0;
};

class IDocumentComplexOneOfItem : public virtual IDocumentComplexItem {
public:
    virtual const IDocumentItem* selectedItem() const = 0;
    virtual IDocumentItem* selectedItem() = 0;
    // Chooses the option of that name (a fresh one unless it is already the
    // choice); null, keeping the choice, for a name that is no option.
    virtual IDocumentItem* selectItem(std::string_view name) = 0;
};

class IDocumentBooleanItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<bool> value() const = 0;
    virtual void setValue(bool value) = 0;
};

class IDocumentIntegerItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<std::int64_t> value() const = 0;
    virtual void setValue(std::int64_t value) = 0;
};

class IDocumentFloatItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<double> value() const = 0;
    virtual void setValue(double value) = 0;
};

class IDocumentStringItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<std::string> value() const = 0;
    virtual void setValue(std::string value) = 0;
};

class IDocumentBinaryItem : public virtual IDocumentSimpleItem {
public:
    // A file item fetches its content here (from a local file or the file
    // storage), which may block and may fail with "workflow" error 29.
    virtual std::optional<std::vector<char>> value() const = 0;
    // File items take a stored file's identifier; a plain binary item
    // throws std::runtime_error.
    virtual void setValue(const boost::uuids::uuid& fileId) = 0;
    virtual void setValue(std::vector<char> value) = 0;
};

class IDocumentDateItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<boost::gregorian::date> value() const = 0;
    virtual void setValue(boost::gregorian::date value) = 0;
};

class IDocumentDateTimeItem : public virtual IDocumentSimpleItem {
public:
    virtual std::optional<boost::posix_time::ptime> value() const = 0;
    virtual void setValue(boost::posix_time::ptime value) = 0;
};

// A local file that a file item was given and that cannot be used.
struct LocalFileErrorInfo {
    std::filesystem::path path;  // as written
    std::error_code error;
};

using ValidationDetails = std::optional<std::variant<LocalFileErrorInfo>>;

// Called once per fault: the item (null for a fault of a whole group), the
// schema item concerned (never null), the "workflow" error code (12 to 16)
// and the local-file details of a file item whose local file is unusable.
using ValidationCallback =
    std::function<void(const IDocumentItem* item, const IDocumentSchemaItem* schemaItem,
                       const std::error_code& error, const ValidationDetails& details)>;

class IDocument {
public:
    virtual ~IDocument() = default;
    virtual std::shared_ptr<const IDocumentSchema> schema() const = 0;
    virtual const IDocumentComplexAllItem* root() const = 0;
    virtual IDocumentComplexAllItem* root() = 0;
    // Reports every fault and returns true when there was none; never throws
    // for a fault.
    virtual bool validate(const ValidationCallback& callback) const = 0;
    // Takes over what was changed (marked modified) in `other`.
    virtual void merge(const IDocument& other) = 0;
    // Makes this document's content that of `other`. A failure leaves this
    // document as it was.
    virtual void copyFrom(const IDocument& other) = 0;
    // copyFrom, and every file gets a copy of its own in the file storage.
    virtual void copyWithReloadFiles(const IDocument& other) = 0;
};

}  // namespace nuvex::orvo::document
