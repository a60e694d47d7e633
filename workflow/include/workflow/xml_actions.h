// The XML actions: parsing bytes into shared documents and writing them back,
// XPath and name queries, describing and building new documents, editing
// documents in place, schema validation and XSLT.
//
// Documents and elements travel as std::shared_ptr<xml::Document> and
// std::shared_ptr<xml::Element>: copies share one tree, a change made through
// any handle is seen through all, an element keeps its document alive and a
// null handle means none. Actions that need a handle refuse a null one, an
// element of another document and a text node where an element is needed
// with workflow error 21 naming the argument, before anything changes. DOM
// errors become xml error 2 with the DOM's message as detail, so that they
// reach handlers and debug records like every other failure.
//
// Element and attribute descriptions are immutable once made and may be
// shared by any number of trees; only "xml_document" makes DOM nodes of them.
//
// The action objects hold no state; they run in the calling workflow's
// coroutine. A document carries no lock: one workflow uses it at a time.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/shared_bytes.h"
#include "abstract_workflow/workflow.h"
#include "localuser/user_file.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {
// The handles below need no more than this declaration: a std::shared_ptr may be named, copied and
// released while its type is incomplete, because the deleter is fixed where the pointer was first
// made. Only code that looks inside a document or an element needs the full class.
class Document;
class Element;
}  // namespace nuvex::orvo::xml

namespace nuvex::orvo::workflow {
// Enough for the reference taken by detail::transformXslt. The templates below do call members of
// the environment, but on a type that depends on Traits, so the full class is needed only where
// those actions are instantiated.
class Environment;
}

