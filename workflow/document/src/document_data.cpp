/*
 * Keeps a document's values as a tree of items that mirrors a schema, and moves them between JSON,
 * XML and other documents. A factory picks the item class for a schema node: leaf, file, "all"
 * compound with one group of items per schema child, or "one of" compound with a single choice.
 * Loading, saving, validating, merging and copying start at the root and recurse through the
 * compounds. Children can point up to their parent, so code that drops a child detaches it first.
 * Handles hold weak references and check on use that the item still hangs in the tree it came
 * from.
 */
#include "workflow/document/document_data.h"

#include "document_items.h"
#include "value_items.h"

#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <boost/uuid/string_generator.hpp>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <xercesc/dom/DOMException.hpp>

#include <map>

namespace nuvex::orvo::workflow {

namespace {

const std::string& schemaName(const document::IDocumentItem& item) {
    return item.schemaItem()->name();
}

// DOM exceptions derive from nothing standard: on the way out of the XML
// form they become xml error 2 with the DOM's message, as in the XML actions.
template <class F>
void domGuardedXml(F&& body) {
    try {
        body();
    } catch (const xercesc::DOMException& e) {
        ORVO_THROW(Exception(xml::Error::PrintFailed) << SpecificErrorMessage(xml::toUtf8(e.getMessage())));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// DocumentItem

std::string DocumentItem::path() const {
    // Built from the root down, recursively. An ancestor with an empty path adds neither text nor
    // dot, so under a nameless root the item "b" inside "a" gives "a.b". Positions are not part of
    // the path: two siblings of one name share it.
    const std::string& name = schemaItem_->name();
    if (parent_ == nullptr) {
        return name;
    }
    std::string result = parent_->path();
    if (result.empty()) {
        return name;
    }
    result += '.';
    result += name;
    return result;
}

void DocumentItem::throwInvalidJsonValue() const {
    ORVO_THROW(Exception(make_error_code(Error::InvalidJsonValue)) << TagErrorDocumentDataPath(path()));
}

// Returns null for a node that is neither simple nor complex, or whose kind has no class here, so
// callers must check the result. Compounds receive this factory as a raw pointer and use it later
// to create children, so the factory has to outlive them.
std::shared_ptr<DocumentItem> DocumentItemFactory::create(const document::IDocumentSchemaItem* schemaItem,
                                                          DocumentItem* parent) const {
    if (schemaItem->asSimpleItem() != nullptr) {
        return createLeaf(schemaItem, parent, storage_);
    }
    const auto* compound = schemaItem->asComplexItem();
    if (compound == nullptr) {
        return nullptr;
    }
    // Tested before the kind, so a compound of this type becomes a file item whatever its kind
    // says.
    if (schemaItem->type() == "file") {
        return std::make_shared<DocumentFileItem>(schemaItem, parent, this);
    }
    switch (compound->complexKind()) {
        case document::ComplexItemKind::All:
            return std::make_shared<DocumentComplexAllItem>(schemaItem, parent, this);
        case document::ComplexItemKind::OneOf:
            return std::make_shared<DocumentComplexOneOfItem>(schemaItem, parent, this);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// "all" compounds

DocumentComplexAllItem::DocumentComplexAllItem(const document::IDocumentSchemaItem* schemaItem,
                                               DocumentItem* parent, const DocumentItemFactory* factory)
    : DocumentComplexItem(schemaItem, parent, factory) {
    // A group is made for each schema child, even one with minOccurs 0, so the groups start in
    // schema order, which the savers then follow. Required children exist from the start:
    // minOccurs 2 gives two items. Creating a compound child runs its own constructor, which fills
    // the next level in the same way.
    const auto children = schemaCompound()->items();
    groups_.reserve(children.size());
    for (const auto* schemaChild : children) {
        auto& items = group(schemaChild).items;
        for (std::uint32_t i = 0; i < schemaChild->minOccurs(); ++i) {
            if (auto child = createChild(schemaChild)) {
                items.push_back(std::move(child));
            }
        }
    }
}

DocumentComplexAllItem::~DocumentComplexAllItem() {
    clearGroups();
}

// Null means that no group exists, which after clearGroups() is also the case for names the schema
// knows.
const DocumentComplexAllItem::ItemsGroup* DocumentComplexAllItem::findGroup(std::string_view name) const {
    for (const auto& g : groups_) {
        if (g.name() == name) {
            return &g;
        }
    }
    return nullptr;
}

DocumentComplexAllItem::ItemsGroup* DocumentComplexAllItem::findGroup(std::string_view name) {
    return const_cast<ItemsGroup*>(static_cast<const DocumentComplexAllItem*>(this)->findGroup(name));
}

// Looks the group up by the identity of the schema node and appends an empty one if there is none,
// as after clearGroups(). Groups added that way stand in order of first use. An append may move
// the others, so a returned reference holds only until the next group is added.
DocumentComplexAllItem::ItemsGroup& DocumentComplexAllItem::group(
    const document::IDocumentSchemaItem* schemaChild) {
    for (auto& g : groups_) {
        if (g.schemaChild == schemaChild) {
            return g;
        }
    }
    groups_.push_back(ItemsGroup{schemaChild, {}});
    return groups_.back();
}

void DocumentComplexAllItem::clearGroups() {
    // Children that a handle keeps alive must not reach this item any more.
    for (auto& g : groups_) {
        for (auto& item : g.items) {
            item->detach();
        }
    }
    groups_.clear();
}

std::uint32_t DocumentComplexAllItem::itemsCount(std::string_view name) const {
    const auto* g = findGroup(name);
    return g == nullptr ? 0 : static_cast<std::uint32_t>(g->items.size());
}

const document::IDocumentItem* DocumentComplexAllItem::item(std::string_view name,
                                                            std::uint32_t index) const {
    const auto* g = findGroup(name);
    return g == nullptr || index >= g->items.size() ? nullptr : g->items[index].get();
}

document::IDocumentItem* DocumentComplexAllItem::item(std::string_view name, std::uint32_t index) {
    auto* g = findGroup(name);
    return g == nullptr || index >= g->items.size() ? nullptr : g->items[index].get();
}

// Returns null, with nothing changed, when the schema has no such child, when maxOccurs is reached
// or when the factory makes nothing. An index past the end appends: with two items, index 5 puts
// the new one at position 2.
document::IDocumentItem* DocumentComplexAllItem::insertItem(std::string_view name, std::uint32_t index) {
    const auto* schemaChild = schemaCompound()->item(name);
    if (schemaChild == nullptr) {
        return nullptr;
    }
    auto& items = group(schemaChild).items;
    if (items.size() >= schemaChild->maxOccurs()) {
        return nullptr;
    }
    auto child = createChild(schemaChild);
    if (!child) {
        return nullptr;
    }
    // Taken before the move empties the pointer. It stays valid when the vector shifts, since the
    // vector holds shared pointers and not the items themselves.
    auto* raw = child.get();
    if (index < items.size()) {
        items.insert(items.begin() + index, std::move(child));
    } else {
        items.push_back(std::move(child));
    }
    markModified();
    return raw;
}

// minOccurs is not enforced here: going below it is allowed and shows up as MinOccursViolated in
// validate().
bool DocumentComplexAllItem::removeItem(std::string_view name, std::uint32_t index) {
    auto* g = findGroup(name);
    if (g == nullptr || index >= g->items.size()) {
        return false;
    }
    // A handle's user may still share this item, so its link upwards is cut before the group lets
    // go of it.
    g->items[index]->detach();
    g->items.erase(g->items.begin() + index);
    markModified();
    return true;
}

// The shape follows the schema and not the number of items: with maxOccurs 1 a member is the bare
// value, with maxOccurs 3 it is an array even for a single item. Empty groups are left out.
rapidjson::Value DocumentComplexAllItem::save(rapidjson::Document& document,
                                              std::vector<DocumentFileInfo>* files) {
    auto& allocator = document.GetAllocator();
    rapidjson::Value object(rapidjson::kObjectType);
    for (auto& g : groups_) {
        if (g.items.empty()) {
            continue;
        }
        // StringRef does not copy, and the value copies made below keep the reference for such
        // strings. The text behind the name therefore has to outlive the JSON built here.
        rapidjson::Value name(
            rapidjson::StringRef(g.name().data(), static_cast<rapidjson::SizeType>(g.name().size())));
        if (g.schemaChild->maxOccurs() <= 1) {
            for (auto& item : g.items) {
                object.AddMember(rapidjson::Value(name, allocator), item->save(document, files), allocator);
            }
        } else {
            rapidjson::Value array(rapidjson::kArrayType);
            array.Reserve(static_cast<rapidjson::SizeType>(g.items.size()), allocator);
            for (auto& item : g.items) {
                array.PushBack(item->save(document, files), allocator);
            }
            object.AddMember(rapidjson::Value(name, allocator), array, allocator);
        }
    }
    return object;
}

// Writes the children straight into the given element without one for this item. DocumentData uses
// it for the root, while saveXml() wraps the same output in an element of its own.
void DocumentComplexAllItem::saveChildrenXml(xml::Document& document, xml::Element& element) const {
    for (const auto& g : groups_) {
        for (const auto& item : g.items) {
            item->saveXml(document, element);
        }
    }
}

void DocumentComplexAllItem::saveXml(xml::Document& document, xml::Element& parent) const {
    auto element = document.createElement(schemaItem()->name());
    saveChildrenXml(document, element);
    parent.appendChild(element);
}

// Loads into the existing tree instead of replacing it. Items whose names are missing from the
// JSON stay as they are, and with three items and an array of two the third is kept. An unknown
// name throws, whereas loadXml() skips it. If something throws midway, what was loaded before
// stays loaded.
void DocumentComplexAllItem::load(const rapidjson::Value& value, const LoadOptions& options) {
    if (!value.IsObject()) {
        throwInvalidJsonValue();
    }
    // Members mostly come in the order of the groups: the next group is
    // tried before the schema is searched.
    std::size_t next = 0;
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        const std::string_view name(member->name.GetString(), member->name.GetStringLength());
        const document::IDocumentSchemaItem* schemaChild = nullptr;
        if (next < groups_.size() && groups_[next].name() == name) {
            schemaChild = groups_[next].schemaChild;
        } else {
            schemaChild = schemaCompound()->item(name);
            if (schemaChild == nullptr) {
                ORVO_THROW(Exception(make_error_code(Error::InvalidValue))
                           << TagErrorJsonField(std::string(name)));
            }
        }
        // This may append to the groups, so the position for the next guess is worked out
        // afterwards from the address of the group: a hit at position 2 makes 3 the next
        // candidate.
        auto& found = group(schemaChild);
        next = static_cast<std::size_t>(&found - groups_.data()) + 1;
        auto& items = found.items;
        // Existing items are loaded in place and missing ones are appended. maxOccurs is not
        // checked here, so surplus elements are taken in and left for validate() to report.
        auto loadAt = [&](std::size_t index, const rapidjson::Value& element) {
            if (index < items.size()) {
                items[index]->load(element, options);
                return;
            }
            auto child = createChild(schemaChild);
            if (!child) {
                return;
            }
            // Loaded before it joins the group, so a child whose load throws is never added.
            child->load(element, options);
            items.push_back(std::move(child));
        };
        if (member->value.IsArray()) {
            const auto& array = member->value;
            if (array.Size() > items.size()) {
                items.reserve(array.Size());
            }
            for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
                loadAt(i, array[i]);
            }
        } else {
            // A value that is not an array counts as the first item, so "a": 1 and "a": [1] load
            // the same way.
            loadAt(0, member->value);
        }
    }
}

// Elements are gathered by tag first because siblings of one tag may be interleaved: the tags a,
// b, a give two elements for a and one for b, and the order within a tag is kept. Items beyond the
// elements given stay untouched.
void DocumentComplexAllItem::loadXml(const xml::Element& element) {
    std::map<std::string, std::vector<xml::Element>> byTag;
    for (auto& child : element.children()) {
        byTag[child.tagName()].push_back(std::move(child));
    }
    for (const auto& [tag, elements] : byTag) {
        const auto* schemaChild = schemaCompound()->item(tag);
        if (schemaChild == nullptr) {
            // Tags unknown to the schema are ignored.
            continue;
        }
        auto& items = group(schemaChild).items;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i < items.size()) {
                items[i]->loadXml(elements[i]);
                continue;
            }
            auto child = createChild(schemaChild);
            if (!child) {
                continue;
            }
            child->loadXml(elements[i]);
            items.push_back(std::move(child));
        }
    }
}

// Does not stop at the first fault, so the callback hears about all of them in one pass. A wrong
// count belongs to a group and not to one item, hence the null item with the schema child beside
// it; callbacks must cope with that.
bool DocumentComplexAllItem::validate(const document::ValidationCallback& callback) const {
    bool valid = true;
    for (const auto& g : groups_) {
        const auto count = g.items.size();
        if (count < g.schemaChild->minOccurs()) {
            callback(nullptr, g.schemaChild, make_error_code(Error::MinOccursViolated), std::nullopt);
            valid = false;
        }
        if (count > g.schemaChild->maxOccurs()) {
            callback(nullptr, g.schemaChild, make_error_code(Error::MaxOccursViolated), std::nullopt);
            valid = false;
        }
        for (const auto& item : g.items) {
            if (!item->validate(callback)) {
                valid = false;
            }
        }
    }
    return valid;
}

// Items are matched by name and position. Missing ones are created even if the source item is
// unmodified, but only modified source items pass on their content. With one item here and three
// in the source, positions 1 and 2 are added; surplus items here are kept, unlike in copyGroups().
void DocumentComplexAllItem::merge(const document::IDocumentItem& other) {
    const auto* complex = other.asComplexItem();
    const auto* source = complex != nullptr ? complex->asComplexAllItem() : nullptr;
    if (source == nullptr) {
        return;
    }
    for (const auto* schemaChild : schemaCompound()->items()) {
        const auto& name = schemaChild->name();
        const auto count = source->itemsCount(name);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto* target = item(name, i);
            if (target == nullptr) {
                target = insertItem(name, i);
                if (target == nullptr) {
                    // The group is full or the item could not be made: this source item is skipped
                    // and the rest goes on.
                    continue;
                }
            }
            const auto* from = source->item(name, i);
            if (from->isModified()) {
                asDocumentItem(*target).merge(*from);
            }
        }
    }
}

template <class Copy>
void DocumentComplexAllItem::copyGroups(const document::IDocumentItem& other, Copy copy) {
    const auto* complex = other.asComplexItem();
    const auto* source = complex != nullptr ? complex->asComplexAllItem() : nullptr;
    if (source == nullptr) {
        return;
    }
    // Walks this item's own schema and asks the source by name, so children known only to the
    // source are not copied. A name the source has no items for gives count 0 and empties the
    // group here.
    for (const auto* schemaChild : schemaCompound()->items()) {
        const auto& name = schemaChild->name();
        const auto count = source->itemsCount(name);
        // Cuts the group to the source's length before copying: with four items here and two in
        // the source, positions 2 and 3 are detached and erased.
        if (auto* g = findGroup(name); g != nullptr && g->items.size() > count) {
            for (auto it = g->items.begin() + count; it != g->items.end(); ++it) {
                (*it)->detach();
            }
            g->items.erase(g->items.begin() + count, g->items.end());
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            auto* target = item(name, i);
            if (target == nullptr) {
                target = insertItem(name, i);
                if (target == nullptr) {
                    continue;
                }
            }
            copy(asDocumentItem(*target), *source->item(name, i));
        }
    }
}

void DocumentComplexAllItem::copyFrom(const document::IDocumentItem& other) {
    copyGroups(other,
               [](DocumentItem& target, const document::IDocumentItem& from) { target.copyFrom(from); });
}

void DocumentComplexAllItem::copyWithReloadFiles(const document::IDocumentItem& other) {
    copyGroups(other, [](DocumentItem& target, const document::IDocumentItem& from) {
        target.copyWithReloadFiles(from);
    });
}

// Saves like an ordinary "all" compound and, if a list is given, also adds an entry for the file.
// Without an id, size and sha256 that all hold values, the JSON is still returned but the list
// gets no entry.
rapidjson::Value DocumentFileItem::save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) {
    auto object = DocumentComplexAllItem::save(document, files);
    if (files == nullptr) {
        return object;
    }
    const auto leaf = [this](std::string_view name) -> const document::IDocumentSimpleItem* {
        const auto* found = item(name, 0);
        return found != nullptr ? found->asSimpleItem() : nullptr;
    };
    const auto* id = leaf("id") ? leaf("id")->asStringItem() : nullptr;
    const auto* size = leaf("size") ? leaf("size")->asIntegerItem() : nullptr;
    const auto* sha256 = leaf("sha256") ? leaf("sha256")->asBinaryItem() : nullptr;
    if (id == nullptr || size == nullptr || sha256 == nullptr) {
        return object;
    }
    const auto idText = id->value();
    const auto sizeValue = size->value();
    auto digest = sha256->value();
    if (!idText || !sizeValue || !digest) {
        return object;
    }
    DocumentFileInfo info;
    // The generator throws on text that is not a UUID, which ends the whole save.
    info.id = boost::uuids::string_generator()(*idText);
    info.size = static_cast<std::uint64_t>(*sizeValue);
    info.sha256 = std::move(*digest);
    // The name is optional, unlike the three fields above: an entry is added without it.
    if (const auto* name = leaf("name") ? leaf("name")->asStringItem() : nullptr) {
        info.name = name->value();
    }
    files->push_back(std::move(info));
    return object;
}

