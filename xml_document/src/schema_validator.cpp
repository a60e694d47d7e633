#include "xml_document/schema_validator.h"

#include "hostile_input.h"
#include "path_bounds.h"

#include "utils/exception.h"
#include "utils/url.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/xml_string.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <optional>
#include <system_error>

XERCES_CPP_NAMESPACE_USE

namespace nuvex::orvo::xml {
namespace fs = std::filesystem;

namespace {

std::string report(const char* label, const SAXParseException& e) {
    return std::string(label) + " at line " + std::to_string(e.getLineNumber()) + ", col " +
           std::to_string(e.getColumnNumber()) + ": " + toUtf8(e.getMessage());
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A system id as a local path: plain paths and file: URLs; anything with
// another scheme (http:, https:, ftp:, ...) gives nothing.
std::optional<fs::path> localPath(const std::string& systemId) {
    if (startsWith(systemId, "file://")) {
        std::string rest = systemId.substr(7);
        if (!rest.empty() && rest.front() != '/') {
            // file://host/path: only the local host.
            const auto slash = rest.find('/');
            if (slash == std::string::npos || rest.compare(0, slash, "localhost") != 0) return std::nullopt;
            rest = rest.substr(slash);
        }
        return fs::path(urlDecode(rest));
    }
    if (startsWith(systemId, "file:")) return fs::path(urlDecode(systemId.substr(5)));
    const auto colon = systemId.find(':');
    const auto slash = systemId.find('/');
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash) && colon > 1)
        return std::nullopt;  // a URL scheme
    return fs::path(systemId);
}

// The schema's location as the parser takes it: a file URI of the absolute
// path, each segment percent-encoded. A plain path would be split at its
// blanks (the location property lists namespace and path pairs), and its
// non-ASCII letters would not survive the parser's URL handling.
std::string fileUri(const std::string& path) {
    const std::string absolute = fs::absolute(path).string();
    std::string uri = "file://";
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = absolute.find('/', start);
        uri += urlEncode(
            std::string_view(absolute).substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) return uri;
        uri += '/';
        start = slash + 1;
    }
}

}  // namespace

// Reads schemas only from the files the validation allows: the caller's
// schema, and imports, includes and redefines inside the schema root.
// Everything else (instance xsi:schemaLocation hints, entities, DTDs, URLs)
// is skipped: with default resolution off, a null answer loads nothing.
class SchemaResolver : public XMLEntityResolver {
public:
    void allow(const fs::path& schema, const fs::path& root) {
        schema_ = canonicalOf(schema);
        root_ = canonicalOf(root);
    }
    void clear() {
        schema_.clear();
        root_.clear();
    }
    void setReader(FileReader reader) { reader_ = std::move(reader); }

    InputSource* resolveEntity(XMLResourceIdentifier* resource) override {
        if (resource == nullptr || schema_.empty()) return nullptr;
        const auto type = resource->getResourceIdentifierType();
        const std::optional<fs::path> path = localPath(toUtf8(resource->getSystemId()));
        if (!path) return nullptr;
        if (type == XMLResourceIdentifier::SchemaGrammar) {
            if (canonicalOf(*path) != schema_) return nullptr;
            return open(schema_);
        }
        if (type != XMLResourceIdentifier::SchemaImport && type != XMLResourceIdentifier::SchemaInclude &&
            type != XMLResourceIdentifier::SchemaRedefine)
            return nullptr;
        fs::path target = *path;
        if (target.is_relative()) {
            const std::optional<fs::path> base = localPath(toUtf8(resource->getBaseURI()));
            if (!base) return nullptr;
            target = base->parent_path() / target;
        }
        target = canonicalOf(target);
        if (!inside(target, root_)) return nullptr;
        return open(target);
    }

private:
    InputSource* open(const fs::path& path) const {
        if (!reader_) return new LocalFileInputSource(XString(path.string()).c_str());
        const std::optional<std::vector<char>> bytes = reader_(path);
        if (!bytes) return nullptr;
        auto* copy = new XMLByte[bytes->size()];
        std::copy(bytes->begin(), bytes->end(), copy);
        // Its own system id, so that what it includes resolves beside it.
        auto* source =
            new MemBufInputSource(copy, bytes->size(), XString(fileUri(path.string())).c_str(), true);
        return source;
    }