namespace nuvex::orvo::workflow::action {

using XmlDocumentPtr = std::shared_ptr<xml::Document>;
using XmlElementPtr = std::shared_ptr<xml::Element>;

// The four members are strings and "xml_attribute" fills them by position (name, ns, prefix,
// value). Changing their order would still compile and would silently put values into the wrong
// fields.
struct XmlAttributeData {
    std::string name;    // local or qualified name
    std::string ns;      // empty: no namespace
    std::string prefix;  // empty: none
    // Already text: "xml_attribute" converts its argument when it runs, so a later change of the
    // source variable does not reach the description.
    std::string value;
};

// Describes one element and, through childElements, the whole subtree below it. An "xml_element"
// action receives its children finished, so descriptions grow from the leaves up to the root that
// "xml_document" takes.
struct XmlElementData {
    std::string name;
    std::string ns;
    std::string prefix;
    // Held once for the element and apart from childElements, so these fields cannot express text
    // that stands between two child elements.
    std::string textContent;  // empty: no text
    std::vector<std::shared_ptr<XmlAttributeData>> attributes;
    std::vector<std::shared_ptr<XmlElementData>> childElements;
    // Set only by "import_xml_element": the description stands for a copy of
    // this document's document element, and every other field is empty.
    XmlDocumentPtr importedDocument;
};

using XmlAttributeList = std::vector<std::shared_ptr<XmlAttributeData>>;
using XmlElementList = std::vector<std::shared_ptr<XmlElementData>>;
// What "enum_xml_elements" yields: each call the next element, an empty value
// at the end.
using XmlEnumerator = std::function<std::any()>;

namespace detail {

// The bodies of the actions; each action's own checks and errors are
// described in its file.
XmlDocumentPtr parseXml(const std::vector<char>& bytes);
// Like its neighbours this is a plain function that knows nothing of Traits, so one compiled body
// serves each workflow type the action templates are instantiated for. What a body needs from the
// run-time has to be handed over as an argument.
std::vector<char> xmlBytes(const XmlDocumentPtr& xml, const std::string& encoding);
XmlDocumentPtr xmlDocumentFromElement(const XmlElementPtr& root);

std::string xpathValue(const XmlDocumentPtr& xml, const std::string& xpath, const XmlElementPtr& context);
XmlElementPtr xpathElement(const XmlDocumentPtr& xml, const std::string& xpath, const XmlElementPtr& context,
                           int index);
// The returned function is called after this call has ended. It must hold its own handles to the
// document and the elements, never the references passed in here.
XmlEnumerator enumXmlElements(const XmlDocumentPtr& xml, const std::string& xpath,
                              const XmlElementPtr& context);
XmlElementPtr findFirstElement(const XmlDocumentPtr& xml, const std::string& name, const std::string& ns,
                               const XmlElementPtr& context);
bool hasElement(const XmlDocumentPtr& xml, const std::string& name, const std::string& ns,
                const std::string& xpath, const XmlElementPtr& context);
std::string elementAttribute(const XmlElementPtr& element, const std::string& name);
// The question to ask when absence matters: the std::string that elementAttribute returns cannot
// tell a missing attribute from an empty one.
bool hasElementAttribute(const XmlElementPtr& element, const std::string& name);
std::string elementTextContent(const XmlElementPtr& element);

// The signature is fixed by GatheringSequence, which takes this function as a template argument.
// The results arrive as a const vector, so the pointers are copied out of it and the descriptions
// themselves stay shared.
XmlElementList gatherElements(const std::vector<std::any>& results);
XmlAttributeList gatherAttributes(const std::vector<std::any>& results);
XmlDocumentPtr buildDocument(const std::shared_ptr<XmlElementData>& root);

void setAttribute(const XmlElementPtr& element, const std::string& name, const std::string& ns,
                  const std::string& prefix, const std::any& value);
void setTextContent(const XmlElementPtr& element, const std::any& value);
// Also decides what the anchor of insertElement means: for AppendChild it is the parent of the new
// element, for Before and After it is a sibling.
enum class Placement { AppendChild, Before, After };
XmlElementPtr insertElement(const XmlDocumentPtr& xml, const XmlElementPtr& anchor, Placement placement,
                            const std::string& name, const std::string& ns, const std::string& prefix,
                            const std::string& textContent);

// There is no result to carry a verdict, so a plain return means that the document passed and a
// failure can be told only by an exception.
void validateXsd(const std::shared_ptr<const platform::localuser::UserFiles>& files,
                 const std::vector<char>& bytes, const std::filesystem::path& schema,
                 const std::string& targetNamespace);
// Works from bytes to bytes: no shared document takes part, and the input is const, so the
// caller's data is left as it was.
std::vector<char> transformXslt(Environment& environment, const std::vector<char>& bytes,
                                const std::filesystem::path& stylesheet);

}  // namespace detail

// Short name for the context that each action's operator() receives first, ahead of the arguments
// named in its constructor.
template <class Traits>
using XmlContext = abstract_workflow::ExecutionContext<Traits>;
// Lets an action list its result first and its arguments after it, and turns that into the order
// Functor expects. XmlBytes, for example, gives std::vector<char>, XmlDocumentPtr, std::string;
// Functor then gets the fusion vector of XmlDocumentPtr and std::string, followed by
// std::vector<char> as the result. Self is the action class itself, so that the base can reach the
// derived operator().
template <class Traits, class Self, class R, class... Args>
using XmlFunctor = abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R>;

// The run-time of the calling workflow: none, or a workflow bound to none,
// is abstract_workflow error 7.
template <class Traits>
auto& runtimeOf(XmlContext<Traits>& context) {
    // Must come before the dereference on the next line. It catches only the missing workflow; a
    // workflow that exists but is bound to no run-time passes this test, and that case is left to
    // runtime().
    if (!context.workflow) ORVO_THROW(Exception(abstract_workflow::Error::WorkflowNotStarted));
    return context.workflow->runtime();
}

// --- parsing and serialisation ----------------------------------------------

template <class Traits>
class ParseXml : public XmlFunctor<Traits, ParseXml<Traits>, XmlDocumentPtr, abstract_workflow::SharedBytes> {
public:
    // registerXmlActions repeats this text as a literal instead of reading kName. A renamed action
    // therefore has to be changed in both places, and the same goes for the other actions here.
    static constexpr const char* kName = "parse_xml";
    // The names match the argument types of the base class by position, so a new argument has to
    // be added at the same place in both lists and in operator(). Functor is the base's own class
    // name, reached through the derived class because the base depends on Traits.
    ParseXml() : ParseXml::Functor({"bytes"}) {}
    // Shared: the bytes of a large answer are read where they are.
    XmlDocumentPtr operator()(XmlContext<Traits>& context,
                              const abstract_workflow::SharedBytes& bytes) const {
        // The returned run-time is dropped; the call is made for its check alone. The three
        // actions that produce an XmlDocumentPtr all begin this way, so outside a started workflow
        // they fail before any work is done.
        runtimeOf(context);
        return detail::parseXml(bytes.bytes());
    }
};

// Unlike parsing, serialising asks nothing of the run-time, so the context stays unnamed and no
// check for a started workflow is made.
template <class Traits>
class XmlBytes : public XmlFunctor<Traits, XmlBytes<Traits>, std::vector<char>, XmlDocumentPtr, std::string> {
public:
    static constexpr const char* kName = "xml_bytes";
    // No default is set for the encoding: the choice is left to the workflow.
    XmlBytes() : XmlBytes::Functor({"xml", "encoding"}) {}
    std::vector<char> operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml,
                                 const std::string& encoding) const {
        return detail::xmlBytes(xml, encoding);
    }
};

