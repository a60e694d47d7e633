// The seven leaf kinds of the document tree, as one template over the value
// type; the file-backed binary leaf (file_items.cpp) derives from the binary
// one.
#pragma once

#include "document_items.h"

#include "utils/errors/workflow.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace nuvex::orvo::workflow {

// Declared but not defined, so a leaf over a type without a row below does not compile.
template <class T>
struct LeafKind;

// Each use ties a value type to its item interface, its schema interface and the accessors that
// lead to them. of() doubles as a type test: LeafKind<double>::of on an integer leaf calls
// asFloatItem(), which gives null there.
#define ORVO_DOCUMENT_LEAF_KIND(T, Interface, accessor, SchemaInterface, schemaAccessor)  \
    template <>                                                                           \
    struct LeafKind<T> {                                                                  \
        using ItemInterface = document::Interface;                                        \
        using SchemaLeaf = document::SchemaInterface;                                     \
        static const ItemInterface* of(const document::IDocumentSimpleItem& item) {       \
            return item.accessor();                                                       \
        }                                                                                 \
        static const SchemaLeaf* schemaOf(const document::IDocumentSchemaSimpleItem& s) { \
            return s.schemaAccessor();                                                    \
        }                                                                                 \
    };

// The preprocessor splits arguments at commas outside parentheses, so a type such as
// std::pair<int, int> would need an alias first.
ORVO_DOCUMENT_LEAF_KIND(bool, IDocumentBooleanItem, asBooleanItem, IDocumentSchemaBooleanItem, asBooleanItem)
ORVO_DOCUMENT_LEAF_KIND(std::int64_t, IDocumentIntegerItem, asIntegerItem, IDocumentSchemaIntegerItem,
                        asIntegerItem)
ORVO_DOCUMENT_LEAF_KIND(double, IDocumentFloatItem, asFloatItem, IDocumentSchemaFloatItem, asFloatItem)
ORVO_DOCUMENT_LEAF_KIND(std::string, IDocumentStringItem, asStringItem, IDocumentSchemaStringItem,
                        asStringItem)
ORVO_DOCUMENT_LEAF_KIND(std::vector<char>, IDocumentBinaryItem, asBinaryItem, IDocumentSchemaBinaryItem,
                        asBinaryItem)
ORVO_DOCUMENT_LEAF_KIND(boost::gregorian::date, IDocumentDateItem, asDateItem, IDocumentSchemaDateItem,
                        asDateItem)
ORVO_DOCUMENT_LEAF_KIND(boost::posix_time::ptime, IDocumentDateTimeItem, asDateTimeItem,
                        IDocumentSchemaDateTimeItem, asDateTimeItem)
#undef ORVO_DOCUMENT_LEAF_KIND

// Value type T's JSON and XML forms (value_items.cpp).
template <class T>
struct LeafForms {
    // False when the JSON value is of a type the leaf does not accept.
    static bool fromJson(const rapidjson::Value& value, T& out);
    // The document lends its allocator to text forms, so the result must not outlive it; flags and
    // numbers ignore it.
    static rapidjson::Value toJson(const T& value, rapidjson::Document& document);
    static T fromXmlText(const std::string& text);
    static std::string toXmlText(const T& value);
};

// A leaf that holds at most one value of type T; an empty value_ means no value. Setting, loading,
// merging or copying a value ends with markModified(), while the default taken by the constructor
// does not, so a fresh document counts as unmodified.
template <class T>
class DocumentLeafItem : public DocumentSimpleItem, public virtual LeafKind<T>::ItemInterface {
public:
    using Interface = typename LeafKind<T>::ItemInterface;