    fs::path schema_;
    fs::path root_;
    FileReader reader_;
};

struct ValidatorGuard {
    SecurityManager securityManager;
    SchemaResolver resolver;
};

// Thrown when a document type starts and the document layer has not read
// the document yet (see SchemaValidator::parse).
struct DocumentTypeAhead {};

// The validator builds no tree, but a document's entities still expand and
// its elements still nest while it is read: the same bounds as for the DOM
// parser, fresh for each document.
class BoundsHandler : public DefaultHandler {
public:
    // `documentTypeRead`: the document layer has read the document, or the
    // reader admits no internal subset.
    void reset(std::size_t inputLength, bool documentTypeRead) {
        bounds_.emplace(inputLength);
        documentTypeRead_ = documentTypeRead;
    }

    void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        if (!documentTypeRead_) throw DocumentTypeAhead();
    }

    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const,
                      const Attributes& attributes) override {
        std::size_t bytes = 0;
        for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
            bytes += 2 * XMLString::stringLen(attributes.getValue(i));
        bounds_->startElement(bytes);
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
        bounds_->endElement();
    }
    void characters(const XMLCh* const, const XMLSize_t length) override { bounds_->characters(2 * length); }
    void startEntity(const XMLCh* const) override { bounds_->startEntity(); }
    void endEntity(const XMLCh* const) override { bounds_->endEntity(); }

private:
    std::optional<InputBounds> bounds_;
    bool documentTypeRead_ = false;
};

XmlErrorHandler::~XmlErrorHandler() = default;

void XmlErrorHandler::warning(const SAXParseException& e) {
    warnings_.push_back(report("[WARNING]", e));
}
void XmlErrorHandler::error(const SAXParseException& e) {
    errors_.push_back(report("[ERROR]", e));
}
void XmlErrorHandler::fatalError(const SAXParseException& e) {
    fatalErrors_.push_back(report("[FATAL]", e));
}

void XmlErrorHandler::resetErrors() {
    warnings_.clear();
    errors_.clear();
    fatalErrors_.clear();
}

void SchemaValidator::setFeatures(SAX2XMLReader* reader) {
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader->setFeature(XMLUni::fgXercesHandleMultipleImports, true);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    reader->setFeature(XMLUni::fgXercesSchema, true);
    reader->setFeature(XMLUni::fgXercesValidationErrorAsFatal, false);
    reader->setFeature(XMLUni::fgXercesUseCachedGrammarInParse, true);
    reader->setFeature(XMLUni::fgXercesCacheGrammarFromParse, true);
}

SchemaValidator::SchemaValidator(SAX2XMLReader* reader)
    : reader_(reader),
      handler_(std::make_unique<XmlErrorHandler>()),
      guard_(std::make_unique<ValidatorGuard>()),
      bounds_(std::make_unique<BoundsHandler>()) {
    reader_->setErrorHandler(handler_.get());
    reader_->setContentHandler(bounds_.get());
    reader_->setLexicalHandler(bounds_.get());
    // Outside documents are hostile, whatever reader the caller made.
    guard_->securityManager.setEntityExpansionLimit(kEntityExpansionLimit);
    reader_->setProperty(XMLUni::fgXercesSecurityManager, &guard_->securityManager);
    reader_->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader_->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    auto* impl = dynamic_cast<SAX2XMLReaderImpl*>(reader_.get());
    if (impl == nullptr) throw std::invalid_argument("SchemaValidator needs a reader of XMLReaderFactory");
    impl->setXMLEntityResolver(&guard_->resolver);
}