// ---------------------------------------------------------------------------
// one-of compounds

DocumentComplexOneOfItem::DocumentComplexOneOfItem(const document::IDocumentSchemaItem* schemaItem,
                                                   DocumentItem* parent, const DocumentItemFactory* factory)
    : DocumentComplexItem(schemaItem, parent, factory) {
    // The first option is chosen by default, so a new item is without a choice only if there are
    // no options or the factory made nothing. Set directly and not through replaceChoice(), so
    // that building the item does not mark it as modified.
    const auto options = schemaCompound()->items();
    if (!options.empty()) {
        choice_ = createChild(options.front());
    }
}

DocumentComplexOneOfItem::~DocumentComplexOneOfItem() {
    if (choice_) {
        choice_->detach();
    }
}

// Common way for selecting and loading to change the choice: the old one is detached for the sake
// of those who still share it, and the item counts as modified.
void DocumentComplexOneOfItem::replaceChoice(std::shared_ptr<DocumentItem> choice) {
    if (choice_) {
        choice_->detach();
    }
    choice_ = std::move(choice);
    markModified();
}

// Selecting the current option returns the existing item with its data. Selecting another one
// discards the old choice and starts from a fresh item. On null the old choice is still in place.
document::IDocumentItem* DocumentComplexOneOfItem::selectItem(std::string_view name) {
    if (choice_ && schemaName(*choice_) == name) {
        return choice_.get();
    }
    const auto* option = schemaCompound()->item(name);
    if (option == nullptr) {
        return nullptr;
    }
    auto created = createChild(option);
    if (!created) {
        return nullptr;
    }
    replaceChoice(std::move(created));
    return choice_.get();
}

