// The item classes of the document tree (document_data.h is their owner).
//
// Ownership: every compound owns its children through shared pointers; a
// child's parent pointer is non-owning and cleared when the child leaves the
// tree or its parent is destroyed, so a child that a handle keeps alive never
// reaches a dead parent. Schema items are non-owning pointers into the
// schema, which outlives the tree; the factory is owned by the DocumentData.
#pragma once

#include "workflow/document/document_data.h"
#include "workflow/document/item.h"

#include <boost/container/small_vector.hpp>
#include <rapidjson/document.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
class Element;
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::workflow {

struct LoadOptions {
    JsonOrigin origin = JsonOrigin::Peer;
    // For JsonOrigin::User: how "localPath:" files are opened; null or
    // empty: with the process's own rights.
    const LocalFileOpener* opener = nullptr;
};

class DocumentItem : public virtual document::IDocumentItem,
                     public std::enable_shared_from_this<DocumentItem> {
public:
    DocumentItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent)
        : schemaItem_(schemaItem), parent_(parent) {}

    const document::IDocumentSchemaItem* schemaItem() const override { return schemaItem_; }
    std::string path() const override;
    bool isModified() const override { return modified_; }

    virtual rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) = 0;
    virtual void saveXml(xml::Document& document, xml::Element& parent) const = 0;
    virtual void load(const rapidjson::Value& value, const LoadOptions& options) = 0;
    virtual void loadXml(const xml::Element& element) = 0;
    virtual bool validate(const document::ValidationCallback& callback) const = 0;
    virtual void merge(const document::IDocumentItem& other) = 0;
    virtual void copyFrom(const document::IDocumentItem& other) = 0;
    virtual void copyWithReloadFiles(const document::IDocumentItem& other) = 0;

    // Marks this item and its ancestors. Every mark reaches the root, so a
    // marked item's ancestors are marked and the walk may stop there.
    void markModified() {
        for (DocumentItem* item = this; item != nullptr && !item->modified_; item = item->parent_) {
            item->modified_ = true;
        }
    }
    void detach() { parent_ = nullptr; }
    // The top of the tree this item is in (the item itself when detached).
    const DocumentItem& top() const {
        const DocumentItem* item = this;
        while (item->parent_ != nullptr) {
            item = item->parent_;
        }
        return *item;
    }

protected:
    // "workflow" 19 with this item's path, from "load".
    [[noreturn]] void throwInvalidJsonValue() const;

private:
    const document::IDocumentSchemaItem* schemaItem_;
    DocumentItem* parent_;
    bool modified_ = false;
};

class DocumentItemFactory {
public:
    explicit DocumentItemFactory(std::shared_ptr<IFileContentStorage> storage)
        : storage_(std::move(storage)) {}
    virtual ~DocumentItemFactory() = default;
    // Empty for a schema item of no known kind.
    virtual std::shared_ptr<DocumentItem> create(const document::IDocumentSchemaItem* schemaItem,
                                                 DocumentItem* parent) const;

private:
    std::shared_ptr<IFileContentStorage> storage_;
};

class DocumentSimpleItem : public DocumentItem, public virtual document::IDocumentSimpleItem {
public:
    using DocumentItem::DocumentItem;

    const document::IDocumentSimpleItem* asSimpleItem() const override { return this; }
    document::IDocumentSimpleItem* asSimpleItem() override { return this; }
    const document::IDocumentComplexItem* asComplexItem() const override { return nullptr; }
    document::IDocumentComplexItem* asComplexItem() override { return nullptr; }
};

class DocumentComplexItem : public DocumentItem, public virtual document::IDocumentComplexItem {
public:
    DocumentComplexItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent,
                        const DocumentItemFactory* factory)
        : DocumentItem(schemaItem, parent), factory_(factory) {}

    const document::IDocumentSimpleItem* asSimpleItem() const override { return nullptr; }
    document::IDocumentSimpleItem* asSimpleItem() override { return nullptr; }
    const document::IDocumentComplexItem* asComplexItem() const override { return this; }
    document::IDocumentComplexItem* asComplexItem() override { return this; }
    const document::IDocumentComplexAllItem* asComplexAllItem() const override { return nullptr; }
    document::IDocumentComplexAllItem* asComplexAllItem() override { return nullptr; }
    const document::IDocumentComplexOneOfItem* asComplexOneOfItem() const override { return nullptr; }
    document::IDocumentComplexOneOfItem* asComplexOneOfItem() override { return nullptr; }

protected:
    const document::IDocumentSchemaComplexItem* schemaCompound() const {
        return schemaItem()->asComplexItem();
    }
    std::shared_ptr<DocumentItem> createChild(const document::IDocumentSchemaItem* schemaChild) {
        return factory_->create(schemaChild, this);
    }
    const DocumentItemFactory* factory_;
};