    // Takes over the schema's default, if there is one. A schema item of another kind leaves the
    // leaf empty instead of failing.
    DocumentLeafItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent)
        : DocumentSimpleItem(schemaItem, parent) {
        if (const auto* simple = schemaItem->asSimpleItem()) {
            if (const auto* rules = LeafKind<T>::schemaOf(*simple)) {
                value_ = rules->defaultValue();
            }
        }
    }

    // Of these seven accessors, the one for T returns this leaf and the other six return null, so
    // callers can use them to ask for the kind.
    const document::IDocumentBooleanItem* asBooleanItem() const override { return self<bool>(); }
    const document::IDocumentIntegerItem* asIntegerItem() const override { return self<std::int64_t>(); }
    const document::IDocumentFloatItem* asFloatItem() const override { return self<double>(); }
    const document::IDocumentStringItem* asStringItem() const override { return self<std::string>(); }
    const document::IDocumentBinaryItem* asBinaryItem() const override { return self<std::vector<char>>(); }
    const document::IDocumentDateItem* asDateItem() const override { return self<boost::gregorian::date>(); }
    const document::IDocumentDateTimeItem* asDateTimeItem() const override {
        return self<boost::posix_time::ptime>();
    }
    document::IDocumentBooleanItem* asBooleanItem() override { return mutableSelf<bool>(); }
    document::IDocumentIntegerItem* asIntegerItem() override { return mutableSelf<std::int64_t>(); }
    document::IDocumentFloatItem* asFloatItem() override { return mutableSelf<double>(); }
    document::IDocumentStringItem* asStringItem() override { return mutableSelf<std::string>(); }
    document::IDocumentBinaryItem* asBinaryItem() override { return mutableSelf<std::vector<char>>(); }
    document::IDocumentDateItem* asDateItem() override { return mutableSelf<boost::gregorian::date>(); }
    document::IDocumentDateTimeItem* asDateTimeItem() override {
        return mutableSelf<boost::posix_time::ptime>();
    }

    // Returns a copy, so a later setValue() does not alter what the caller holds; for large
    // binaries that copy has a cost.
    std::optional<T> value() const override { return value_; }
    // Marks the leaf modified even if the new value equals the old one. Schema rules are not
    // applied here: a value outside an enum is stored and reported later by validate().
    void setValue(T value) override {
        value_ = std::move(value);
        markModified();
    }

    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>*) override {
        // An unset leaf is written as JSON null, which load() turns back into an unset leaf.
        if (!value_) {
            return rapidjson::Value();
        }
        // Decided at compile time, since most other value types could not be passed as a double.
        if constexpr (std::is_same_v<T, double>) {
            checkJsonForm(*value_);
        }
        return LeafForms<T>::toJson(*value_, document);
    }

    void saveXml(xml::Document& document, xml::Element& parent) const override;

    void load(const rapidjson::Value& value, const LoadOptions&) override {
        // JSON null clears the leaf, default included, whereas empty XML text leaves a number,
        // flag or date as it was.
        if (value.IsNull()) {
            value_.reset();
        } else {
            // Converting into a local first keeps the old value when the JSON type is wrong or the
            // converter throws, for instance on an impossible date.
            T converted{};
            if (!LeafForms<T>::fromJson(value, converted)) {
                throwInvalidJsonValue();
            }
            value_ = std::move(converted);
        }
        markModified();
    }

    void loadXml(const xml::Element& element) override;

    // Reports at most one fault. A leaf that exists needs a value even if its schema item is
    // optional, because min_occurs decides only whether the leaf must exist.
    bool validate(const document::ValidationCallback& callback) const override {
        const auto held = this->value();
        if (!held) {
            callback(this, schemaItem(), make_error_code(Error::NoValue), std::nullopt);
            return false;
        }
        // Flags and binaries are not checked against isValid(), so any value they hold passes. For
        // the other types the schema item must be a simple one.
        if constexpr (!std::is_same_v<T, bool> && !std::is_same_v<T, std::vector<char>>) {
            const auto* rules = LeafKind<T>::schemaOf(*schemaItem()->asSimpleItem());
            if (rules != nullptr && !rules->isValid(*held)) {
                callback(this, schemaItem(), make_error_code(Error::InvalidValue), std::nullopt);
                return false;
            }
        }
        return true;
    }

    // Lenient, unlike copyFrom(): a source of another kind is ignored, and a source without a
    // value leaves this leaf and its flag alone.
    void merge(const document::IDocumentItem& other) override {
        const auto* simple = other.asSimpleItem();
        const auto* same = simple != nullptr ? LeafKind<T>::of(*simple) : nullptr;
        if (same == nullptr) {
            return;
        }
        if (auto held = same->value()) {
            // held is the copy that value() returned, so moving from it leaves the source intact.
            value_ = std::move(*held);
            markModified();
        }
    }

    // Strict: a source of another kind throws before anything changes, and an unset source clears
    // this leaf.
    void copyFrom(const document::IDocumentItem& other) override {
        const auto* simple = other.asSimpleItem();
        const auto* same = simple != nullptr ? LeafKind<T>::of(*simple) : nullptr;
        if (same == nullptr) {
            throwInvalidCopy();
        }
        value_ = same->value();
        markModified();
    }

    // The leaf has no file to reload, so this is an ordinary copy; the call is virtual and reaches
    // a derived class's own copyFrom().
    void copyWithReloadFiles(const document::IDocumentItem& other) override { copyFrom(other); }

protected:
    // Being noreturn tells the compiler that copyFrom() does not go on to use a null source.
    [[noreturn]] static void throwInvalidCopy();
    void checkJsonForm(double value) const;

    // Mutable: a file item caches the content it fetches.
    mutable std::optional<T> value_;

private:
    // The branch has to be if constexpr: for another U, "return this" would not convert to the
    // requested interface and would not compile.
    template <class U>
    const typename LeafKind<U>::ItemInterface* self() const {
        if constexpr (std::is_same_v<T, U>) {
            return this;
        } else {
            return nullptr;
        }
    }
    template <class U>
    typename LeafKind<U>::ItemInterface* mutableSelf() {
        if constexpr (std::is_same_v<T, U>) {
            return this;
        } else {
            return nullptr;
        }
    }
};

// The plain binary leaf: setValue with a file identifier is refused.
class DocumentBinaryItem : public DocumentLeafItem<std::vector<char>> {
public:
    using DocumentLeafItem::DocumentLeafItem;
    using DocumentLeafItem::setValue;
    // Declaring this overload alone would hide the one that takes bytes; the using line above
    // keeps both callable.
    void setValue(const boost::uuids::uuid& fileId) override;
};

using DocumentBooleanItem = DocumentLeafItem<bool>;
using DocumentIntegerItem = DocumentLeafItem<std::int64_t>;
using DocumentFloatItem = DocumentLeafItem<double>;
using DocumentStringItem = DocumentLeafItem<std::string>;
using DocumentDateItem = DocumentLeafItem<boost::gregorian::date>;
using DocumentDateTimeItem = DocumentLeafItem<boost::posix_time::ptime>;

// Stops including files from instantiating these classes themselves. Each line needs its partner
// in value_items.cpp, where the remaining members are defined, or users of the class fail to link.
extern template class DocumentLeafItem<bool>;
extern template class DocumentLeafItem<std::int64_t>;
extern template class DocumentLeafItem<double>;
extern template class DocumentLeafItem<std::string>;
extern template class DocumentLeafItem<std::vector<char>>;
extern template class DocumentLeafItem<boost::gregorian::date>;
extern template class DocumentLeafItem<boost::posix_time::ptime>;

// file_items.cpp
std::shared_ptr<DocumentItem> createFileBinaryItem(const document::IDocumentSchemaItem* schemaItem,
                                                   DocumentItem* parent,
                                                   std::shared_ptr<IFileContentStorage> storage);

}  // namespace nuvex::orvo::workflow
