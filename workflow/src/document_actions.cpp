/*
 * Reads, changes, enumerates and serialises the data tree of a workflow's document. Most calls
 * take an item handle and a dotted path: resolveStart turns the handle into a start item, the tree
 * looks up or creates the item at the path, and the result goes back as a std::any or a new
 * handle. Whole documents are first loaded by loadSourceDocument into a separate tree with the
 * same schema and storage, then copied or merged, so input that fails to load leaves the
 * document's data untouched. The XML read by xmlMergeToDocument has the layout that
 * fillDocumentXml writes.
 */
#include "workflow/document_actions.h"

#include "abstract_workflow/any_conversion.h"
#include "abstract_workflow/error.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <boost/numeric/conversion/cast.hpp>
#include <xercesc/dom/DOMException.hpp>

#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace nuvex::orvo::workflow::action {
namespace detail {
namespace {

// The index by which removeDocumentDataItem is asked for all items of a group; being the largest
// 32-bit value, it cannot also name a single item.
constexpr std::uint32_t kWholeGroup = 0xFFFFFFFFu;

// The start item of a path: null for the root. False when the handle named
// an item that is no longer in this document: there is no start at all.
bool resolveStart(DocumentData& data, const ItemHandle& handle,
                  std::shared_ptr<document::IDocumentItem>& start) {
    // True with a null start means "begin at the root", so callers must test the returned bool and
    // not the pointer to recognise a stale handle.
    if (handle.isNull()) {
        start.reset();
        return true;
    }
    start = handle.lock(data);
    return start != nullptr;
}

// At the last "."; a path without one is its own name under an empty parent.
std::pair<std::string_view, std::string_view> splitParentPath(std::string_view path) {
    // "a.b.c" gives "a.b" and "c"; "c" gives "" and "c". Both parts are views into the given path
    // and must not outlive it.
    const auto cut = path.rfind('.');
    if (cut == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, cut), path.substr(cut + 1)};
}

// Null for a null item, a leaf or another kind of complex item, so callers can chain it to a
// lookup and test once.
document::IDocumentComplexAllItem* asAll(document::IDocumentItem* item) {
    auto* complex = item != nullptr ? item->asComplexItem() : nullptr;
    return complex != nullptr ? complex->asComplexAllItem() : nullptr;
}

template <class T>
std::any present(std::optional<T>&& value) {
    // An unset value becomes an empty std::any, not one holding an empty optional, so has_value on
    // the result answers whether the leaf has a value.
    return value ? std::any(std::move(*value)) : std::any();
}

// A binary leaf in the file storage or a local file fetches its content here.
std::any leafValueAsAny(const document::IDocumentSimpleItem& leaf) {
    if (const auto* item = leaf.asBooleanItem()) return present(item->value());
    if (const auto* item = leaf.asIntegerItem()) return present(item->value());
    if (const auto* item = leaf.asFloatItem()) return present(item->value());
    if (const auto* item = leaf.asStringItem()) return present(item->value());
    if (const auto* item = leaf.asBinaryItem()) return present(item->value());
    if (const auto* item = leaf.asDateItem()) return present(item->value());
    if (const auto* item = leaf.asDateTimeItem()) return present(item->value());
    return {};
}

// Stores `value` in the leaf through the setter of the leaf's kind. Nothing is
// parsed from text, and no value clears a leaf.
void setValue(document::IDocumentSimpleItem& leaf, const std::any& value) {
    bool accepted = true;
    if (auto* item = leaf.asBooleanItem()) {
        item->setValue(std::any_cast<bool>(value));
    } else if (auto* item = leaf.asIntegerItem()) {
        const auto number = abstract_workflow::integerFromAny<std::int64_t>(value);
        accepted = number.valid;
        if (accepted) item->setValue(number.value);
    } else if (auto* item = leaf.asFloatItem()) {
        // A float is widened to double. Integers are refused: a std::any holding the int 5 matches
        // neither cast.
        if (const auto* single = std::any_cast<float>(&value)) {
            item->setValue(static_cast<double>(*single));
        } else if (const auto* number = std::any_cast<double>(&value)) {
            item->setValue(*number);
        } else {
            accepted = false;
        }
    } else if (auto* item = leaf.asStringItem()) {
        const auto* text = std::any_cast<std::string>(&value);
        accepted = text != nullptr;
        if (accepted) item->setValue(*text);
    } else if (auto* item = leaf.asBinaryItem()) {
        // Binary leaves take three forms: held bytes, a shared buffer, or the UUID of a file,
        // which is set in place of content.
        if (const auto* bytes = abstract_workflow::heldBytes(value)) {
            item->setValue(*bytes);
        } else if (const auto* shared = std::any_cast<std::shared_ptr<std::vector<char>>>(&value)) {
            // The type is right but there is nothing to copy, so this is reported as a bad
            // argument and not as a bad type.
            if (!*shared)
                ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgument)
                           << SpecificErrorMessage("Пустой указатель на буфер"));
            item->setValue(**shared);
        } else if (const auto* fileId = std::any_cast<boost::uuids::uuid>(&value)) {
            item->setValue(*fileId);
        } else {
            accepted = false;
        }
    } else if (auto* item = leaf.asDateItem()) {
        const auto* date = std::any_cast<boost::gregorian::date>(&value);
        accepted = date != nullptr;
        if (accepted) item->setValue(*date);
    } else if (auto* item = leaf.asDateTimeItem()) {
        const auto* time = std::any_cast<boost::posix_time::ptime>(&value);
        accepted = time != nullptr;
        if (accepted) item->setValue(*time);
    }
    // The branches that clear accepted store nothing, so the leaf still has its former value when
    // this throws.
    if (!accepted) ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgumentType));
}