// Gives an object with one member named after the chosen option, or an empty object without a
// choice. Here the name is copied into the document's allocator.
rapidjson::Value DocumentComplexOneOfItem::save(rapidjson::Document& document,
                                                std::vector<DocumentFileInfo>* files) {
    rapidjson::Value object(rapidjson::kObjectType);
    if (choice_) {
        const auto& name = schemaName(*choice_);
        object.AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()),
                                          document.GetAllocator()),
                         choice_->save(document, files), document.GetAllocator());
    }
    return object;
}

void DocumentComplexOneOfItem::saveXml(xml::Document& document, xml::Element& parent) const {
    auto element = document.createElement(schemaItem()->name());
    if (choice_) {
        choice_->saveXml(document, element);
    }
    parent.appendChild(element);
}

// The first member that names an option wins and later ones are not looked at: with options b and
// c, the members x, b, c load b. If none matches, the current choice stays.
void DocumentComplexOneOfItem::load(const rapidjson::Value& value, const LoadOptions& options) {
    if (!value.IsObject()) {
        throwInvalidJsonValue();
    }
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        const auto* option = schemaCompound()->item(
            std::string_view(member->name.GetString(), member->name.GetStringLength()));
        if (option == nullptr) {
            continue;
        }
        // A fresh item is made even if this option is already selected, so nothing of the earlier
        // data remains under the loaded values.
        auto created = createChild(option);
        if (!created) {
            return;
        }
        // Loaded before it replaces the choice, so that a failure keeps the
        // old choice whole.
        created->load(member->value, options);
        replaceChoice(std::move(created));
        return;
    }
}

