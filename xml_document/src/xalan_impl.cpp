// XSLT transformation with Xalan-C: compiled stylesheets, external string
// functions, and the resolver that keeps document(), xsl:import and
// xsl:include inside the transformer's base folder.
#include "path_bounds.h"

#include "utils/buffer_stream.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "utils/url.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"
#include "xml_document/xslt_transformer.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/stream.hpp>
#include <xalanc/ICUBridge/ICUBridgeCollationCompareFunctor.hpp>
#include <xalanc/ICUBridge/ICUFormatNumberFunctor.hpp>
#include <xalanc/PlatformSupport/DOMStringPrintWriter.hpp>
#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xalanc/XPath/Function.hpp>
#include <xalanc/XPath/XObjectFactory.hpp>
#include <xalanc/XPath/XObjectFactoryDefault.hpp>
#include <xalanc/XPath/XPathExecutionContext.hpp>
#include <xalanc/XPath/XPathFactoryBlock.hpp>
#include <xalanc/XSLT/StylesheetExecutionContextDefault.hpp>
#include <xalanc/XSLT/StylesheetRoot.hpp>
#include <xalanc/XSLT/XSLTEngineImpl.hpp>
#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTProcessorEnvSupportDefault.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanCompiledStylesheet.hpp>
#include <xalanc/XalanTransformer/XalanParsedSource.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xalanc/XalanTransformer/XalanTransformerProblemListener.hpp>
#include <xalanc/XalanTransformer/XercesDOMWrapperParsedSource.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ios>
#include <mutex>
#include <new>
#include <string>