// Marked noreturn so that functions returning a value, such as documentDataValue, can end in this
// call.
[[noreturn]] void itemNotFound(const std::string& path) {
    ORVO_THROW(Exception(make_error_code(Error::DocumentDataItemNotFound)) << TagErrorDocumentDataPath(path));
}

[[noreturn]] void invalidItemPath(const std::string& detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidDocumentDataItemPath))
               << SpecificErrorMessage(detail));
}

[[noreturn]] void invalidArgumentValue(const char* argument) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << TagErrorArgumentName(argument));
}

}  // namespace

// The reference is valid only while someone holds the shared document; the caller must keep its
// pointer for that long.
Document& documentOf(const std::shared_ptr<Document>& document) {
    if (!document)
        ORVO_THROW(Exception(abstract_workflow::Error::InternalError)
                   << SpecificErrorMessage("the workflow has no document"));
    return *document;
}

// An empty path means the start item itself. A stale handle, a missing item and a complex item are
// all treated as absence: orValue is returned if it holds something, otherwise the not-found error
// is thrown.
std::any documentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                           const std::string& path, const std::any& orValue) {
    std::shared_ptr<document::IDocumentItem> start;
    const document::IDocumentItem* candidate = nullptr;
    if (resolveStart(document.data, item, start))
        candidate = path.empty() ? start.get() : document.data.itemByPath(start.get(), index, path);
    if (candidate != nullptr) {
        // A leaf without a value gives the empty value; "or" is for absence.
        if (const auto* leaf = candidate->asSimpleItem()) return leafValueAsAny(*leaf);
    }
    if (orValue.has_value()) return orValue;
    itemNotFound(path);
}

bool hasDocumentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                          const std::string& path) {
    std::shared_ptr<document::IDocumentItem> start;
    if (!resolveStart(document.data, item, start)) return false;
    const auto* candidate = path.empty() ? start.get() : document.data.itemByPath(start.get(), index, path);
    const auto* leaf = candidate != nullptr ? candidate->asSimpleItem() : nullptr;
    // Uses the same conversion as documentDataValue, so true means that call would return a
    // non-empty value from the leaf. A stale handle, a missing item or a complex item gives false
    // instead of an error.
    return leaf != nullptr && leafValueAsAny(*leaf).has_value();
}

ItemHandle documentDataItem(Document& document, const ItemHandle& item, std::uint32_t index,
                            const std::string& path) {
    std::shared_ptr<document::IDocumentItem> start;
    const bool started = resolveStart(document.data, item, start);
    // With an empty path nothing is created or thrown: the start item comes back if it is complex,
    // otherwise a null handle.
    if (path.empty()) {
        if (started && start && start->asComplexItem() != nullptr) return ItemHandle(start.get());
        return ItemHandle();
    }
    // Missing items along the path are created, so this call can change the document. A path that
    // ends in a leaf is refused as not found, because handles are given out for complex items.
    auto* found = started ? document.data.createItemByPath(start.get(), index, path) : nullptr;
    if (found == nullptr || found->asSimpleItem() != nullptr) itemNotFound(path);
    return ItemHandle(found);
}

bool hasDocumentDataItem(Document& document, const ItemHandle& item, std::uint32_t index,
                         const std::string& path) {
    std::shared_ptr<document::IDocumentItem> start;
    if (!resolveStart(document.data, item, start)) return false;
    // The start item has to be complex to count, whereas an item found by path below may also be a
    // leaf.
    if (path.empty()) return start && start->asComplexItem() != nullptr;
    return document.data.itemByPath(start.get(), index, path) != nullptr;
}