template <class Traits>
class XmlDocumentFromElement
    : public XmlFunctor<Traits, XmlDocumentFromElement<Traits>, XmlDocumentPtr, XmlElementPtr> {
public:
    static constexpr const char* kName = "xml_document_from_element";
    XmlDocumentFromElement() : XmlDocumentFromElement::Functor({"root"}) {}
    XmlDocumentPtr operator()(XmlContext<Traits>& context, const XmlElementPtr& root) const {
        runtimeOf(context);
        return detail::xmlDocumentFromElement(root);
    }
};

// --- queries ---------------------------------------------------------------

template <class Traits>
class XpathValueRequest : public XmlFunctor<Traits, XpathValueRequest<Traits>, std::string, XmlDocumentPtr,
                                            std::string, XmlElementPtr> {
public:
    static constexpr const char* kName = "xpath_value_request";
    XpathValueRequest() : XpathValueRequest::Functor({"xml", "xpath", "context_element"}) {
        // Written as an empty XmlElementPtr, not as nullptr, so that the default has the same type
        // as the argument. A workflow that leaves the context out thus hands a null handle to
        // detail::xpathValue.
        this->setDefaultArgument("context_element", XmlElementPtr());
    }
    std::string operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const std::string& xpath,
                           const XmlElementPtr& context) const {
        return detail::xpathValue(xml, xpath, context);
    }
};

// Works like the value request but hands out a handle into the document's own tree, not a text
// copy. An edit through the returned element therefore changes the document that was queried.
template <class Traits>
class XpathElementRequest : public XmlFunctor<Traits, XpathElementRequest<Traits>, XmlElementPtr,
                                              XmlDocumentPtr, std::string, XmlElementPtr, int> {
public:
    static constexpr const char* kName = "xpath_element_request";
    XpathElementRequest() : XpathElementRequest::Functor({"xml", "xpath", "context_element", "index"}) {
        this->setDefaultArgument("context_element", XmlElementPtr());
        // With both defaults in use, a request that names only xml and xpath becomes
        // xpathElement(xml, xpath, null handle, 0).
        this->setDefaultArgument("index", 0);
    }
    XmlElementPtr operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const std::string& xpath,
                             const XmlElementPtr& context, int index) const {
        return detail::xpathElement(xml, xpath, context, index);
    }
};

template <class Traits>
class EnumXmlElements : public XmlFunctor<Traits, EnumXmlElements<Traits>, XmlEnumerator, XmlDocumentPtr,
                                          std::string, XmlElementPtr> {
public:
    static constexpr const char* kName = "enum_xml_elements";
    // The position in the sequence belongs to the returned function, not to this action, which
    // keeps nothing between calls. Running the action again makes a new enumerator.
    EnumXmlElements() : EnumXmlElements::Functor({"xml", "xpath", "context_element"}) {
        this->setDefaultArgument("context_element", XmlElementPtr());
    }
    XmlEnumerator operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const std::string& xpath,
                             const XmlElementPtr& context) const {
        return detail::enumXmlElements(xml, xpath, context);
    }
};