// Follows the same rules as load(): first known tag wins, unknown tags are skipped, and the new
// choice is put in place only once it has loaded.
void DocumentComplexOneOfItem::loadXml(const xml::Element& element) {
    for (const auto& child : element.children()) {
        const auto* option = schemaCompound()->item(child.tagName());
        if (option == nullptr) {
            continue;
        }
        auto created = createChild(option);
        if (!created) {
            return;
        }
        created->loadXml(child);
        replaceChoice(std::move(created));
        return;
    }
}

bool DocumentComplexOneOfItem::validate(const document::ValidationCallback& callback) const {
    if (!choice_) {
        // The compound itself is passed as the item, so this fault comes with a path, unlike the
        // count faults of "all" compounds.
        callback(this, schemaItem(), make_error_code(Error::OneOfViolated), std::nullopt);
        return false;
    }
    return choice_->validate(callback);
}

// Does nothing unless the other item is modified and has a choice. If its option differs from the
// one selected here, selectItem() switches over and the data of the old choice is lost; with the
// same option the two are merged in place.
void DocumentComplexOneOfItem::merge(const document::IDocumentItem& other) {
    const auto* complex = other.asComplexItem();
    const auto* source = complex != nullptr ? complex->asComplexOneOfItem() : nullptr;
    if (!other.isModified() || source == nullptr || source->selectedItem() == nullptr) {
        return;
    }
    const auto* from = source->selectedItem();
    if (auto* target = selectItem(schemaName(*from))) {
        asDocumentItem(*target).merge(*from);
    }
}

