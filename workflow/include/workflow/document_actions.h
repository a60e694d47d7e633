// The document actions: the workflow language's ways of reading and changing
// a workflow's document data by dotted path, of merging, copying and
// exporting it as a whole, of validating it and of reading and setting the
// two identifiers kept with it.
//
// Every action works on the document of one workflow, the "workflow"
// argument's or else the context's, and only inside that workflow's
// withData, so its data lock is held for the whole body; another workflow's
// lock is never taken. The bodies are the functions of namespace `detail`
// below, which run under that lock.
//
// Items travel between actions and into variables as workflow::ItemHandle
// values, never as raw pointers: a handle taken by "document_data_item",
// "insert_document_data_item" or an enumerator stops naming an item once that
// item left its document (a remove, a copy, a one-of switch, a load), and is
// only resolved under the lock of the workflow whose document it came from. A
// handle that no longer names an item of the chosen workflow's document is
// treated as a start item that is not there: look-ups find nothing, changes
// fail as they do for a missing path.
//
// The action objects hold no state and may run on any number of threads.
// The run-time's traits must give WorkflowData a member `document`, a
// std::shared_ptr<workflow::Document>.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/runtime.h"
#include "workflow/document/document.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nuvex::orvo::xml {
class Document;
}

namespace nuvex::orvo::workflow::action {

// What "enum_document_data_items" yields: each call the next item as an
// ItemHandle, an empty value at the end.
using Enumerator = std::function<std::any()>;

namespace detail {

// REQUIRES for every function here: the data lock of the workflow that owns
// `document` is held.

std::any documentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                           const std::string& path, const std::any& orValue);
bool hasDocumentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                          const std::string& path);
ItemHandle documentDataItem(Document& document, const ItemHandle& item, std::uint32_t index,
                            const std::string& path);
bool hasDocumentDataItem(Document& document, const ItemHandle& item, std::uint32_t index,
                         const std::string& path);
std::uint32_t documentDataItemsCount(Document& document, const ItemHandle& item, const std::string& path);

// The "all" item whose group of that name the enumerator walks (the name is
// the last component of `path`); nullopt when there is none to walk.
std::optional<std::pair<ItemHandle, std::string>> enumerationGroup(Document& document, const ItemHandle& item,
                                                                   const std::string& path);
// The item at `position` of the group, advancing it; empty at the end or
// once the parent left the document.
std::any nextGroupItem(Document& document, const ItemHandle& parent, const std::string& name,
                       std::uint32_t& position);

void setDocumentDataValue(Document& document, const ItemHandle& item, std::uint32_t index,
                          const std::string& path, const std::any& value);
ItemHandle insertDocumentDataItem(Document& document, const ItemHandle& item, const std::string& path,
                                  std::uint32_t index);
void removeDocumentDataItem(Document& document, const ItemHandle& item, const std::string& path,
                            std::uint32_t index);

bool isDocumentDataValid(const Document& document);

// "data" of the whole-document actions: JSON text or an XML document, loaded
// into a new document of the same schema and file storage whose root holds
// only what the input gives. Anything else: "workflow" error 22.
std::unique_ptr<DocumentData> loadSourceDocument(const Document& document, const std::any& data);
// copy (with new copies of the files) or modify (plain copy), then the check.
void copyDocumentData(Document& document, const std::any& data, bool validate, bool reloadFiles);
void mergeDocumentData(Document& document, const std::any& data);
void jsonMergeToDocument(Document& document, const std::string& path, const std::string& json, bool validate);
void xmlMergeToDocument(Document& document, const std::shared_ptr<xml::Document>& xml, bool validate);
void documentToXml(const Document& document, xml::Document& target);

// The document of a workflow's data; none: abstract_workflow error 11.
Document& documentOf(const std::shared_ptr<Document>& document);

}  // namespace detail

