// XML document parsing, with a print and an XPath walk over what was read;
// and the query path without a DOM, which must answer as the DOM does.
#include "reached.h"

#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/global_initializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    static xml::DocumentFactory::GlobalInitializer libraries;
    const char* text = reinterpret_cast<const char*>(data);
    std::shared_ptr<xml::Document> document;
    try {
        // Held as the library hands documents out: elements share their document.
        document = std::make_shared<xml::Document>(text, size);
        fuzz::reached();
        document->toBytes(0, false);
        document->selectElements("//*[@Id or @ID or @id]");
    } catch (const Exception&) {
    }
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
    return 0;
}
