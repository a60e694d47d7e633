// workflow::DocumentData: the document data of one workflow (or a temporary
// document of an action or of the core's validation), built complete from a
// schema, with its JSON and XML forms, the path look-ups of the document
// actions, merge, copy and validation.
//
// The document owns its item tree; the schema and the file storage are kept
// alive by it. It has no locks: a workflow's document is used only under the
// workflow's data lock, a temporary one by its one caller.
//
// JSON origin. A file item given "localPath:" in JSON makes the document
// read that local file (and the core then upload it). Only the local user
// interface may ask for that: JSON from the platform, from a workflow's HTTP
// peers or from a definition is loaded with JsonOrigin::Peer, where such a
// value is refused with "workflow" error 19.
// The user interface's JSON comes with a LocalFileOpener that opens the file
// with the rights of the machine user behind it; a file that user may not
// reach then gives the answer of a missing one.
#pragma once

#include "workflow/document/file_content_storage.h"
#include "workflow/document/item.h"
#include "workflow/document/schema.h"

#include <boost/uuid/uuid.hpp>
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
class Element;
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::workflow {

class DocumentComplexAllItem;
class DocumentItemFactory;

enum class JsonOrigin {
    User,  // the local user interface: "localPath:" values are honoured
    Peer,  // anything else: "localPath:" values are refused
};

// Opens a "localPath:" file for the one whose document it is: a descriptor
// of a regular file open for reading (the document then owns it), or -1
// when there is none that they may read.
using LocalFileOpener = std::function<int(const std::string& path)>;

// One file that a save with a files list hands to its caller: the caller
// stores every record whose content is not monostate under its id
// (IFileContentStorage::save, reading a path's file first) before it persists
// the JSON that refers to the ids.
struct DocumentFileInfo {
    boost::uuids::uuid id{};
    std::optional<std::string> name;
    std::uint64_t size = 0;
    std::vector<char> sha256;  // 32 bytes, or empty when unset
    std::variant<std::monostate, std::vector<char>, std::filesystem::path> content;
};

class DocumentData final : public document::IDocument {
public:
    DocumentData(std::shared_ptr<const document::IDocumentSchema> schema,
                 std::shared_ptr<IFileContentStorage> storage);
    ~DocumentData() override;
    DocumentData(const DocumentData&) = delete;
    DocumentData& operator=(const DocumentData&) = delete;

    std::shared_ptr<const document::IDocumentSchema> schema() const override;
    const document::IDocumentComplexAllItem* root() const override;
    document::IDocumentComplexAllItem* root() override;
    bool validate(const document::ValidationCallback& callback) const override;
    void merge(const document::IDocument& other) override;
    void copyFrom(const document::IDocument& other) override;
    void copyWithReloadFiles(const document::IDocument& other) override;

    const std::shared_ptr<IFileContentStorage>& storage() const { return storage_; }

    // Path look-ups; `start` null means the root, and `index` is used at
    // every level of the path.
    document::IDocumentItem* itemByPath(document::IDocumentItem* start, std::uint32_t index,
                                        std::string_view path);
    const document::IDocumentItem* itemByPath(const document::IDocumentItem* start, std::uint32_t index,
                                              std::string_view path) const;
    // The same walk, creating missing items of "all" compounds and choosing
    // the named options of one-of compounds.
    document::IDocumentItem* createItemByPath(document::IDocumentItem* start, std::uint32_t index,
                                              std::string_view path);
    std::uint32_t itemsCountByPath(const document::IDocumentItem* start, std::string_view path) const;

    // Empties the root: all its groups go, with their items.
    void clear();

    // JSON form. Loading stops at the first fault ("workflow" 19 wrong type,
    // 13 unknown member) and keeps what it loaded before.
    void load(const rapidjson::Value& value, JsonOrigin origin = JsonOrigin::Peer,
              const LocalFileOpener& opener = {});
    // Loads into one item of this document (for example one reached by path).
    void loadItem(document::IDocumentItem& item, const rapidjson::Value& value,
                  JsonOrigin origin = JsonOrigin::Peer);
    // Parses `text` (parseDocumentJson) and loads it into the root.
    void loadJson(std::string_view text, JsonOrigin origin = JsonOrigin::Peer,
                  const LocalFileOpener& opener = {});
    // With a files list, file items are written as "file:" references and
    // the files still to be stored are appended to it; without one, file
    // contents are written inline (and fetched when needed). A float that is
    // NaN or infinite has no JSON form: "workflow" error 19 with its path.
    rapidjson::Value save(rapidjson::Document& document, std::vector<DocumentFileInfo>* files);
    std::string saveJson(std::vector<DocumentFileInfo>* files);

    // XML form: `element`'s children are the root's items.
    void loadXml(const xml::Element& element);
    void saveChildrenXml(xml::Document& document, xml::Element& element) const;

private:
    std::shared_ptr<const document::IDocumentSchema> schema_;
    std::shared_ptr<IFileContentStorage> storage_;
    std::shared_ptr<DocumentItemFactory> factory_;
    // Held by a shared pointer so that items can hand out weak handles.
    std::shared_ptr<DocumentComplexAllItem> root_;
};

// JSON text of document data from outside, parsed without recursion (deep
// nesting cannot exhaust the stack) and with UTF-8 checked. Text that is not
// one valid JSON value: "workflow" error 19, the parser's message as
// SpecificErrorMessage.
rapidjson::Document parseDocumentJson(std::string_view text);

// The JSON text of a value that save made: "workflow" error 19 for a number
// that has none.
std::string documentJsonText(const rapidjson::Value& value);

// An owning pointer to an item of some document's tree; null for a null item.
std::shared_ptr<document::IDocumentItem> shareItem(document::IDocumentItem* item);

// A document item kept by a workflow value beyond the current use (a
// variable, an enumerator): it holds no ownership and never dangles. lock
// gives the item while it is still in the tree of the document it was taken
// from, and null once it was removed, replaced by a one-of choice, a copy or
// a load, or the document is gone.
//
// REQUIRES for lock and for every use of what it gives: the data lock of the
// workflow that owns the document is held (Workflow::withData), taken anew
// for each use.
class ItemHandle {
public:
    ItemHandle() = default;
    explicit ItemHandle(document::IDocumentItem* item);

    std::shared_ptr<document::IDocumentItem> lock() const;
    // lock, and only while the item is in `document`'s tree.
    std::shared_ptr<document::IDocumentItem> lock(const document::IDocument& document) const;
    // Made from no item: it stands for no item at all, whereas a handle whose
    // item left its tree stands for one that is gone.
    bool isNull() const;

private:
    std::weak_ptr<document::IDocumentItem> item_;
    std::weak_ptr<const document::IDocumentItem> root_;
};

// The whole-document check of the document actions: returns when the
// document is valid; otherwise throws "workflow" error 27 with the paths of
// all faulty items (joined by ", ", an empty one for a group fault) as
// TagErrorDocumentDataPath and, when any, the unusable local files as
// TagErrorDocumentDataLocalFilePath.
void validateDocumentData(const document::IDocument& document);

}  // namespace nuvex::orvo::workflow