SchemaValidator::~SchemaValidator() {
    handler_.reset();
    reader_.reset();
    bounds_.reset();
}

void SchemaValidator::setSchemaRoot(const fs::path& folder) {
    schemaRoot_ = folder;
    // Grammars cached under the old root may lack what the new one admits.
    reader_->resetCachedGrammarPool();
}

void SchemaValidator::setFileReader(FileReader reader) {
    guard_->resolver.setReader(std::move(reader));
}

bool SchemaValidator::validate(const char* data, std::size_t length, const std::string& schemaPath,
                               const std::optional<std::string>& targetNamespace) {
    if (schemaPath.empty()) ORVO_THROW(Exception(Error::InvalidData) << boost::throw_function("validate"));
    const std::string location = fileUri(schemaPath);
    if (targetNamespace && !targetNamespace->empty()) {
        reader_->setProperty(XMLUni::fgXercesSchemaExternalSchemaLocation,
                             const_cast<XMLCh*>(XString(*targetNamespace + " " + location).c_str()));
    } else if (!targetNamespace) {
        reader_->setProperty(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                             const_cast<XMLCh*>(XString(location).c_str()));
    }
    const bool loadSchema = reader_->getFeature(XMLUni::fgXercesLoadSchema);
    reader_->setFeature(XMLUni::fgXercesLoadSchema, true);
    guard_->resolver.allow(schemaPath, schemaRoot_ ? *schemaRoot_ : fs::path(schemaPath).parent_path());
    struct Restore {
        SchemaValidator* self;
        bool loadSchema;
        ~Restore() {
            self->guard_->resolver.clear();
            self->reader_->setFeature(XMLUni::fgXercesLoadSchema, loadSchema);
            self->reader_->setProperty(XMLUni::fgXercesSchemaExternalSchemaLocation, nullptr);
            self->reader_->setProperty(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation, nullptr);
        }
    } restore{this, loadSchema};
    return parse(data, length);
}

bool SchemaValidator::parse(const char* data, std::size_t length) {
    if (data == nullptr || length == 0)
        ORVO_THROW(Exception(Error::InvalidData) << boost::throw_function("validate"));
    try {
        const MemBufInputSource source(reinterpret_cast<const XMLByte*>(data), length, u"", false);
        handler_->resetErrors();
        // A reader that caches the grammars it reads refuses any internal
        // subset as it starts (Xerces' checkInternalDTD), before it is read.
        bounds_->reset(length, reader_->getFeature(XMLUni::fgXercesCacheGrammarFromParse));
        try {
            reader_->parse(source);
        } catch (const DocumentTypeAhead&) {
            // A reader that admits an internal subset would expand what its
            // entities declare where these bounds do not see it (attribute
            // values, defaults, parameter entities): the document layer's
            // parse, which bounds what a document type may declare, reads
            // the document first. Past a bound it is refused with that
            // detail; otherwise its parse bounded the work of this one, which
            // reports the document's own errors.
            try {
                const Document document(data, length);
            } catch (const Exception& e) {
                if (const std::string* detail = specificErrorMessage(e)) throw InputBoundExceeded(*detail);
            }
            handler_->resetErrors();
            bounds_->reset(length, true);
            reader_->parse(source);
        }
    } catch (const std::exception& e) {
        ORVO_THROW(Exception(Error::ValidationFailed, e.what()) << boost::throw_function("validate"));
    } catch (const XMLException& e) {
        // Not a standard exception: the library's text goes into the detail.
        ORVO_THROW(Exception(Error::ValidationFailed)
                   << SpecificErrorMessage(toUtf8(e.getMessage())) << boost::throw_function("validate"));
    } catch (...) {
        ORVO_THROW(Exception(Error::ValidationFailed) << boost::throw_function("validate"));
    }
    return handler_->errors().empty() && handler_->fatalErrors().empty();
}

}  // namespace nuvex::orvo::xml