template <class Traits>
class XmlFindFirstElement : public XmlFunctor<Traits, XmlFindFirstElement<Traits>, XmlElementPtr,
                                              XmlDocumentPtr, std::string, std::string, XmlElementPtr> {
public:
    static constexpr const char* kName = "xml_find_first_element";
    // No default is set for ns here, whereas the editing actions below give theirs an empty
    // string.
    XmlFindFirstElement() : XmlFindFirstElement::Functor({"xml", "name", "ns", "context_element"}) {
        this->setDefaultArgument("context_element", XmlElementPtr());
    }
    XmlElementPtr operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const std::string& name,
                             const std::string& ns, const XmlElementPtr& context) const {
        return detail::findFirstElement(xml, name, ns, context);
    }
};

template <class Traits>
class XmlHasElement : public XmlFunctor<Traits, XmlHasElement<Traits>, bool, XmlDocumentPtr, std::string,
                                        std::string, std::string, XmlElementPtr> {
public:
    static constexpr const char* kName = "xml_has_element";
    // Takes a name with its namespace as well as an XPath expression. Only the context has a
    // default; the choice between the two ways of searching is made in detail::hasElement.
    XmlHasElement() : XmlHasElement::Functor({"xml", "name", "ns", "xpath", "context_element"}) {
        this->setDefaultArgument("context_element", XmlElementPtr());
    }
    bool operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const std::string& name,
                    const std::string& ns, const std::string& xpath, const XmlElementPtr& context) const {
        return detail::hasElement(xml, name, ns, xpath, context);
    }
};

template <class Traits>
class IsEmptyXmlElement : public XmlFunctor<Traits, IsEmptyXmlElement<Traits>, bool, XmlElementPtr> {
public:
    static constexpr const char* kName = "is_empty_xml_element";
    IsEmptyXmlElement() : IsEmptyXmlElement::Functor({"element"}) {}
    // Tests the handle, not the content: an element without text, attributes or children gives
    // false, and only a null handle gives true. A workflow can use it on the result of a query
    // before passing that result to an action that refuses null.
    bool operator()(XmlContext<Traits>&, const XmlElementPtr& element) const { return element == nullptr; }
};

template <class Traits>
class GetXmlElementAttribute
    : public XmlFunctor<Traits, GetXmlElementAttribute<Traits>, std::string, XmlElementPtr, std::string> {
public:
    static constexpr const char* kName = "get_xml_element_attribute";
    GetXmlElementAttribute() : GetXmlElementAttribute::Functor({"element", "name"}) {}
    std::string operator()(XmlContext<Traits>&, const XmlElementPtr& element, const std::string& name) const {
        return detail::elementAttribute(element, name);
    }
};

template <class Traits>
class HasXmlElementAttribute
    : public XmlFunctor<Traits, HasXmlElementAttribute<Traits>, bool, XmlElementPtr, std::string> {
public:
    static constexpr const char* kName = "has_xml_element_attribute";
    HasXmlElementAttribute() : HasXmlElementAttribute::Functor({"element", "name"}) {}
    bool operator()(XmlContext<Traits>&, const XmlElementPtr& element, const std::string& name) const {
        return detail::hasElementAttribute(element, name);
    }
};

template <class Traits>
class GetXmlElementTextContent
    : public XmlFunctor<Traits, GetXmlElementTextContent<Traits>, std::string, XmlElementPtr> {
public:
    static constexpr const char* kName = "get_xml_element_text_content";
    GetXmlElementTextContent() : GetXmlElementTextContent::Functor({"element"}) {}
    std::string operator()(XmlContext<Traits>&, const XmlElementPtr& element) const {
        return detail::elementTextContent(element);
    }
};

// --- descriptions and building ------------------------------------------------

template <class Traits>
class XmlAttribute : public XmlFunctor<Traits, XmlAttribute<Traits>, std::shared_ptr<XmlAttributeData>,
                                       std::string, std::string, std::string, std::any> {
public:
    static constexpr const char* kName = "xml_attribute";
    XmlAttribute() : XmlAttribute::Functor({"name", "ns", "prefix", "value"}) {}
    std::shared_ptr<XmlAttributeData> operator()(XmlContext<Traits>&, const std::string& name,
                                                 const std::string& ns, const std::string& prefix,
                                                 const std::any& value) const {
        // The temporary is needed because std::make_shared initialises with parentheses, which an
        // aggregate accepts only from C++20 on. The finished strings are then moved into the
        // shared object.
        return std::make_shared<XmlAttributeData>(
            XmlAttributeData{name, ns, prefix, abstract_workflow::anyToString(value)});
    }
};