// Runs `body` with the document of the chosen workflow (the given one, else
// the context's) under that workflow's data lock and returns its result.
template <class Traits, class Body>
auto withDocument(abstract_workflow::ExecutionContext<Traits>& context,
                  const std::shared_ptr<abstract_workflow::Workflow<Traits>>& given, Body&& body) {
    const auto& workflow = given ? given : context.workflow;
    if (!workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    using Result = decltype(body(std::declval<Document&>()));
    if constexpr (std::is_void_v<Result>) {
        workflow->withData(
            [&](typename Traits::WorkflowData& data) { body(detail::documentOf(data.document)); });
    } else {
        std::optional<Result> result;
        workflow->withData([&](typename Traits::WorkflowData& data) {
            result.emplace(body(detail::documentOf(data.document)));
        });
        return std::move(*result);
    }
}

template <class Traits>
using WorkflowHandle = std::shared_ptr<abstract_workflow::Workflow<Traits>>;

template <class Traits, class Self, class R, class... Args>
using DocumentFunctor = abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R>;

// --- reading by path -------------------------------------------------------

template <class Traits>
class DocumentDataValue
    : public DocumentFunctor<Traits, DocumentDataValue<Traits>, std::any, WorkflowHandle<Traits>, std::string,
                             ItemHandle, std::uint32_t, std::any> {
public:
    static constexpr const char* kName = "document_data_value";
    DocumentDataValue() : DocumentDataValue::Functor({"workflow", "path", "item", "index", "or"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    std::any operator()(abstract_workflow::ExecutionContext<Traits>& context,
                        const WorkflowHandle<Traits>& workflow, const std::string& path,
                        const ItemHandle& item, std::uint32_t index, const std::any& orValue) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::documentDataValue(document, item, index, path, orValue);
        });
    }
};

template <class Traits>
class HasDocumentDataValue
    : public DocumentFunctor<Traits, HasDocumentDataValue<Traits>, bool, WorkflowHandle<Traits>, std::string,
                             ItemHandle, std::uint32_t> {
public:
    static constexpr const char* kName = "has_document_data_value";
    HasDocumentDataValue() : HasDocumentDataValue::Functor({"workflow", "path", "item", "index"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    bool operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::string& path, const ItemHandle& item,
                    std::uint32_t index) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::hasDocumentDataValue(document, item, index, path);
        });
    }
};

template <class Traits>
class DocumentDataItem
    : public DocumentFunctor<Traits, DocumentDataItem<Traits>, ItemHandle, WorkflowHandle<Traits>,
                             std::string, ItemHandle, std::uint32_t> {
public:
    static constexpr const char* kName = "document_data_item";
    DocumentDataItem() : DocumentDataItem::Functor({"workflow", "path", "item", "index"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    ItemHandle operator()(abstract_workflow::ExecutionContext<Traits>& context,
                          const WorkflowHandle<Traits>& workflow, const std::string& path,
                          const ItemHandle& item, std::uint32_t index) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::documentDataItem(document, item, index, path);
        });
    }
};

template <class Traits>
class HasDocumentDataItem
    : public DocumentFunctor<Traits, HasDocumentDataItem<Traits>, bool, WorkflowHandle<Traits>, std::string,
                             ItemHandle, std::uint32_t> {
public:
    static constexpr const char* kName = "has_document_data_item";
    HasDocumentDataItem() : HasDocumentDataItem::Functor({"workflow", "path", "item", "index"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    bool operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::string& path, const ItemHandle& item,
                    std::uint32_t index) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::hasDocumentDataItem(document, item, index, path);
        });
    }
};

template <class Traits>
class DocumentDataItemsCount : public DocumentFunctor<Traits, DocumentDataItemsCount<Traits>, std::uint32_t,
                                                      WorkflowHandle<Traits>, std::string, ItemHandle> {
public:
    static constexpr const char* kName = "document_data_items_count";
    DocumentDataItemsCount() : DocumentDataItemsCount::Functor({"workflow", "path", "item"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
    }
    std::uint32_t operator()(abstract_workflow::ExecutionContext<Traits>& context,
                             const WorkflowHandle<Traits>& workflow, const std::string& path,
                             const ItemHandle& item) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::documentDataItemsCount(document, item, path);
        });
    }
};

