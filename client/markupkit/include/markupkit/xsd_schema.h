// What an XSD file or a ZIP archive of XSD files says about an SMEV 3
// service: the target namespace of its root schema, the SMEV version of the
// shared schemas beside it, and whether it is a directive schema. Only the
// target namespaces are read; nothing is compiled or validated. Pure
// functions over their own bytes, safe from any thread once the XML
// libraries run.
#pragma once

#include <QVariantMap>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::client::markupkit {

enum class SmevVersion { Unknown = 0, V1_2 = 1, V1_3 = 2 };

// "", "1.2", "1.3".
const char* smevVersionName(SmevVersion version);

struct XsdSchemaInfo {
    std::string targetNamespace;
    SmevVersion smevVersion = SmevVersion::Unknown;
    bool isDirective = false;
    bool isValid = false;
    std::string parsingError;
};

// {"targetNamespace", "smev3Version", "isDirective", "isValid", "parsingError"}.
QVariantMap toVariantMap(const XsdSchemaInfo& info);

// The root element's "targetNamespace", or an empty one and the failure's text.
std::pair<std::string, std::string> getTargetNamespace(const std::vector<char>& bytes);

// ".xsd", ".zip" (exact, case-sensitive) or "".
std::string getFileExtension(const std::string& name);

XsdSchemaInfo parseXsd(const std::vector<char>& content, const std::string& extension);

// Archive errors other than those of one entry throw the "zip" Exception.
XsdSchemaInfo parseXsdArchive(const std::vector<char>& content);

// The whole inspection of a file, as parseXsdSchema's task runs it.
QVariantMap inspectSchemaFile(const QString& fileName);

}  // namespace nuvex::orvo::client::markupkit