// Yields a description, not a DOM element; XmlElementPtr is the handle of the latter. Nothing is
// checked here, so a name that XML does not allow is stored as it stands and can be refused at the
// earliest when "xml_document" makes nodes of it.
template <class Traits>
class XmlElement : public XmlFunctor<Traits, XmlElement<Traits>, std::shared_ptr<XmlElementData>, std::string,
                                     std::string, std::string, std::any, XmlAttributeList, XmlElementList> {
public:
    static constexpr const char* kName = "xml_element";
    XmlElement()
        : XmlElement::Functor({"name", "ns", "prefix", "text_content", "attributes", "child_elements"}) {}
    std::shared_ptr<XmlElementData> operator()(XmlContext<Traits>&, const std::string& name,
                                               const std::string& ns, const std::string& prefix,
                                               const std::any& textContent, XmlAttributeList attributes,
                                               XmlElementList children) const {
        auto data = std::make_shared<XmlElementData>();
        data->name = name;
        data->ns = ns;
        data->prefix = prefix;
        data->textContent = abstract_workflow::anyToString(textContent);
        // Both lists come in by value so that they can be moved. Only the vector changes hands;
        // the descriptions in it remain shared with whoever else holds them.
        data->attributes = std::move(attributes);
        data->childElements = std::move(children);
        return data;
    }
};

template <class Traits>
class ImportXmlElement
    : public XmlFunctor<Traits, ImportXmlElement<Traits>, std::shared_ptr<XmlElementData>, XmlDocumentPtr> {
public:
    static constexpr const char* kName = "import_xml_element";
    ImportXmlElement() : ImportXmlElement::Functor({"xml"}) {}
    std::shared_ptr<XmlElementData> operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml) const {
        auto data = std::make_shared<XmlElementData>();
        // Stores the handle and copies no nodes. Since handles share one tree, an edit made to the
        // imported document after this action but before "xml_document" runs also shows in the
        // built document.
        data->importedDocument = xml;
        return data;
    }
};

template <class Traits>
class XmlDocument
    : public XmlFunctor<Traits, XmlDocument<Traits>, XmlDocumentPtr, std::shared_ptr<XmlElementData>> {
public:
    static constexpr const char* kName = "xml_document";
    XmlDocument() : XmlDocument::Functor({"root"}) {}
    XmlDocumentPtr operator()(XmlContext<Traits>& context,
                              const std::shared_ptr<XmlElementData>& root) const {
        // The whole description tree is complete by now, since root arrives as an argument. The
        // check still comes before the first DOM node is made.
        runtimeOf(context);
        return detail::buildDocument(root);
    }
};

// The sequences that gather descriptions: each runs its children in order
// and keeps the descriptions among their results (see gatherElements and
// gatherAttributes); other results are skipped.
template <class Traits, class Result, Result (*gather)(const std::vector<std::any>&)>
class GatheringSequence : public abstract_workflow::ISequenceAction<Traits> {
public:
    // Has to name exactly the type that execute puts into its std::any, because std::any_cast
    // matches types exactly and does no conversion. Both come from Result, so they cannot drift
    // apart.
    std::type_index resultType() const override { return typeid(Result); }
    std::any execute(XmlContext<Traits>& context) const override {
        std::vector<std::any> results;
        results.reserve(this->children.size());
        // Every child runs, even one whose result will be skipped, so children may be there for
        // their side effects alone. If one throws, the later ones do not run, gather is not
        // reached and the results so far are dropped.
        for (const auto& child : this->children) results.push_back(child->execute(context));
        return std::any(gather(results));
    }
};

// Adds only the list type and the function that picks the results. With three children that return
// an element description, a number and another element description, results holds three values and
// the list that comes out holds two.
template <class Traits>
class XmlElements : public GatheringSequence<Traits, XmlElementList, &detail::gatherElements> {};
// The same loop with another filter. The separate result type makes the list fit the "attributes"
// argument of "xml_element" and not its "child_elements".
template <class Traits>
class XmlAttributes : public GatheringSequence<Traits, XmlAttributeList, &detail::gatherAttributes> {};

