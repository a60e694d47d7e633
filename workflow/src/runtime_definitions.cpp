/*
 * Reads a workflow definition from XML and merges the files it includes into one schema document
 * and one states element. readDefinition first imports the children of document_data into a new
 * schema, then the files listed in its "path", and last extends the states within the definition
 * itself. The methods of Includes share a chain of the files currently being included: open adds a
 * file, and whoever called it removes the file when done with its children. Errors leave as
 * exceptions, so a caller never gets a half-merged result.
 */
#include "workflow/runtime_definitions.h"

#include "abstract_workflow/parser.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "workflow/document/document_data_schema.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

namespace nuvex::orvo::workflow {
namespace {

namespace fs = std::filesystem;

// Include chains longer than this are refused even without a cycle.
constexpr std::size_t kMaxIncludeDepth = 64;

// Every run between ";", the empty ones at both ends included: an empty
// entry names the configuration folder and must fail the definition.
std::vector<std::string> splitList(const std::string& list) {
    // The list "a;b;" gives "a", "b" and "", and an empty list gives one empty entry.
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        auto end = list.find(';', start);
        entries.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return entries;
        start = end + 1;
    }
}

class Includes {
public:
    Includes(fs::path configDirectory, const std::optional<platform::localuser::TrustedWriters>& writers)
        : configDirectory_(std::move(configDirectory)), writers_(writers) {}

    // The parsed file of an include path; `chain` holds the files being
    // included around it.
    std::shared_ptr<xml::Document> open(const std::string& text, std::vector<fs::path>& chain) const {
        // Include paths start at the configuration folder, not at the folder of the file that
        // names them.
        auto path = configDirectory_ / fs::path(text);
        path.make_preferred();
        // The canonical form makes different spellings of one file equal, such as "a.xml" and
        // "sub/../a.xml"; otherwise a cycle could slip past the comparison.
        auto key = fs::weakly_canonical(path);
        // Only files still being included count. The same file may be included twice side by side,
        // since it has left the chain by the second time.
        if (std::find(chain.begin(), chain.end(), key) != chain.end())
            throw std::runtime_error("include cycle at " + path.string());
        // The chain already holds the definition file, so 63 nested includes fit and the next one
        // is refused.
        if (chain.size() >= kMaxIncludeDepth)
            throw std::runtime_error("includes nested too deep at " + path.string());
        // Without writers the check is skipped. Otherwise any answer but an empty text refuses the
        // file before it is read.
        if (writers_) {
            if (const std::string why = platform::localuser::untrustedWriter(path, *writers_); !why.empty())
                throw std::runtime_error(
                    "the included file can be changed by others than the administrators: " + why);
        }
        auto bytes = readFile(path);
        // The caller must pop this entry after handling the file's children. An exception leaves
        // it in place, but the chain is local to readDefinition and ends with it.
        chain.push_back(key);
        return std::make_shared<xml::Document>(bytes.data(), bytes.size());
    }

    // Rule of include items: a new element named by the item, its attributes
    // but "path", holding the children of the file the path names.
    void includeItem(const xml::Element& source, xml::Element& target, xml::Document& schema,
                     std::vector<fs::path>& chain) const {
        auto element = schema.createElement(getItemName(source));
        for (const auto& [name, value] : abstract_workflow::elementAttributes(source))
            if (name != "path") element.setAttribute(name, value);
        auto file = open(source.getAttribute("path"), chain);
        // Only the children of the included root are used; its own name and attributes are
        // ignored. A child with a "path" becomes a nested element filled from its own file.
        for (const auto& child : file->root()->children()) {
            if (child.hasAttribute("path"))
                includeItem(child, element, schema, chain);
            else
                element.import(child);
        }
        chain.pop_back();
        target.appendChild(element);
    }