template <class Copy>
void DocumentComplexOneOfItem::copyChoice(const document::IDocumentItem& other, Copy copy) {
    const auto* complex = other.asComplexItem();
    const auto* source = complex != nullptr ? complex->asComplexOneOfItem() : nullptr;
    if (source == nullptr) {
        return;
    }
    // A source without a choice cannot be copied and throws, where merge() just returns. An option
    // that this schema does not know leaves the current choice alone.
    const auto* from = source->selectedItem();
    if (from == nullptr) {
        ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)));
    }
    auto* target = selectItem(schemaName(*from));
    if (target != nullptr) {
        copy(asDocumentItem(*target), *from);
    }
}

void DocumentComplexOneOfItem::copyFrom(const document::IDocumentItem& other) {
    copyChoice(other,
               [](DocumentItem& target, const document::IDocumentItem& from) { target.copyFrom(from); });
}

void DocumentComplexOneOfItem::copyWithReloadFiles(const document::IDocumentItem& other) {
    copyChoice(other, [](DocumentItem& target, const document::IDocumentItem& from) {
        target.copyWithReloadFiles(from);
    });
}

// ---------------------------------------------------------------------------
// DocumentData

DocumentData::DocumentData(std::shared_ptr<const document::IDocumentSchema> schema,
                           std::shared_ptr<IFileContentStorage> storage)
    : schema_(std::move(schema)),
      storage_(std::move(storage)),
      factory_(std::make_shared<DocumentItemFactory>(storage_)),
      root_(std::make_shared<DocumentComplexAllItem>(schema_->root(), nullptr, factory_.get())) {}