class DocumentComplexAllItem : public DocumentComplexItem, public virtual document::IDocumentComplexAllItem {
public:
    // The items of one schema child; its name is the child's name.
    struct ItemsGroup {
        const document::IDocumentSchemaItem* schemaChild = nullptr;
        // Most groups hold one item: that one needs no allocation of its own.
        boost::container::small_vector<std::shared_ptr<DocumentItem>, 1> items;
        const std::string& name() const { return schemaChild->name(); }
    };

    // Builds a group for every schema child with minOccurs items each.
    DocumentComplexAllItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent,
                           const DocumentItemFactory* factory);
    ~DocumentComplexAllItem() override;

    const document::IDocumentComplexAllItem* asComplexAllItem() const override { return this; }
    document::IDocumentComplexAllItem* asComplexAllItem() override { return this; }

    std::uint32_t itemsCount(std::string_view name) const override;
    const document::IDocumentItem* item(std::string_view name, std::uint32_t index) const override;
    document::IDocumentItem* item(std::string_view name, std::uint32_t index) override;
    document::IDocumentItem* insertItem(std::string_view name, std::uint32_t index) override;
    bool removeItem(std::string_view name, std::uint32_t index) override;

    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) override;
    void saveXml(xml::Document& document, xml::Element& parent) const override;
    void load(const rapidjson::Value& value, const LoadOptions& options) override;
    void loadXml(const xml::Element& element) override;
    bool validate(const document::ValidationCallback& callback) const override;
    void merge(const document::IDocumentItem& other) override;
    void copyFrom(const document::IDocumentItem& other) override;
    void copyWithReloadFiles(const document::IDocumentItem& other) override;

    void saveChildrenXml(xml::Document& document, xml::Element& element) const;
    // All groups go, with their items; no modified flag is set.
    void clearGroups();

protected:
    const ItemsGroup* findGroup(std::string_view name) const;
    ItemsGroup* findGroup(std::string_view name);
    // The group of a schema child, made (appended) when absent.
    ItemsGroup& group(const document::IDocumentSchemaItem* schemaChild);

private:
    template <class Copy>
    void copyGroups(const document::IDocumentItem& other, Copy copy);

    // In creation order. A compound has few children, so a scan finds a
    // group faster than a search tree would, and a new document allocates
    // no index.
    std::vector<ItemsGroup> groups_;
};

class DocumentFileItem final : public DocumentComplexAllItem {
public:
    using DocumentComplexAllItem::DocumentComplexAllItem;
    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) override;
};

class DocumentComplexOneOfItem final : public DocumentComplexItem,
                                       public virtual document::IDocumentComplexOneOfItem {
public:
    // The first option is the choice.
    DocumentComplexOneOfItem(const document::IDocumentSchemaItem* schemaItem, DocumentItem* parent,
                             const DocumentItemFactory* factory);
    ~DocumentComplexOneOfItem() override;

    const document::IDocumentComplexOneOfItem* asComplexOneOfItem() const override { return this; }
    document::IDocumentComplexOneOfItem* asComplexOneOfItem() override { return this; }
    const document::IDocumentItem* selectedItem() const override { return choice_.get(); }
    document::IDocumentItem* selectedItem() override { return choice_.get(); }
    document::IDocumentItem* selectItem(std::string_view name) override;

    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) override;
    void saveXml(xml::Document& document, xml::Element& parent) const override;
    void load(const rapidjson::Value& value, const LoadOptions& options) override;
    void loadXml(const xml::Element& element) override;
    bool validate(const document::ValidationCallback& callback) const override;
    void merge(const document::IDocumentItem& other) override;
    void copyFrom(const document::IDocumentItem& other) override;
    void copyWithReloadFiles(const document::IDocumentItem& other) override;

private:
    void replaceChoice(std::shared_ptr<DocumentItem> choice);
    template <class Copy>
    void copyChoice(const document::IDocumentItem& other, Copy copy);

    std::shared_ptr<DocumentItem> choice_;
};

// The leaves; value_items.cpp and file_items.cpp.
std::shared_ptr<DocumentItem> createLeaf(const document::IDocumentSchemaItem* schemaItem,
                                         DocumentItem* parent,
                                         const std::shared_ptr<IFileContentStorage>& storage);

inline DocumentItem& asDocumentItem(document::IDocumentItem& item) {
    return dynamic_cast<DocumentItem&>(item);
}
inline const DocumentItem& asDocumentItem(const document::IDocumentItem& item) {
    return dynamic_cast<const DocumentItem&>(item);
}

}  // namespace nuvex::orvo::workflow