std::uint32_t documentDataItemsCount(Document& document, const ItemHandle& item, const std::string& path) {
    std::shared_ptr<document::IDocumentItem> start;
    if (!resolveStart(document.data, item, start)) return 0;
    // Without a path the only candidate is the start item itself, and the root, held as null,
    // counts as 0.
    if (path.empty()) return start ? 1 : 0;
    return document.data.itemsCountByPath(start.get(), path);
}

// First half of an enumeration: finds the parent without creating it and returns its handle with
// the group's name, to be passed to nextGroupItem. No result means that the parent is missing or
// has no groups; an existing parent with an empty group still gives one.
std::optional<std::pair<ItemHandle, std::string>> enumerationGroup(Document& document, const ItemHandle& item,
                                                                   const std::string& path) {
    std::shared_ptr<document::IDocumentItem> start;
    if (!resolveStart(document.data, item, start)) return std::nullopt;
    const auto [parentPath, name] = splitParentPath(path);
    auto* parent = document.data.itemByPath(start.get(), 0, parentPath);
    if (asAll(parent) == nullptr) return std::nullopt;
    // The name is copied out of the view, because the pair outlives the caller's path.
    return std::make_pair(ItemHandle(parent), std::string(name));
}

std::any nextGroupItem(Document& document, const ItemHandle& parent, const std::string& name,
                       std::uint32_t& position) {
    // The parent is locked again on every call, so an enumeration whose parent has been removed
    // simply ends.
    const auto owner = parent.lock(document.data);
    auto* all = asAll(owner.get());
    // The count is read afresh each time. In a group of three the calls give items 0, 1 and 2 and
    // leave position at 3, after which each call returns an empty std::any.
    if (all == nullptr || position >= all->itemsCount(name)) return {};
    return std::any(ItemHandle(all->item(name, position++)));
}

void setDocumentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                          const std::string& path, const std::any& value) {
    std::shared_ptr<document::IDocumentItem> start;
    auto* target = resolveStart(document.data, item, start)
                       ? document.data.createItemByPath(start.get(), index, path)
                       : nullptr;
    // A stale handle, a path that cannot be created and a path ending in a complex item all end in
    // the same not-found error.
    auto* leaf = target != nullptr ? target->asSimpleItem() : nullptr;
    if (leaf == nullptr) itemNotFound(path);
    setValue(*leaf, value);
}

ItemHandle insertDocumentDataItem(Document& document, const ItemHandle& item, const std::string& path,
                                  std::uint32_t index) {
    // Only the parent path is created when missing; the last name is inserted as a new item. For
    // "a.b" with index 2, "a" is found or made and a new "b" goes to position 2 of its group.
    const auto [parentPath, name] = splitParentPath(path);
    std::shared_ptr<document::IDocumentItem> start;
    auto* parent = resolveStart(document.data, item, start)
                       ? document.data.createItemByPath(start.get(), 0, parentPath)
                       : nullptr;
    // This error names the parent part, the one below the full path, which shows which half of the
    // path was refused.
    if (parent == nullptr) invalidItemPath("invalid parent path " + std::string(parentPath));
    auto* all = asAll(parent);
    auto* inserted = all != nullptr ? all->insertItem(name, index) : nullptr;
    if (inserted == nullptr) invalidItemPath(path);
    return ItemHandle(inserted);
}

void removeDocumentDataItem(Document& document, const ItemHandle& item, const std::string& path,
                            std::uint32_t index) {
    if (path.empty()) invalidArgumentValue("path");
    const auto [parentPath, name] = splitParentPath(path);
    std::shared_ptr<document::IDocumentItem> start;
    auto* parent = resolveStart(document.data, item, start)
                       ? document.data.createItemByPath(start.get(), 0, parentPath)
                       : nullptr;
    // A leaf or a one-of item has no groups to remove from: refused alike.
    auto* all = asAll(parent);
    if (all == nullptr) invalidArgumentValue("path or item");
    const auto count = all->itemsCount(name);
    // Removing from an empty group is no error; nor is an index past the end, which the branches
    // below ignore.
    if (count == 0) return;
    if (index == kWholeGroup) {
        // Goes from the last item down, so no removal shifts an item still to be removed: three
        // items go as 2, 1, 0. The count is read again after each one, and the loop ends when it
        // reaches 0.
        for (auto left = count; left != 0; left = all->itemsCount(name)) all->removeItem(name, left - 1);
    } else if (index < count) {
        all->removeItem(name, index);
    }
}

