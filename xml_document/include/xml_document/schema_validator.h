// Checks XML documents against an XML Schema with the Xerces-C SAX2 parser
// and collects the parser's messages as readable texts.
//
//   auto* reader = XMLReaderFactory::createXMLReader(XMLPlatformUtils::fgMemoryManager, nullptr);
//   SchemaValidator::setFeatures(reader);
//   SchemaValidator validator(reader);                  // owns the reader
//   if (!validator.validate(bytes, "/etc/orvo/schemas/req.xsd", std::nullopt)) ... validator.errors()
//
// The schema comes only from the path the caller gives. What an instance
// document names in xsi:schemaLocation is never loaded, and the schemas'
// own imports, includes and redefines are read only from files inside the
// schema root (by default the folder of the schema; setSchemaRoot widens it,
// for schema sets that import "../common/" files). Nothing is fetched from
// the network; external entities and DTDs are refused and entity expansion
// is bounded, as for documents.
//
// A validator and its reader belong to one thread. Each validation starts
// with empty message lists; grammars loaded by a parse stay cached in the
// reader for later ones.
#pragma once

#include "xml_document/file_reader.h"

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::xml {

// Collects every report as "[WARNING]", "[ERROR]" or "[FATAL]", " at line ",
// the line, ", col ", the column, ": " and the parser's message (UTF-8).
class XmlErrorHandler : public xercesc::ErrorHandler {
public:
    ~XmlErrorHandler() override;
    void warning(const xercesc::SAXParseException& e) override;
    void error(const xercesc::SAXParseException& e) override;
    void fatalError(const xercesc::SAXParseException& e) override;
    void resetErrors() override;

    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<std::string>& fatalErrors() const { return fatalErrors_; }

private:
    std::vector<std::string> warnings_;
    std::vector<std::string> errors_;
    std::vector<std::string> fatalErrors_;
};

class SchemaResolver;
struct ValidatorGuard;
class BoundsHandler;

class SchemaValidator {
public:
    // Namespaces, prefixes, multiple imports, validation, schema processing,
    // grammar caching on; validation errors not fatal.
    static void setFeatures(xercesc::SAX2XMLReader* reader);

    // Takes ownership of `reader` and installs the error handler.
    explicit SchemaValidator(xercesc::SAX2XMLReader* reader);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    // The folder tree that imports and includes may be read from. Drops the
    // grammars cached so far.
    void setSchemaRoot(const std::filesystem::path& folder);
    // Reads the schema and what it imports and includes through `reader`
    // from then on.
    void setFileReader(FileReader reader);

    // True when the document is valid: no errors and no fatal errors
    // (warnings do not count). With a non-empty target namespace the schema
    // is bound to it; without one it is the no-namespace schema; an empty one
    // binds neither. An empty schema path or document: error 6; an exception
    // during the parse: error 8 (its text kept). A schema that cannot be found
    // or read, or one outside the schema root, shows up as messages and false.
    // The reader's schema settings are put back in every case.
    bool validate(const char* data, std::size_t length, const std::string& schemaPath,
                  const std::optional<std::string>& targetNamespace);
    bool validate(const std::vector<char>& document, const std::string& schemaPath,
                  const std::optional<std::string>& targetNamespace) {
        return validate(document.data(), document.size(), schemaPath, targetNamespace);
    }

    const std::vector<std::string>& errors() const { return handler_->errors(); }
    const std::vector<std::string>& fatalErrors() const { return handler_->fatalErrors(); }
    const std::vector<std::string>& warnings() const { return handler_->warnings(); }

private:
    bool parse(const char* data, std::size_t length);

    std::unique_ptr<xercesc::SAX2XMLReader> reader_;
    std::unique_ptr<XmlErrorHandler> handler_;
    std::unique_ptr<ValidatorGuard> guard_;
    std::unique_ptr<BoundsHandler> bounds_;
    std::optional<std::filesystem::path> schemaRoot_;
};

}  // namespace nuvex::orvo::xml