// --- editing ---------------------------------------------------------------

template <class Traits>
class SetXmlAttribute : public XmlFunctor<Traits, SetXmlAttribute<Traits>, void, XmlElementPtr, std::string,
                                          std::string, std::string, std::any> {
public:
    static constexpr const char* kName = "set_attribute";
    // Here "context_element" is the element to be changed, not the optional starting point it is
    // in the queries, so it gets no default.
    SetXmlAttribute() : SetXmlAttribute::Functor({"context_element", "name", "ns", "prefix", "value"}) {
        // An std::string object and not a bare literal, which would be a const char pointer and
        // not the argument's type.
        this->setDefaultArgument("ns", std::string());
        this->setDefaultArgument("prefix", std::string());
    }
    void operator()(XmlContext<Traits>&, const XmlElementPtr& element, const std::string& name,
                    const std::string& ns, const std::string& prefix, const std::any& value) const {
        detail::setAttribute(element, name, ns, prefix, value);
    }
};

template <class Traits>
class SetXmlElementTextContent
    : public XmlFunctor<Traits, SetXmlElementTextContent<Traits>, void, XmlElementPtr, std::any> {
public:
    static constexpr const char* kName = "set_xml_element_text_content";
    SetXmlElementTextContent() : SetXmlElementTextContent::Functor({"element", "value"}) {}
    void operator()(XmlContext<Traits>&, const XmlElementPtr& element, const std::any& value) const {
        detail::setTextContent(element, value);
    }
};

// Shared body of the three inserting actions. Placement is a template argument, fixed for each
// action at compile time and out of a workflow's reach. Self is passed on to Functor so that the
// base sees the final action and not this helper.
template <class Traits, class Self, detail::Placement placement>
class InsertingAction : public XmlFunctor<Traits, Self, XmlElementPtr, XmlDocumentPtr, XmlElementPtr,
                                          std::string, std::string, std::string, std::string> {
public:
    // Only the visible name of the second argument differs between the actions; its type and
    // position stay the same, which is why one operator() can serve all three.
    explicit InsertingAction(const char* anchorName)
        : InsertingAction::Functor({"xml", anchorName, "name", "ns", "prefix", "text_content"}) {
        this->setDefaultArgument("ns", std::string());
        this->setDefaultArgument("prefix", std::string());
        this->setDefaultArgument("text_content", std::string());
    }
    XmlElementPtr operator()(XmlContext<Traits>&, const XmlDocumentPtr& xml, const XmlElementPtr& anchor,
                             const std::string& name, const std::string& ns, const std::string& prefix,
                             const std::string& textContent) const {
        // For "insert_xml_element_after" with only xml, sibling_element and name given, this
        // becomes insertElement(xml, sibling, Placement::After, name) with three empty strings for
        // ns, prefix and text.
        return detail::insertElement(xml, anchor, placement, name, ns, prefix, textContent);
    }
};

template <class Traits>
class AppendChildXmlElement
    : public InsertingAction<Traits, AppendChildXmlElement<Traits>, detail::Placement::AppendChild> {
public:
    static constexpr const char* kName = "append_child_xml_element";
    AppendChildXmlElement() : AppendChildXmlElement::InsertingAction("parent_element") {}
};

// An XML document has exactly one document element, so a sibling named here or in the "after"
// action should lie below it.
template <class Traits>
class InsertXmlElementBefore
    : public InsertingAction<Traits, InsertXmlElementBefore<Traits>, detail::Placement::Before> {
public:
    static constexpr const char* kName = "insert_xml_element_before";
    InsertXmlElementBefore() : InsertXmlElementBefore::InsertingAction("sibling_element") {}
};

template <class Traits>
class InsertXmlElementAfter
    : public InsertingAction<Traits, InsertXmlElementAfter<Traits>, detail::Placement::After> {
public:
    static constexpr const char* kName = "insert_xml_element_after";
    InsertXmlElementAfter() : InsertXmlElementAfter::InsertingAction("sibling_element") {}
};

// --- schemas and stylesheets ------------------------------------------------