    // The first element of a name wins across all lists, because names is shared through the
    // recursion and already holds those of document_data. If the definition declares "person", a
    // "person" in an included file is skipped.
    void loadSchemaList(const std::string& list, xml::Element& schemaRoot, xml::Document& schema,
                        std::set<std::string>& names, std::vector<fs::path>& chain) const {
        for (const auto& entry : splitList(list)) {
            auto file = open(entry, chain);
            auto root = file->root();
            for (const auto& child : root->children()) {
                // Tested before "path" is looked at, so a skipped duplicate does not even open its
                // file.
                if (!names.insert(getItemName(child)).second) continue;
                if (child.hasAttribute("path"))
                    includeItem(child, schemaRoot, schema, chain);
                else
                    schemaRoot.import(child);
            }
            // Followed after the file's own children, which therefore win over the files listed
            // here. The file is still on the chain, so a list leading back to it is reported as a
            // cycle.
            if (root->hasAttribute("path"))
                loadSchemaList(root->getAttribute("path"), schemaRoot, schema, names, chain);
            chain.pop_back();
        }
    }

    // Works like loadSchemaList but without the check of names: every state is imported, repeated
    // ones included.
    void loadStatesList(const std::string& list, xml::Element& states, std::vector<fs::path>& chain) const {
        for (const auto& entry : splitList(list)) {
            auto file = open(entry, chain);
            auto root = file->root();
            for (const auto& child : root->children()) states.import(child);
            if (root->hasAttribute("path")) loadStatesList(root->getAttribute("path"), states, chain);
            chain.pop_back();
        }
    }

private:
    fs::path configDirectory_;
    // Held by reference: the optional passed to the constructor must outlive this object.
    const std::optional<platform::localuser::TrustedWriters>& writers_;
};

std::optional<xml::Element> firstChild(const xml::Element& parent, const char* name) {
    auto children = parent.childrenByTagName(name);
    if (children.empty()) return std::nullopt;
    return children.front();
}

}  // namespace

std::shared_ptr<Document> createDocument(const std::shared_ptr<const document::IDocumentSchema>& schema,
                                         const std::shared_ptr<IFileContentStorage>& storage) {
    return std::make_shared<Document>(schema, storage);
}

DefinitionDocuments readDefinition(const fs::path& file, const fs::path& configDirectory,
                                   const std::optional<platform::localuser::TrustedWriters>& writers) {
    DefinitionDocuments result;
    auto bytes = readFile(file);
    result.definition = std::make_shared<xml::Document>(bytes.data(), bytes.size());
    auto root = result.definition->root();
    auto documentData = firstChild(*root, "document_data");
    if (!documentData) throw std::runtime_error("the definition has no document_data element");
    auto states = firstChild(*root, "states");
    if (!states) throw std::runtime_error("the definition has no states element");

    const Includes includes(configDirectory, writers);
    // The definition itself opens the chain, so an include that leads back to it counts as a
    // cycle.
    std::vector<fs::path> chain{fs::weakly_canonical(file)};
    result.schema = xml::Document::create("schema");
    auto schemaRoot = result.schema->root();
    std::set<std::string> names;
    for (const auto& child : documentData->children()) {
        // The result of the insertion is ignored: repeated names within document_data are all
        // taken over, and the set only serves the lists loaded afterwards.
        names.insert(getItemName(child));
        if (child.hasAttribute("path"))
            includes.includeItem(child, *schemaRoot, *result.schema, chain);
        else
            schemaRoot->import(child);
    }
    if (documentData->hasAttribute("path"))
        includes.loadSchemaList(documentData->getAttribute("path"), *schemaRoot, *result.schema, names,
                                chain);
    if (states->hasAttribute("path")) includes.loadStatesList(states->getAttribute("path"), *states, chain);
    // Loading the states can add elements to the definition's tree, so the XPath context is reset
    // only after the last import.
    result.definition->resetXpathContext();
    result.states = std::make_shared<xml::Element>(*states);
    return result;
}

}  // namespace nuvex::orvo::workflow
