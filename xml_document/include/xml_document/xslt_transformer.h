// xml::XsltTransformer: one compiled XSLT 1.0 stylesheet (Xalan-C) applied to
// XML byte buffers.
//
// A transformer is compiled once and reused: transform may be called from
// any thread, and a mutex runs the calls on one transformer one after
// another. Construction and installFunction are the owner's, before the
// transformer is shared. The output's form is what the stylesheet's
// xsl:output asks for.
//
// The stylesheet is compiled from memory. document(), xsl:import and
// xsl:include resolve only to files inside the optional base folder (relative
// references resolve against it); without one, and for anything outside it or
// any URL of another scheme, they are refused and the compilation or the
// transformation fails. Input documents are parsed as hostile, like
// xml::Document: no external entity or DTD is read, expansion is bounded.
//
// Stylesheets may be hostile too: a transformation stops with error 4 when
// it passes one of its XsltLimits (its memory, output, time or nesting).
//
// The XML libraries must be started first (DocumentFactory::GlobalInitializer).
#pragma once

#include "xml_document/file_reader.h"

#include <xalanc/Include/PlatformDefinitions.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace XALAN_CPP_NAMESPACE {
class XalanTransformer;
class XalanCompiledStylesheet;
class XalanParsedSource;
class XSLTResultTarget;
}  // namespace XALAN_CPP_NAMESPACE

namespace nuvex::orvo::xml {

class XsltResolver;
class XsltMemoryBudget;
class XsltFunctions;
class XsltBoundedContext;

// The bounds of one transformation. The engine keeps its template calls on
// stacks of its own on the heap, so the depth of an endless recursion shows
// as memory the transformation holds beyond its compiled stylesheet; the
// library then takes time of the order of the square of that memory to
// unwind, which the default keeps to a few seconds (a runaway recursion
// stopped at 32 MiB unwinds in about three).
struct XsltLimits {
    std::size_t memory = 32 * 1024 * 1024;
    std::size_t output = 64 * 1024 * 1024;  // bytes
    // Checked as the engine allocates and as it writes output; a loop that
    // does neither runs on.
    std::chrono::seconds time{60};
    // Entries on the engine's variable stack: each template call and each
    // apply-templates takes one, each parameter and variable in scope one
    // more. An endless recursion stops here after a few hundredths of a
    // second, with little memory to give back; a recursion of 5000 levels
    // with two parameters still runs.
    std::size_t depth = 20000;
};

class XsltTransformer {
public:
    // Compiles the stylesheet (read in place). Failure: error 5 from
    // "XsltTransformer", Xalan's text as SpecificErrorMessage.
    // `reader` reads what document(), xsl:include and xsl:import name.
    XsltTransformer(const char* data, std::size_t length,
                    const std::optional<std::filesystem::path>& baseFolder = std::nullopt,
                    const XsltLimits& limits = {}, FileReader reader = {});
    explicit XsltTransformer(const std::vector<char>& stylesheet,
                             const std::optional<std::filesystem::path>& baseFolder = std::nullopt,
                             const XsltLimits& limits = {}, FileReader reader = {})
        : XsltTransformer(stylesheet.data(), stylesheet.size(), baseFolder, limits, std::move(reader)) {}
    ~XsltTransformer();
    XsltTransformer(const XsltTransformer&) = delete;
    XsltTransformer& operator=(const XsltTransformer&) = delete;

    // Installs `function` as the XPath function `name` of `namespaceUri` for
    // this transformer only. It takes any number of arguments and ignores
    // them; an empty callable fails the call with std::bad_function_call.
    void installFunction(std::function<std::string()> function, const std::string& namespaceUri,
                         const std::string& name);

    // The stylesheet applied to the input document. Failure (input that is
    // not XML included): error 4 from "transform", Xalan's text as
    // SpecificErrorMessage; the transformer stays usable.
    std::vector<char> transform(const char* data, std::size_t length);
    std::vector<char> transform(const std::vector<char>& input) {
        return transform(input.data(), input.size());
    }

private:
    // One transformation; fills `detail` and returns non-zero on failure.
    int run(const xalanc::XalanParsedSource& source, xalanc::XSLTResultTarget& target, std::string& detail);

    XsltLimits limits_;
    std::unique_ptr<XsltResolver> resolver_;
    std::unique_ptr<XsltMemoryBudget> memory_;  // outlives the engine, which allocates from it
    std::unique_ptr<XsltFunctions> functions_;
    std::unique_ptr<XsltBoundedContext> context_;  // allocates from memory_
    std::unique_ptr<xalanc::XalanTransformer> transformer_;
    const xalanc::XalanCompiledStylesheet* stylesheet_ = nullptr;
    std::mutex mutex_;
};

}  // namespace nuvex::orvo::xml