bool isDocumentDataValid(const Document& document) {
    // The callback that receives each finding is empty, as only the overall verdict is wanted.
    return document.data.validate([](const document::IDocumentItem*, const document::IDocumentSchemaItem*,
                                     const std::error_code&, const document::ValidationDetails&) {});
}

// Accepts JSON text as std::string or a non-null XML document, and returns a new tree that the
// caller owns. Nothing in the given document is changed.
std::unique_ptr<DocumentData> loadSourceDocument(const Document& document, const std::any& data) {
    const auto* text = std::any_cast<std::string>(&data);
    const auto* xml = std::any_cast<std::shared_ptr<xml::Document>>(&data);
    if (text == nullptr && (xml == nullptr || !*xml)) {
        // Most often an event sent without its "document_data".
        ORVO_THROW(
            Exception(make_error_code(Error::InvalidArgumentType)) << TagErrorDetails(
                data.has_value()
                    ? "document data is JSON text or XML, not " + abstract_workflow::typeName(data.type())
                    : std::string("no document data: an event brings it as its \"document_data\" object")));
    }
    // Built on the document's own schema and storage, so its items correspond to those they are
    // later copied or merged into.
    auto source = std::make_unique<DocumentData>(document.data.schema(), document.data.storage());
    // Only what the input names: the checks and copies then go by its groups.
    source->clear();
    if (text != nullptr) {
        // Definitions and events are no place to name local files.
        source->load(parseDocumentJson(*text), JsonOrigin::Peer);
    } else {
        source->loadXml(*(*xml)->root());
    }
    return source;
}

void copyDocumentData(Document& document, const std::any& data, bool validate, bool reloadFiles) {
    const auto source = loadSourceDocument(document, data);
    // The loaded tree is validated before the copy, so input refused here never reaches the
    // document.
    if (validate) validateDocumentData(*source);
    if (reloadFiles) {
        document.data.copyWithReloadFiles(*source);
    } else {
        document.data.copyFrom(*source);
    }
}

void mergeDocumentData(Document& document, const std::any& data) {
    const auto source = loadSourceDocument(document, data);
    document.data.merge(*source);
}

void jsonMergeToDocument(Document& document, const std::string& path, const std::string& json,
                         bool validate) {
    // The null start makes the path count from the root. Unlike the other loads this one writes
    // straight into the document's item, with no separate tree in between.
    auto* target = document.data.createItemByPath(nullptr, 0, path);
    if (target == nullptr) ORVO_THROW(Exception(make_error_code(Error::InvalidDocumentDataItemPath)));
    document.data.loadItem(*target, parseDocumentJson(json), JsonOrigin::Peer);
    // Validates the whole document and not just the loaded part, so it can only run after the
    // load.
    if (validate) validateDocumentData(document.data);
}

void xmlMergeToDocument(Document& document, const std::shared_ptr<xml::Document>& xml, bool validate) {
    if (!xml) ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentType)));
    const auto root = xml->root();
    const auto ids = root->childrenIf("external_id");
    // The first external_id is taken. Without one the document keeps the id it has.
    if (!ids.empty()) document.externalId = ids.front().textContent();
    const auto data = root->childrenIf("data");
    // An envelope without data is accepted and may still have changed the external id; validation
    // is then skipped too.
    if (data.empty()) return;
    DocumentData source(document.data.schema(), document.data.storage());
    source.clear();
    source.loadXml(data.front());
    document.data.merge(source);
    if (validate) validateDocumentData(document.data);
}

std::shared_ptr<xml::Document> newDocumentEnvelope() {
    return xml::Document::create("document");
}

namespace {

// Adds the id and the data below the existing root of target. An absent id writes no element, so
// reading the result back with xmlMergeToDocument keeps the receiver's own id.
void fillDocumentXml(const Document& document, xml::Document& target) {
    auto root = target.root();
    if (document.externalId) {
        auto id = target.createElement("external_id");
        id.setTextContent(std::string_view(*document.externalId));
        root->appendChild(id);
    }
    auto data = target.createElement("data");
    root->appendChild(data);
    document.data.saveChildrenXml(target, data);
    // Done after the last append, since the tree under the context has just been changed.
    target.resetXpathContext();
}

}  // namespace

void documentToXml(const Document& document, xml::Document& target) {
    try {
        fillDocumentXml(document, target);
    } catch (const xercesc::DOMException& e) {
        // Xerces' DOMException does not derive from std::exception, so it is translated here;
        // handlers for standard exceptions would otherwise miss it.
        ORVO_THROW(Exception(xml::Error::PrintFailed) << SpecificErrorMessage(xml::toUtf8(e.getMessage())));
    }
}

}  // namespace detail
}  // namespace nuvex::orvo::workflow::action