// The enumerator keeps the workflow only weakly and takes its data lock anew
// for every item, so it may outlive the workflow, its document or the group's
// parent: then it yields nothing more.
template <class Traits>
class EnumDocumentDataItems : public DocumentFunctor<Traits, EnumDocumentDataItems<Traits>, Enumerator,
                                                     WorkflowHandle<Traits>, std::string, ItemHandle> {
public:
    static constexpr const char* kName = "enum_document_data_items";
    EnumDocumentDataItems() : EnumDocumentDataItems::Functor({"workflow", "path", "item"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
    }
    Enumerator operator()(abstract_workflow::ExecutionContext<Traits>& context,
                          const WorkflowHandle<Traits>& workflow, const std::string& path,
                          const ItemHandle& item) const {
        auto group = withDocument(context, workflow, [&](Document& document) {
            return detail::enumerationGroup(document, item, path);
        });
        if (!group) return [] { return std::any(); };
        std::weak_ptr<abstract_workflow::Workflow<Traits>> weak = workflow ? workflow : context.workflow;
        return [weak, parent = std::move(group->first), name = std::move(group->second),
                position = std::uint32_t{0}]() mutable {
            std::any next;
            auto owner = weak.lock();
            if (!owner) return next;
            owner->withData([&](typename Traits::WorkflowData& data) {
                if (data.document) next = detail::nextGroupItem(*data.document, parent, name, position);
            });
            return next;
        };
    }
};

// --- writing by path -------------------------------------------------------

template <class Traits>
class SetDocumentDataValue
    : public DocumentFunctor<Traits, SetDocumentDataValue<Traits>, void, WorkflowHandle<Traits>, std::string,
                             ItemHandle, std::uint32_t, std::any> {
public:
    static constexpr const char* kName = "set_document_data_value";
    SetDocumentDataValue() : SetDocumentDataValue::Functor({"workflow", "path", "item", "index", "value"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::string& path, const ItemHandle& item,
                    std::uint32_t index, const std::any& value) const {
        withDocument(context, workflow, [&](Document& document) {
            detail::setDocumentDataValue(document, item, index, path, value);
        });
    }
};

template <class Traits>
class InsertDocumentDataItem
    : public DocumentFunctor<Traits, InsertDocumentDataItem<Traits>, ItemHandle, WorkflowHandle<Traits>,
                             ItemHandle, std::string, std::uint32_t> {
public:
    static constexpr const char* kName = "insert_document_data_item";
    InsertDocumentDataItem() : InsertDocumentDataItem::Functor({"workflow", "item", "path", "index"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0});
    }
    ItemHandle operator()(abstract_workflow::ExecutionContext<Traits>& context,
                          const WorkflowHandle<Traits>& workflow, const ItemHandle& item,
                          const std::string& path, std::uint32_t index) const {
        return withDocument(context, workflow, [&](Document& document) {
            return detail::insertDocumentDataItem(document, item, path, index);
        });
    }
};

// "index" all bits set (the default) removes the whole group.
template <class Traits>
class RemoveDocumentDataItem
    : public DocumentFunctor<Traits, RemoveDocumentDataItem<Traits>, void, WorkflowHandle<Traits>, ItemHandle,
                             std::string, std::uint32_t> {
public:
    static constexpr const char* kName = "remove_document_data_item";
    RemoveDocumentDataItem() : RemoveDocumentDataItem::Functor({"workflow", "item", "path", "index"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("item", ItemHandle());
        this->setDefaultArgument("index", std::uint32_t{0xFFFFFFFFu});
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const ItemHandle& item, const std::string& path,
                    std::uint32_t index) const {
        withDocument(context, workflow, [&](Document& document) {
            detail::removeDocumentDataItem(document, item, path, index);
        });
    }
};

// --- validation ------------------------------------------------------------

template <class Traits>
class IsDocumentDataValid : public DocumentFunctor<Traits, IsDocumentDataValid<Traits>, bool> {
public:
    static constexpr const char* kName = "is_document_data_valid";
    bool operator()(abstract_workflow::ExecutionContext<Traits>& context) const {
        return withDocument(context, WorkflowHandle<Traits>(),
                            [](Document& document) { return detail::isDocumentDataValid(document); });
    }
};

// --- whole documents -------------------------------------------------------

template <class Traits>
class MergeDocumentData : public DocumentFunctor<Traits, MergeDocumentData<Traits>, void,
                                                 WorkflowHandle<Traits>, std::any, bool> {
public:
    static constexpr const char* kName = "merge_document_data";
    MergeDocumentData() : MergeDocumentData::Functor({"workflow", "data", "validate_data"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("validate_data", true);
    }
    // The check takes the lock a second time: the merge stays when it fails.
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::any& data, bool validate) const {
        withDocument(context, workflow,
                     [&](Document& document) { detail::mergeDocumentData(document, data); });
        if (validate)
            withDocument(context, workflow, [](Document& document) { validateDocumentData(document.data); });
    }
};

template <class Traits, class Self, bool ReloadFiles>
class CopyDocumentDataBase
    : public DocumentFunctor<Traits, Self, void, WorkflowHandle<Traits>, std::any, bool> {
public:
    CopyDocumentDataBase() : CopyDocumentDataBase::Functor({"workflow", "data", "validate_data"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("validate_data", true);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::any& data, bool validate) const {
        withDocument(context, workflow, [&](Document& document) {
            detail::copyDocumentData(document, data, validate, ReloadFiles);
        });
    }
};

// The workflow's document becomes the given one; every file gets a copy of
// its own in the file storage.
template <class Traits>
class CopyDocumentData : public CopyDocumentDataBase<Traits, CopyDocumentData<Traits>, true> {
public:
    static constexpr const char* kName = "copy_document_data";
};

// The same, files keeping their identifiers.
template <class Traits>
class ModifyDocumentData : public CopyDocumentDataBase<Traits, ModifyDocumentData<Traits>, false> {
public:
    static constexpr const char* kName = "modify_document_data";
};

template <class Traits>
class JsonMergeToDocument : public DocumentFunctor<Traits, JsonMergeToDocument<Traits>, void,
                                                   WorkflowHandle<Traits>, std::string, std::string, bool> {
public:
    static constexpr const char* kName = "json_merge_to_document";
    JsonMergeToDocument() : JsonMergeToDocument::Functor({"workflow", "dst_path", "json", "validate_data"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("validate_data", false);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::string& path, const std::string& json,
                    bool validate) const {
        withDocument(context, workflow, [&](Document& document) {
            detail::jsonMergeToDocument(document, path, json, validate);
        });
    }
};

template <class Traits>
class XmlMergeToDocument
    : public DocumentFunctor<Traits, XmlMergeToDocument<Traits>, void, WorkflowHandle<Traits>,
                             std::shared_ptr<xml::Document>, bool> {
public:
    static constexpr const char* kName = "xml_merge_to_document";
    XmlMergeToDocument() : XmlMergeToDocument::Functor({"workflow", "xml", "validate_data"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
        this->setDefaultArgument("validate_data", false);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::shared_ptr<xml::Document>& xml,
                    bool validate) const {
        withDocument(context, workflow,
                     [&](Document& document) { detail::xmlMergeToDocument(document, xml, validate); });
    }
};

// A new XML document: root "document", "external_id" when the identifier is
// set, then "data" with the items of the document's root.
template <class Traits>
class DocumentToXml : public DocumentFunctor<Traits, DocumentToXml<Traits>, std::shared_ptr<xml::Document>,
                                             WorkflowHandle<Traits>> {
public:
    static constexpr const char* kName = "document_to_xml";
    DocumentToXml() : DocumentToXml::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
    }
    std::shared_ptr<xml::Document> operator()(abstract_workflow::ExecutionContext<Traits>& context,
                                              const WorkflowHandle<Traits>& workflow) const;
};

// --- identifiers -----------------------------------------------------------

template <class Traits, class Self, std::optional<std::string> Document::*Field>
class IdentifierGetter : public DocumentFunctor<Traits, Self, std::string, WorkflowHandle<Traits>> {
public:
    IdentifierGetter() : IdentifierGetter::Functor({"workflow"}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
    }
    std::string operator()(abstract_workflow::ExecutionContext<Traits>& context,
                           const WorkflowHandle<Traits>& workflow) const {
        return withDocument(context, workflow,
                            [](Document& document) { return (document.*Field).value_or(""); });
    }
};

template <class Traits, class Self, std::optional<std::string> Document::*Field>
class IdentifierSetter : public DocumentFunctor<Traits, Self, void, WorkflowHandle<Traits>, std::string> {
public:
    explicit IdentifierSetter(const char* argument) : IdentifierSetter::Functor({"workflow", argument}) {
        this->setDefaultArgument("workflow", WorkflowHandle<Traits>());
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context,
                    const WorkflowHandle<Traits>& workflow, const std::string& value) const {
        withDocument(context, workflow, [&](Document& document) { document.*Field = value; });
    }
};

template <class Traits>
class DocumentExternalId
    : public IdentifierGetter<Traits, DocumentExternalId<Traits>, &Document::externalId> {
public:
    static constexpr const char* kName = "document_external_id";
};

template <class Traits>
class SetDocumentExternalId
    : public IdentifierSetter<Traits, SetDocumentExternalId<Traits>, &Document::externalId> {
public:
    static constexpr const char* kName = "set_document_external_id";
    SetDocumentExternalId() : SetDocumentExternalId::IdentifierSetter("value") {}
};

template <class Traits>
class EpguOrderId : public IdentifierGetter<Traits, EpguOrderId<Traits>, &Document::epguOrderId> {
public:
    static constexpr const char* kName = "epgu_order_id";
};

template <class Traits>
class SetEpguOrderId : public IdentifierSetter<Traits, SetEpguOrderId<Traits>, &Document::epguOrderId> {
public:
    static constexpr const char* kName = "set_epgu_order_id";
    SetEpguOrderId() : SetEpguOrderId::IdentifierSetter("order_id") {}
};

// --- registration ----------------------------------------------------------

template <class Traits>
void registerDocumentActions(abstract_workflow::Runtime<Traits>& runtime) {
    runtime.template registerFunctor<ModifyDocumentData<Traits>>(ModifyDocumentData<Traits>::kName);
    runtime.template registerFunctor<CopyDocumentData<Traits>>(CopyDocumentData<Traits>::kName);
    runtime.template registerFunctor<MergeDocumentData<Traits>>(MergeDocumentData<Traits>::kName);
    runtime.template registerFunctor<HasDocumentDataValue<Traits>>(HasDocumentDataValue<Traits>::kName);
    runtime.template registerFunctor<HasDocumentDataItem<Traits>>(HasDocumentDataItem<Traits>::kName);
    runtime.template registerFunctor<DocumentDataItem<Traits>>(DocumentDataItem<Traits>::kName);
    runtime.template registerFunctor<DocumentDataItemsCount<Traits>>(DocumentDataItemsCount<Traits>::kName);
    runtime.template registerFunctor<DocumentDataValue<Traits>>(DocumentDataValue<Traits>::kName);
    runtime.template registerFunctor<SetDocumentDataValue<Traits>>(SetDocumentDataValue<Traits>::kName);
    runtime.template registerFunctor<EnumDocumentDataItems<Traits>>(EnumDocumentDataItems<Traits>::kName);
    runtime.template registerFunctor<InsertDocumentDataItem<Traits>>(InsertDocumentDataItem<Traits>::kName);
    runtime.template registerFunctor<SetDocumentExternalId<Traits>>(SetDocumentExternalId<Traits>::kName);
    runtime.template registerFunctor<DocumentExternalId<Traits>>(DocumentExternalId<Traits>::kName);
    runtime.template registerFunctor<DocumentToXml<Traits>>(DocumentToXml<Traits>::kName);
    runtime.template registerFunctor<XmlMergeToDocument<Traits>>(XmlMergeToDocument<Traits>::kName);
    runtime.template registerFunctor<JsonMergeToDocument<Traits>>(JsonMergeToDocument<Traits>::kName);
    runtime.template registerFunctor<IsDocumentDataValid<Traits>>(IsDocumentDataValid<Traits>::kName);
    runtime.template registerFunctor<RemoveDocumentDataItem<Traits>>(RemoveDocumentDataItem<Traits>::kName);
    runtime.template registerFunctor<SetEpguOrderId<Traits>>(SetEpguOrderId<Traits>::kName);
    runtime.template registerFunctor<EpguOrderId<Traits>>(EpguOrderId<Traits>::kName);
}

// --- definitions below the declarations -----------------------------------

namespace detail {
std::shared_ptr<xml::Document> newDocumentEnvelope();
}

template <class Traits>
std::shared_ptr<xml::Document> DocumentToXml<Traits>::operator()(
    abstract_workflow::ExecutionContext<Traits>& context, const WorkflowHandle<Traits>& workflow) const {
    // The context's workflow must be started, also when another is named.
    if (!context.workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    context.workflow->runtime();
    auto target = detail::newDocumentEnvelope();
    withDocument(context, workflow, [&](Document& document) { detail::documentToXml(document, *target); });
    return target;
}

}  // namespace nuvex::orvo::workflow::action