template <class Traits>
class XsdValidation : public XmlFunctor<Traits, XsdValidation<Traits>, void, std::vector<char>,
                                        std::filesystem::path, std::string> {
public:
    static constexpr const char* kName = "xsd_validation";
    // The document argument is called "xml_bytes" here but "bytes" in "xslt_transformation";
    // workflows depend on these spellings.
    XsdValidation() : XsdValidation::Functor({"xml_bytes", "xsd_path", "target_namespace"}) {
        this->setDefaultArgument("target_namespace", std::string());
    }
    void operator()(XmlContext<Traits>& context, const std::vector<char>& bytes,
                    const std::filesystem::path& schema, const std::string& targetNamespace) const {
        // The arguments are evaluated before the call, so a workflow that is not running fails in
        // runtimeOf before the schema is touched. The user's files are passed along with the path,
        // so the body need not know the environment.
        detail::validateXsd(runtimeOf(context).environment().userFiles(), bytes, schema, targetNamespace);
    }
};

template <class Traits>
class XsltTransformation : public XmlFunctor<Traits, XsltTransformation<Traits>, std::vector<char>,
                                             std::vector<char>, std::filesystem::path> {
public:
    static constexpr const char* kName = "xslt_transformation";
    XsltTransformation() : XsltTransformation::Functor({"bytes", "xslt_path"}) {}
    std::vector<char> operator()(XmlContext<Traits>& context, const std::vector<char>& bytes,
                                 const std::filesystem::path& stylesheet) const {
        // Passes the whole environment by reference, where validation gets only the user's files.
        // The reference is meant for the duration of the call.
        return detail::transformXslt(runtimeOf(context).environment(), bytes, stylesheet);
    }
};

// Called once by the run-time's constructor. "xml_elements" belongs to the
// engine's argument-less family but gathers these descriptions.
template <class Traits>
void registerXmlActions(abstract_workflow::Parser<Traits>& parser) {
    // The functors member depends on Traits, which is why each call below needs the word template
    // before registerClass.
    auto& f = parser.functors;
    f.template registerClass<XmlBytes<Traits>>("xml_bytes");
    f.template registerClass<ParseXml<Traits>>("parse_xml");
    f.template registerClass<XsltTransformation<Traits>>("xslt_transformation");
    f.template registerClass<XpathValueRequest<Traits>>("xpath_value_request");
    f.template registerClass<XpathElementRequest<Traits>>("xpath_element_request");
    f.template registerClass<XmlFindFirstElement<Traits>>("xml_find_first_element");
    f.template registerClass<XmlHasElement<Traits>>("xml_has_element");
    f.template registerClass<GetXmlElementAttribute<Traits>>("get_xml_element_attribute");
    f.template registerClass<HasXmlElementAttribute<Traits>>("has_xml_element_attribute");
    f.template registerClass<GetXmlElementTextContent<Traits>>("get_xml_element_text_content");
    f.template registerClass<SetXmlElementTextContent<Traits>>("set_xml_element_text_content");
    f.template registerClass<EnumXmlElements<Traits>>("enum_xml_elements");
    f.template registerClass<XmlDocument<Traits>>("xml_document");
    f.template registerClass<XmlDocumentFromElement<Traits>>("xml_document_from_element");
    // This action and the next derive from ISequenceAction and run children instead of taking
    // named arguments, so they go into the parser's registry of sequences and not into functors.
    parser.sequences.template registerClass<XmlElements<Traits>>("xml_elements");
    parser.sequences.template registerClass<XmlAttributes<Traits>>("xml_attributes");
    f.template registerClass<XmlElement<Traits>>("xml_element");
    f.template registerClass<ImportXmlElement<Traits>>("import_xml_element");
    f.template registerClass<XmlAttribute<Traits>>("xml_attribute");
    f.template registerClass<XsdValidation<Traits>>("xsd_validation");
    f.template registerClass<SetXmlAttribute<Traits>>("set_attribute");
    f.template registerClass<InsertXmlElementBefore<Traits>>("insert_xml_element_before");
    f.template registerClass<InsertXmlElementAfter<Traits>>("insert_xml_element_after");
    f.template registerClass<AppendChildXmlElement<Traits>>("append_child_xml_element");
    f.template registerClass<IsEmptyXmlElement<Traits>>("is_empty_xml_element");
}

}  // namespace nuvex::orvo::workflow::action