DocumentData::~DocumentData() {
    // The items refer to the factory and the schema: they go first.
    root_.reset();
}

std::shared_ptr<const document::IDocumentSchema> DocumentData::schema() const {
    return schema_;
}

const document::IDocumentComplexAllItem* DocumentData::root() const {
    return root_.get();
}

document::IDocumentComplexAllItem* DocumentData::root() {
    return root_.get();
}

bool DocumentData::validate(const document::ValidationCallback& callback) const {
    return root_->validate(callback);
}

// Works on the live tree: if it throws midway, the parts merged so far remain. The copy methods
// below go through a scratch tree instead.
void DocumentData::merge(const document::IDocument& other) {
    root_->merge(*other.root());
}

namespace {

// Copies into a fresh tree and swaps it in only when the whole copy
// succeeded, so that a failing copy leaves the document as it was.
template <class Copy>
void copyAtomically(std::shared_ptr<DocumentComplexAllItem>& root, const document::IDocumentSchema& schema,
                    const DocumentItemFactory* factory, Copy copy) {
    auto scratch = std::make_shared<DocumentComplexAllItem>(schema.root(), nullptr, factory);
    copy(*scratch);
    // Modified flags are never cleared.
    if (root->isModified()) {
        scratch->markModified();
    }
    // The old tree is now in the local variable and is released on return. Pointers obtained from
    // root() before the copy therefore no longer belong to the document.
    root.swap(scratch);
}

}  // namespace

void DocumentData::copyFrom(const document::IDocument& other) {
    const auto* source = other.root();
    copyAtomically(root_, *schema_, factory_.get(),
                   [source](DocumentComplexAllItem& target) { target.copyFrom(*source); });
}

void DocumentData::copyWithReloadFiles(const document::IDocument& other) {
    const auto* source = other.root();
    copyAtomically(root_, *schema_, factory_.get(),
                   [source](DocumentComplexAllItem& target) { target.copyWithReloadFiles(*source); });
}

namespace {

// Empty components are kept: "a..b" gives "a", "" and "b". An empty path would give one empty
// component, so the callers deal with it beforehand. The views point into the given path and must
// not outlive it.
std::vector<std::string_view> pathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (true) {
        const auto dot = path.find('.', start);
        components.push_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return components;
        }
        start = dot + 1;
    }
}

// One step of a look-up: the child of `current` named `component`.
template <class Item>
Item* step(Item* current, std::uint32_t index, std::string_view component) {
    auto* complex = current->asComplexItem();
    if (complex == nullptr) {
        return nullptr;
    }
    // The index counts only here; a one-of has at most one child and matches by name alone.
    if (auto* all = complex->asComplexAllItem()) {
        return all->item(component, index);
    }
    if (auto* oneOf = complex->asComplexOneOfItem()) {
        auto* choice = oneOf->selectedItem();
        return choice != nullptr && schemaName(*choice) == component ? choice : nullptr;
    }
    return nullptr;
}

}  // namespace

document::IDocumentItem* DocumentData::itemByPath(document::IDocumentItem* start, std::uint32_t index,
                                                  std::string_view path) {
    return const_cast<document::IDocumentItem*>(
        static_cast<const DocumentData*>(this)->itemByPath(start, index, path));
}