namespace nuvex::orvo::xml {
namespace fs = std::filesystem;

namespace {

std::string lastErrorOf(const xalanc::XalanTransformer& transformer) {
    const char* text = transformer.getLastError();
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

// The memory of one transformer's engine, counted. The engine runs
// templates on stacks of its own on the heap, so an endless recursion shows
// as memory that grows until the process is killed; while a transformation
// runs, the memory it holds is bounded, and so is its time, checked as it
// allocates and as it writes output (a loop that does neither, which the
// engine's reuse of its objects allows, is not cut short). A bound that is
// hit fails one allocation with the library's out-of-memory exception (or
// one write) and is remembered; the allocations made while the engine
// unwinds succeed.
class XsltMemoryBudget : public xercesc::MemoryManager {
public:
    explicit XsltMemoryBudget(const XsltLimits& limits) : limits_(limits) {}

    xercesc::MemoryManager* getExceptionMemoryManager() override {
        return xercesc::XMLPlatformUtils::fgMemoryManager;
    }

    void* allocate(XMLSize_t size) override {
        if (armed_.load(std::memory_order_relaxed)) check(inUse_.load(std::memory_order_relaxed) + size);
        inUse_.fetch_add(size, std::memory_order_relaxed);
        auto* block = static_cast<std::max_align_t*>(std::malloc(sizeof(std::max_align_t) + size));
        if (block == nullptr) {
            inUse_.fetch_sub(size, std::memory_order_relaxed);
            throw xercesc::OutOfMemoryException();
        }
        *reinterpret_cast<std::size_t*>(block) = size;
        return block + 1;
    }

    void deallocate(void* p) override {
        if (p == nullptr) return;
        auto* block = static_cast<std::max_align_t*>(p) - 1;
        inUse_.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
        std::free(block);
    }

    // Bounds the allocations from now on, on top of what is held already
    // (the compiled stylesheet).
    void arm() {
        base_ = inUse_.load(std::memory_order_relaxed);
        deadline_ = std::chrono::steady_clock::now() + limits_.time;
        fault_.clear();
        allocations_ = 0;
        armed_.store(true, std::memory_order_relaxed);
    }
    // Whether the transformation has run out of time; the first time it
    // has, the fault is remembered and the bounds are off.
    bool timeIsUp() {
        if (!armed_.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() <= deadline_)
            return false;
        armed_.store(false, std::memory_order_relaxed);
        fault_ = timeFault();
        return true;
    }

    // Called as the engine enters a template call or an apply-templates,
    // with the number of entries on its variable stack: every such level
    // and every parameter and variable adds to it, so it grows with the
    // nesting of the calls however little memory each level takes.
    void checkDepth(std::size_t entries) {
        if (!armed_.load(std::memory_order_relaxed) || entries <= limits_.depth) return;
        armed_.store(false, std::memory_order_relaxed);
        fault_ = "the templates nested deeper than " + std::to_string(limits_.depth) +
                 " entries of the engine's stack: an endless recursion?";
        throw xercesc::OutOfMemoryException();
    }

    // Stops bounding and returns the bound that was hit, or "".
    std::string disarm() {
        armed_.store(false, std::memory_order_relaxed);
        return fault_;
    }

private:
    void check(std::size_t inUse) {
        std::string fault;
        if (inUse > base_ + limits_.memory) {
            fault = "the transformation took more than " + std::to_string(limits_.memory) +
                    " bytes of memory: templates nested too deep?";
        } else if ((++allocations_ & 0xFF) == 0 && std::chrono::steady_clock::now() > deadline_) {
            fault = timeFault();
        }
        if (fault.empty()) return;
        armed_.store(false, std::memory_order_relaxed);
        fault_ = fault;
        throw xercesc::OutOfMemoryException();
    }

    std::string timeFault() const {
        return "the transformation ran longer than " + std::to_string(limits_.time.count()) + " s";
    }

    const XsltLimits limits_;
    std::atomic<std::size_t> inUse_{0};
    std::atomic<bool> armed_{false};
    std::size_t base_ = 0;
    std::uint64_t allocations_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::string fault_;
};

// The engine's execution context, which hands its nesting to the budget
// whenever a template call or an apply-templates opens a level. One per
// transformer, set up as XalanTransformer sets up its own: ICU's collation
// and number formatting, which the library was built with.
class XsltBoundedContext : public xalanc::StylesheetExecutionContextDefault {
public:
    XsltBoundedContext(xalanc::MemoryManager& manager, XsltMemoryBudget& budget)
        : StylesheetExecutionContextDefault(manager), manager_(manager), budget_(budget) {
        installCollationCompareFunctor(xalanc::ICUBridgeCollationCompareFunctor::create(manager, true));
        installFormatNumberFunctor(xalanc::ICUFormatNumberFunctor::create(manager));
    }
    ~XsltBoundedContext() override {
        if (auto* collation = uninstallCollationCompareFunctor()) xalanc::XalanDestroy(manager_, *collation);
        if (auto* numbers = uninstallFormatNumberFunctor()) xalanc::XalanDestroy(manager_, *numbers);
    }
    XsltBoundedContext(const XsltBoundedContext&) = delete;
    XsltBoundedContext& operator=(const XsltBoundedContext&) = delete;

    void pushContextMarker() override {
        StylesheetExecutionContextDefault::pushContextMarker();
        budget_.checkDepth(static_cast<std::size_t>(getCurrentStackFrameIndex()));
    }

private:
    xalanc::MemoryManager& manager_;
    XsltMemoryBudget& budget_;
};

namespace {

// An output stream that writes into a byte vector it owns, up to a limit
// and while the transformation's time lasts: a write past either fails the
// stream, which makes the engine stop with its own write error.
class BytesOutputStream {
public:
    BytesOutputStream(std::size_t limit, XsltMemoryBudget& budget)
        : stream_(LimitedSink{&bytes_, &overflowed_, limit, &budget}) {}
    std::ostream& stream() { return stream_; }
    const std::vector<char>& bytes() {
        stream_.flush();
        return bytes_;
    }
    bool overflowed() const { return overflowed_; }

private:
    struct LimitedSink {
        using char_type = char;
        using category = boost::iostreams::sink_tag;
        std::vector<char>* bytes;
        bool* overflowed;
        std::size_t limit;
        XsltMemoryBudget* budget;
        std::streamsize write(const char* data, std::streamsize n) {
            if (budget->timeIsUp()) throw std::ios_base::failure("time limit");
            if (bytes->size() + static_cast<std::size_t>(n) > limit) {
                *overflowed = true;
                throw std::ios_base::failure("output limit");
            }
            bytes->insert(bytes->end(), data, data + n);
            return n;
        }
    };

    std::vector<char> bytes_;
    bool overflowed_ = false;
    boost::iostreams::stream<LimitedSink> stream_;
};

}  // namespace

// Opens only files inside the base folder. A refused resource is answered
// with an empty input (so nothing is read and no default resolution runs)
// and remembered, so that the operation fails even where the engine would
// carry on with an empty node set.
class XsltResolver : public xercesc::EntityResolver {
public:
    XsltResolver(const std::optional<fs::path>& base, FileReader reader) : reader_(std::move(reader)) {
        if (base) base_ = canonicalOf(*base);
    }

    xercesc::InputSource* resolveEntity(const XMLCh* /*publicId*/, const XMLCh* systemId) override {
        const std::string id = toUtf8(systemId);
        if (const std::optional<fs::path> path = allowed(id)) {
            if (!reader_) return new xercesc::LocalFileInputSource(XString(path->string()).c_str());
            if (const std::optional<std::vector<char>> bytes = reader_(*path)) {
                auto* copy = new XMLByte[bytes->size()];
                std::copy(bytes->begin(), bytes->end(), copy);
                return new xercesc::MemBufInputSource(copy, bytes->size(), systemId, true);
            }
        }
        if (refused_.empty()) refused_ = id;
        return new xercesc::MemBufInputSource(reinterpret_cast<const XMLByte*>(""), 0, systemId, false);
    }

    // The system id of the stylesheet, so that relative references resolve
    // against the base folder.
    std::u16string stylesheetSystemId() const {
        return base_.empty() ? std::u16string() : fromUtf8("file://" + (base_ / "stylesheet.xsl").string());
    }

    // The first refused resource since the last call, or "".
    std::string takeRefused() { return std::exchange(refused_, std::string()); }

private:
    std::optional<fs::path> allowed(const std::string& id) const {
        if (base_.empty()) return std::nullopt;
        std::string rest;
        if (id.rfind("file:///", 0) == 0)
            rest = urlDecode(id.substr(7));
        else if (id.rfind("file://localhost/", 0) == 0)
            rest = urlDecode(id.substr(16));
        else if (id.rfind("file:/", 0) == 0 && id.rfind("file://", 0) != 0)
            rest = urlDecode(id.substr(5));
        else if (id.find(':') == std::string::npos)
            rest = id;
        else
            return std::nullopt;
        fs::path path(rest);
        if (path.is_relative()) path = base_ / path;
        path = canonicalOf(path);
        if (!inside(path, base_)) return std::nullopt;
        return path;
    }

    fs::path base_;
    std::string refused_;
    FileReader reader_;
};

namespace aux {

// An external XPath function without arguments that returns text.
template <class R>
class XalanNoArgsFunction;

template <>
class XalanNoArgsFunction<std::string> : public xalanc::Function {
public:
    explicit XalanNoArgsFunction(std::function<std::string()> function) : function_(std::move(function)) {}

    using xalanc::Function::execute;
    xalanc::XObjectPtr execute(xalanc::XPathExecutionContext& context, xalanc::XalanNode* /*node*/,
                               const XObjectArgVectorType& /*args*/,
                               const xercesc::Locator* /*locator*/) const override {
        const std::u16string text = fromUtf8(function_());
        return context.getXObjectFactory().createString(
            xalanc::XalanDOMString(text.c_str(), context.getMemoryManager(), text.size()));
    }

    xalanc::Function* clone(xalanc::MemoryManager& manager) const override {
        return xalanc::XalanCopyConstruct(manager, *this);
    }

protected:
    const xalanc::XalanDOMString& getError(xalanc::XalanDOMString& buffer) const override { return buffer; }

private:
    std::function<std::string()> function_;
};

}  // namespace aux

// The external functions of one transformer, installed into the engine of
// every transformation.
class XsltFunctions {
public:
    struct Entry {
        xalanc::XalanDOMString ns;
        xalanc::XalanDOMString local;
        aux::XalanNoArgsFunction<std::string> function;
    };
    std::vector<Entry> entries;
};

XsltTransformer::XsltTransformer(const char* data, std::size_t length,
                                 const std::optional<fs::path>& baseFolder, const XsltLimits& limits,
                                 FileReader reader)
    : limits_(limits),
      resolver_(std::make_unique<XsltResolver>(baseFolder, std::move(reader))),
      memory_(std::make_unique<XsltMemoryBudget>(limits)),
      functions_(std::make_unique<XsltFunctions>()),
      context_(std::make_unique<XsltBoundedContext>(*memory_, *memory_)),
      transformer_(std::make_unique<xalanc::XalanTransformer>(*memory_)) {
    transformer_->setEntityResolver(resolver_.get());
    ConstBufferRefStream in(data, length);
    xalanc::XSLTInputSource source(in);
    const std::u16string systemId = resolver_->stylesheetSystemId();
    if (!systemId.empty()) source.setSystemId(systemId.c_str());
    const int status = transformer_->compileStylesheet(source, stylesheet_);
    const std::string refused = resolver_->takeRefused();
    if (status != 0 || !refused.empty() || stylesheet_ == nullptr) {
        const std::string detail = !refused.empty() ? "refused: " + refused : lastErrorOf(*transformer_);
        ORVO_THROW(Exception(Error::XsltStylesheetFailed)
                   << SpecificErrorMessage(detail) << boost::throw_function("XsltTransformer"));
    }
}

XsltTransformer::~XsltTransformer() = default;

void XsltTransformer::installFunction(std::function<std::string()> function, const std::string& namespaceUri,
                                      const std::string& name) {
    const std::u16string ns = fromUtf8(namespaceUri);
    const std::u16string local = fromUtf8(name);
    auto& manager = xalanc::XalanMemMgrs::getDefaultXercesMemMgr();
    functions_->entries.push_back({xalanc::XalanDOMString(ns.c_str(), manager, ns.size()),
                                   xalanc::XalanDOMString(local.c_str(), manager, local.size()),
                                   aux::XalanNoArgsFunction<std::string>(std::move(function))});
}

// What XalanTransformer::transform does, with an execution context that
// bounds the nesting: the library offers no other hook on it (a trace
// listener would make the engine evaluate every value-of twice).
int XsltTransformer::run(const xalanc::XalanParsedSource& source, xalanc::XSLTResultTarget& target,
                         std::string& detail) {
    xalanc::MemoryManager& manager = *memory_;
    xalanc::XalanMemMgrAutoPtr<xalanc::XalanParsedSourceHelper> helper(manager, source.createHelper(manager));
    xalanc::DOMSupport& domSupport = helper->getDOMSupport();
    xalanc::XMLParserLiaison& liaison = helper->getParserLiaison();
    liaison.setEntityResolver(resolver_.get());
    xalanc::XSLTProcessorEnvSupportDefault envSupport(manager);
    for (const auto& entry : functions_->entries)
        envSupport.installExternalFunctionLocal(entry.ns, entry.local, entry.function);
    xalanc::XObjectFactoryDefault objects(manager);
    xalanc::XPathFactoryBlock paths(manager);
    xalanc::XSLTEngineImpl processor(manager, liaison, envSupport, domSupport, objects, paths);
    envSupport.setProcessor(&processor);
    xalanc::XalanDOMString problems(manager);
    xalanc::DOMStringPrintWriter problemWriter(problems);
    xalanc::XalanTransformerProblemListener problemListener(manager, nullptr, &problemWriter);
    processor.setProblemListener(&problemListener);
    XsltBoundedContext& context = *context_;
    // As XalanTransformer leaves its context after each transformation.
    struct Reset {
        XsltBoundedContext& context;
        ~Reset() {
            context.setXPathEnvSupport(nullptr);
            context.setDOMSupport(nullptr);
            context.setXObjectFactory(nullptr);
            context.setXSLTProcessor(nullptr);
            context.reset();
        }
    };
    liaison.setExecutionContext(context);
    context.setXPathEnvSupport(&envSupport);
    context.setDOMSupport(&domSupport);
    context.setXObjectFactory(&objects);
    context.setXSLTProcessor(&processor);
    context.setStylesheetRoot(stylesheet_->getStylesheetRoot());
    const Reset reset{context};
    xalanc::XSLTInputSource document(source.getDocument(), manager);
    document.setSystemId(source.getURI().c_str());
    try {
        processor.process(document, target, context);
    } catch (const xalanc::XSLException& e) {
        if (problems.empty()) e.defaultFormat(problems);
        detail = ::nuvex::orvo::toUtf8(std::u16string_view(problems.c_str(), problems.length()));
        return -1;
    }
    return 0;
}

std::vector<char> XsltTransformer::transform(const char* data, std::size_t length) {
    const std::lock_guard<std::mutex> lock(mutex_);
    resolver_->takeRefused();
    std::shared_ptr<Document> input;
    try {
        input = std::make_shared<Document>(data, length);
    } catch (const Exception& e) {
        ORVO_THROW(Exception(Error::XsltTransformFailed)
                   << SpecificErrorMessage(e.what()) << boost::throw_function("transform"));
    }
    BytesOutputStream out(limits_.output, *memory_);
    int status = -1;
    std::string detail;
    memory_->arm();
    try {
        // The wrapper of the input document grows with the input, which is
        // bounded already; it is not counted.
        xalanc::XercesParserLiaison liaison(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
        liaison.setEntityResolver(resolver_.get());
        xalanc::XercesDOMSupport domSupport(liaison);
        const xalanc::XercesDOMWrapperParsedSource source(input->dom(), liaison, domSupport);
        xalanc::XSLTResultTarget target(out.stream());
        status = run(source, target, detail);
    } catch (const xalanc::XSLException& e) {
        const xalanc::XalanDOMString& message = e.getMessage();
        detail = ::nuvex::orvo::toUtf8(std::u16string_view(message.c_str(), message.length()));
    } catch (const std::exception& e) {
        detail = e.what();
    } catch (...) {
        detail = "the transformation failed";
    }
    const std::string bound = memory_->disarm();
    if (!bound.empty() || out.overflowed()) {
        status = -1;
        detail = !bound.empty() ? bound : "the output grew past " + std::to_string(limits_.output) + " bytes";
    }
    const std::string refused = resolver_->takeRefused();
    if (!refused.empty()) detail = "refused: " + refused;
    if (status != 0 || !refused.empty())
        ORVO_THROW(Exception(Error::XsltTransformFailed)
                   << SpecificErrorMessage(detail) << boost::throw_function("transform"));
    return out.bytes();
}

}  // namespace nuvex::orvo::xml
