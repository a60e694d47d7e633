// XML document parsing, with a print and an XPath walk over what was read;
// the same bytes read from a file, which must parse alike; and the query
// paths without a DOM (the bytes queried once, a document read for XPath),
// which must answer as the DOM does.
#include "reached.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/global_initializer.h"

#include <sys/mman.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nuvex::orvo::Exception;

// The texts, or the error's code.
struct Answer {
    std::optional<std::vector<std::string>> texts;
    int code = 0;
    bool operator==(const Answer&) const = default;
};

template <class F>
Answer answerOf(F&& evaluate) {
    Answer answer;
    try {
        answer.texts = evaluate();
    } catch (const Exception& e) {
        answer.code = e.code().value();
    } catch (const std::exception&) {
        answer.code = -1;
    }
    return answer;
}

// The library's own serializer, set as print sets it: the layer writes
// UTF-8 itself and must write these bytes.
std::string libraryPrint(const xercesc::DOMDocument* document) {
    using namespace xercesc;
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kLs);
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> serializer(
        impl->createLSSerializer(), [](DOMLSSerializer* s) { s->release(); });
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(impl->createLSOutput(),
                                                                [](DOMLSOutput* o) { o->release(); });
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
    serializer->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, true);
    MemBufFormatTarget target;
    output->setByteStream(&target);
    serializer->write(document, output.get());
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

// The input as a file: a memory file rewritten for each input, opened by its
// path as any file is.
std::string asFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz-xml", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
}

// What a refused parse or print says: the error's code and detail.
std::string refusalOf(const nuvex::orvo::Exception& e) {
    const std::string* detail = nuvex::orvo::specificErrorMessage(e);
    return std::to_string(e.code().value()) + " " + (detail != nullptr ? *detail : "");
}

std::string parsedAs(const std::vector<char>& printed) {
    return "parsed " + std::string(printed.begin(), printed.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    const char* text = reinterpret_cast<const char*>(data);
    std::shared_ptr<xml::Document> document;
    // "parsed" and the print, or the refusal: what the file must give too.
    std::string fromBytes;
    try {
        // Held as the library hands documents out: elements share their document.
        document = std::make_shared<xml::Document>(text, size);
        fuzz::reached();
        fromBytes = parsedAs(document->toBytes(0, false));
        nuvex::orvo::xml::PrintOptions options;
        options.document = document->dom();
        if (std::string(nuvex::orvo::xml::print(options)) != libraryPrint(document->dom())) __builtin_trap();
        document->selectElements("//*[@Id or @ID or @id]");
    } catch (const Exception& e) {
        if (fromBytes.empty()) fromBytes = refusalOf(e);
    }
    // Read from a file as the parse goes, the same bytes give the same
    // tree or the same refusal.
    std::string fromFile;
    try {
        fromFile = parsedAs(xml::Document(asFile(data, size)).toBytes(0, false));
    } catch (const Exception& e) {
        fromFile = refusalOf(e);
    }
    if (fromBytes != fromFile) __builtin_trap();
    // A document type sends the query path to the DOM parse: one
    // expression shows that; without one each is compared.
    const bool doctype = document && document->dom()->getDoctype() != nullptr;
    for (const char* expression : {"//@*", "string(/*)", "//node()", "string(count(//text()))"}) {
        const Answer fromDom = answerOf([&]() -> std::vector<std::string> {
            if (!document) throw Exception(xml::Error::ParseFailed);
            return document->evaluate(expression);
        });
        const Answer fromBytes = answerOf([&] { return xml::evaluateBytes(text, size, expression); });
        if (!(fromDom == fromBytes)) __builtin_trap();
        if (!document || doctype) break;
    }
    // Read for XPath, the same bytes give the same refusal, or the same
    // answers from the tree read from them before there is a DOM and then
    // the same print from the DOM made from the bytes kept. One whose first
    // use is a selection of nodes has its DOM parse make the XPath tree,
    // which answers as the one walked from the DOM.
    const xml::ParseOptions forXpath{.forXpath = true};
    const char* const expressions[] = {"//node() | //@*", "//*/@*[last()]/.."};
    std::string readForXpath;
    try {
        const auto read = std::make_shared<xml::Document>(text, size, forXpath);
        if (!document) __builtin_trap();
        for (const char* expression : expressions)
            if (!(answerOf([&] { return read->evaluate(expression); }) ==
                  answerOf([&] { return document->evaluate(expression); })))
                __builtin_trap();
        readForXpath = parsedAs(read->toBytes(0, false));
    } catch (const Exception& e) {
        if (readForXpath.empty()) readForXpath = refusalOf(e);
    }
    if (readForXpath != fromBytes) __builtin_trap();
    if (document) {
        const auto selected = std::make_shared<xml::Document>(text, size, forXpath);
        selected->selectNodes(nullptr, "/");
        for (const char* expression : expressions)
            if (!(answerOf([&] { return selected->evaluate(expression); }) ==
                  answerOf([&] { return document->evaluate(expression); })))
                __builtin_trap();
    }
    return 0;
}