// The index applies to every "all" compound on the way: index 2 with "a.b" means the third b
// inside the third a. For different positions per level, go step by step and pass the item found
// as the start. A null start means the root.
const document::IDocumentItem* DocumentData::itemByPath(const document::IDocumentItem* start,
                                                        std::uint32_t index, std::string_view path) const {
    const document::IDocumentItem* current = start != nullptr ? start : root_.get();
    if (path.empty()) {
        return current;
    }
    for (const auto component : pathComponents(path)) {
        current = step(current, index, component);
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// Like itemByPath(), but missing items are inserted and one-of options selected on the way, which
// drops a different earlier choice. Steps made before a failing one remain: if "a" is created and
// "x" is unknown to it, "a.x" returns null and "a" stays.
document::IDocumentItem* DocumentData::createItemByPath(document::IDocumentItem* start, std::uint32_t index,
                                                        std::string_view path) {
    document::IDocumentItem* current = start != nullptr ? start : root_.get();
    if (path.empty()) {
        return current;
    }
    for (const auto component : pathComponents(path)) {
        auto* complex = current->asComplexItem();
        if (complex == nullptr) {
            return nullptr;
        }
        if (auto* all = complex->asComplexAllItem()) {
            // An index past the end appends, so the item may land at a lower position than asked
            // for. Asking again with the same index can then add another one, until maxOccurs is
            // reached.
            auto* next = all->item(component, index);
            current = next != nullptr ? next : all->insertItem(component, index);
        } else if (auto* oneOf = complex->asComplexOneOfItem()) {
            current = oneOf->selectItem(component);
        } else {
            current = nullptr;
        }
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// An empty path counts the start item itself: 1 if given, 0 if null. Otherwise all components but
// the last are followed at index 0, and the last one is counted in the item reached.
std::uint32_t DocumentData::itemsCountByPath(const document::IDocumentItem* start,
                                             std::string_view path) const {
    if (path.empty()) {
        return start != nullptr ? 1 : 0;
    }
    const document::IDocumentItem* current = start != nullptr ? start : root_.get();
    const auto components = pathComponents(path);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        current = step(current, 0, components[i]);
        if (current == nullptr) {
            return 0;
        }
    }
    const auto* complex = current->asComplexItem();
    if (complex == nullptr) {
        return 0;
    }
    if (const auto* all = complex->asComplexAllItem()) {
        return all->itemsCount(components.back());
    }
    if (const auto* oneOf = complex->asComplexOneOfItem()) {
        // At a one-of the last component is looked up inside the chosen child, without naming the
        // option: if o has chosen a compound with two x, "o.x" gives 2. A choice that is not an
        // "all" compound gives 0.
        const auto* choice = oneOf->selectedItem();
        const auto* choiceComplex = choice != nullptr ? choice->asComplexItem() : nullptr;
        const auto* choiceAll = choiceComplex != nullptr ? choiceComplex->asComplexAllItem() : nullptr;
        return choiceAll != nullptr ? choiceAll->itemsCount(components.back()) : 0;
    }
    return 0;
}

// Drops the groups along with their items, required ones included, and does not refill them. The
// root item itself stays, so pointers to it remain valid.
void DocumentData::clear() {
    root_->clearGroups();
}

void DocumentData::load(const rapidjson::Value& value, JsonOrigin origin, const LocalFileOpener& opener) {
    root_->load(value, LoadOptions{origin, &opener});
}

// Loads just this item and what lies below it. No file opener is passed on, unlike in load().
void DocumentData::loadItem(document::IDocumentItem& item, const rapidjson::Value& value, JsonOrigin origin) {
    asDocumentItem(item).load(value, LoadOptions{origin});
}

// The text is parsed completely before the tree is touched, so a syntax error changes nothing. An
// error found while loading the parsed values can leave the document partly loaded.
void DocumentData::loadJson(std::string_view text, JsonOrigin origin, const LocalFileOpener& opener) {
    const auto parsed = parseDocumentJson(text);
    load(parsed, origin, opener);
}

// The returned value draws on the allocator of the given document, which must live until the value
// has been used.
rapidjson::Value DocumentData::save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files) {
    return root_->save(document, files);
}

std::string DocumentData::saveJson(std::vector<DocumentFileInfo>* files) {
    rapidjson::Document document;
    return documentJsonText(save(document, files));
}

std::string documentJsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer refuses numbers that JSON cannot express, such as NaN or infinity; that ends in
    // an exception instead of truncated text.
    if (!value.Accept(writer)) {
        ORVO_THROW(Exception(make_error_code(Error::InvalidJsonValue)));
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

void DocumentData::loadXml(const xml::Element& element) {
    domGuardedXml([&] { root_->loadXml(element); });
}

void DocumentData::saveChildrenXml(xml::Document& document, xml::Element& element) const {
    domGuardedXml([&] { root_->saveChildrenXml(document, element); });
}

rapidjson::Document parseDocumentJson(std::string_view text) {
    // The iterative parser keeps its state on the heap, so deeply nested text cannot exhaust the
    // call stack while parsing. The second flag makes malformed UTF-8 a parse error.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    document.Parse<kFlags>(text.data(), text.size());
    if (document.HasParseError()) {
        ORVO_THROW(
            Exception(make_error_code(Error::InvalidJsonValue))
            << TagErrorDocumentDataPath("")
            << SpecificErrorMessage(std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                                    " (offset " + std::to_string(document.GetErrorOffset()) + ")"));
    }
    return document;
}

// The result keeps this item alive but not its ancestors, and it does not prevent the item from
// being removed from its tree; ItemHandle can tell whether that has happened.
std::shared_ptr<document::IDocumentItem> shareItem(document::IDocumentItem* item) {
    if (item == nullptr) {
        return nullptr;
    }
    return asDocumentItem(*item).weak_from_this().lock();
}

// Remembers the item and the root it currently hangs under, both weakly, so a handle keeps neither
// of them alive. A null item leaves both references empty.
ItemHandle::ItemHandle(document::IDocumentItem* item) {
    if (item == nullptr) {
        return;
    }
    auto& documentItem = asDocumentItem(*item);
    item_ = documentItem.weak_from_this().lock();
    root_ = std::shared_ptr<const document::IDocumentItem>(documentItem.top().weak_from_this().lock());
}

// Two living objects are not enough: someone may still share an item that was removed, alone or
// with an ancestor, while its old root lives on. Such an item no longer leads up to that root, so
// the result is null.
std::shared_ptr<document::IDocumentItem> ItemHandle::lock() const {
    auto item = item_.lock();
    auto root = root_.lock();
    if (!item || !root) {
        return nullptr;
    }
    // Still in the same tree: its way up ends at the root it was taken under.
    const document::IDocumentItem* top = &asDocumentItem(*item).top();
    return top == root.get() ? item : nullptr;
}

// Also requires the tree to be the current one of this document. After copyFrom() the document has
// a new root, so handles taken before it give null here.
std::shared_ptr<document::IDocumentItem> ItemHandle::lock(const document::IDocument& document) const {
    auto item = lock();
    if (!item) {
        return nullptr;
    }
    const document::IDocumentItem* top = &asDocumentItem(*item).top();
    const document::IDocumentItem* root = document.root();
    return top == root ? item : nullptr;
}

// Tells a handle that never had an item from one whose item has since died: the latter still
// refers to its old owner group and is not null, although lock() returns nothing.
bool ItemHandle::isNull() const {
    // Only a default-constructed weak pointer shares ownership with none.
    const std::weak_ptr<document::IDocumentItem> none;
    return !item_.owner_before(none) && !none.owner_before(item_);
}

// Gathers all faults into a single exception with the paths joined by commas: faults at "a", in a
// group and at "c" give "a, , c". A group fault that comes first leaves nothing behind, as no text
// precedes the next path.
void validateDocumentData(const document::IDocument& document) {
    std::string paths;
    std::string localPaths;
    const bool valid =
        document.validate([&](const document::IDocumentItem* item, const document::IDocumentSchemaItem*,
                              const std::error_code&, const document::ValidationDetails& details) {
            const std::string itemPath = item != nullptr ? item->path() : std::string();
            // A separator whenever text came before: an empty path (a group
            // fault) in the middle leaves a bare separator, as readers expect.
            if (!paths.empty()) {
                paths += ", ";
            }
            paths += itemPath;
            if (details) {
                // Only faults whose details concern a local file add to the second list, so it can
                // be shorter than the list of paths and its entries do not line up with them.
                if (const auto* local = std::get_if<document::LocalFileErrorInfo>(&*details)) {
                    if (!localPaths.empty()) {
                        localPaths += ", ";
                    }
                    localPaths += local->path.string();
                }
            }
        });
    if (valid) {
        return;
    }
    Exception error(make_error_code(Error::InvalidDocumentData));
    error << TagErrorDocumentDataPath(paths);
    if (!localPaths.empty()) {
        error << TagErrorDocumentDataLocalFilePath(localPaths);
    }
    ORVO_THROW(error);
}

}  // namespace nuvex::orvo::workflow
