/*
 * Reads the targetNamespace of XSD schemas, alone or packed in a zip archive, and reports the
 * outcome as a variant map. inspectSchemaFile loads the bytes and passes them with the file's
 * extension to parseXsd, which reads a lone schema itself and hands archives to parseXsdArchive.
 * In an archive, schemas of the known shared namespaces only set the version and the directive
 * flag, and one other top-level schema has to supply the namespace. isValid is set only on
 * success; failures leave a text in parsingError.
 */
#include "markupkit/xsd_schema.h"

#include "packcore/unzipper.h"
#include "utils/buffer_stream.h"
#include "utils/file.h"
#include "xml_document/document.h"

#include <map>
#include <memory>

namespace nuvex::orvo::client::markupkit {

namespace {

// Matched as whole strings. An entry found here only sets the archive's version and never counts
// as its root schema.
const std::map<std::string, SmevVersion> kBasicNamespaces = {
    {"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/basic/1.3", SmevVersion::V1_3},
};

// Works like the table above, but a match also sets isDirective.
const std::map<std::string, SmevVersion> kDirectiveNamespaces = {
    {"urn://x-artefacts-smev-gov-ru/services/message-exchange/types/directive/1.3", SmevVersion::V1_3},
};

// The size test has to come first: the sizes are unsigned, so 1 - 4 would wrap to a huge position
// and compare would throw.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Takes the version of a shared SMEV schema; false when the archive already
// holds another one.
bool takeVersion(XsdSchemaInfo& info, SmevVersion version) {
    if (info.smevVersion == SmevVersion::Unknown) {
        info.smevVersion = version;
        return true;
    }
    if (info.smevVersion == version) return true;
    // The version found first stays in info, and the callers return at once after a false.
    info.parsingError = "Invalid archive: different SMEV versions";
    return false;
}

}  // namespace

const char* smevVersionName(SmevVersion version) {
    switch (version) {
        case SmevVersion::V1_2:
            return "1.2";
        case SmevVersion::V1_3:
            return "1.3";
        // Reached for Unknown, which is also what a lone .xsd reports, as only archives are
        // checked for a version.
        default:
            return "";
    }
}

QVariantMap toVariantMap(const XsdSchemaInfo& info) {
    return {
        {QStringLiteral("targetNamespace"), QString::fromStdString(info.targetNamespace)},
        {QStringLiteral("smev3Version"), QString::fromUtf8(smevVersionName(info.smevVersion))},
        {QStringLiteral("isDirective"), info.isDirective},
        {QStringLiteral("isValid"), info.isValid},
        {QStringLiteral("parsingError"), QString::fromStdString(info.parsingError)},
    };
}

// Returns the namespace and the error text. The error is filled only when parsing threw; a
// well-formed document without the attribute gives two empty strings, and parseXsdArchive words
// its message by that difference.
std::pair<std::string, std::string> getTargetNamespace(const std::vector<char>& bytes) {
    try {
        auto document = std::make_shared<xml::Document>(bytes.data(), bytes.size());
        return {document->root()->getAttribute("targetNamespace"), {}};
    } catch (const std::exception& e) {
        return {{}, e.what()};
    }
}

// Case matters: "a.xsd" gives ".xsd", while "a.XSD" gives an empty string, which parseXsd then
// refuses.
std::string getFileExtension(const std::string& name) {
    if (endsWith(name, ".xsd")) return ".xsd";
    if (endsWith(name, ".zip")) return ".zip";
    return {};
}

XsdSchemaInfo parseXsd(const std::vector<char>& content, const std::string& extension) {
    XsdSchemaInfo info;
    if (extension == ".xsd") {
        // The parser's error text is dropped, so a file that is not XML and a schema without the
        // attribute end with the same message.
        info.targetNamespace = getTargetNamespace(content).first;
        if (info.targetNamespace.empty()) {
            info.parsingError = "Invalid xsd schema: No targetNamespace found";
        } else {
            info.isValid = true;
        }
        return info;
    }
    if (extension == ".zip") return parseXsdArchive(content);
    info.parsingError = "Invalid xsd schema: invalid file extension: " + extension;
    return info;
}

// Stops at the first bad entry and returns what was gathered until then: a second root, for
// instance, leaves the first root's namespace in the result beside the error.
XsdSchemaInfo parseXsdArchive(const std::vector<char>& content) {
    XsdSchemaInfo info;
    ConstBufferRefStream in(content);
    // Opening the archive and listing its names happen outside the try below, so their exceptions
    // go to the caller; only a failed read of an entry becomes a parsingError.
    const zip::Unzipper archive(in, zip::CyrillicEncoding::Oem);
    std::vector<char> entry;
    for (const std::u16string& name : archive.getFileNames()) {
        // Separators are unified in a copy, because readFileContent needs the name as the archive
        // gave it. "sub\a.xsd" becomes "sub/a.xsd" and is skipped as lying in a folder.
        std::u16string flat = name;
        for (char16_t& c : flat)
            if (c == u'\\') c = u'/';
        if (flat.find(u'/') != std::u16string::npos) continue;
        entry.clear();
        try {
            BufferRefStream out(entry);
            archive.readFileContent(name, out);
        } catch (const std::exception& e) {
            info.parsingError = e.what();
            return info;
        }
        auto [ns, error] = getTargetNamespace(entry);
        // Every top-level entry must be XML with a targetNamespace, whatever its extension; one
        // stray text file fails the whole archive.
        if (ns.empty()) {
            info.parsingError = !error.empty() ? error
                                               : "Invalid xsd content in " +
                                                     QString::fromStdU16String(name).toStdString() +
                                                     ": no targetNamespace";
            return info;
        }
        if (auto basic = kBasicNamespaces.find(ns); basic != kBasicNamespaces.end()) {
            if (!takeVersion(info, basic->second)) return info;
            continue;
        }
        if (auto directive = kDirectiveNamespaces.find(ns); directive != kDirectiveNamespaces.end()) {
            if (!takeVersion(info, directive->second)) return info;
            info.isDirective = true;
            continue;
        }
        if (!info.targetNamespace.empty()) {
            info.parsingError = "Invalid archive: there are many root xsd-files";
            return info;
        }
        info.targetNamespace = ns;
    }
    // An archive that is empty, or holds only shared schemas or sub-folders, ends here without a
    // root; the version may be set all the same.
    if (!info.targetNamespace.empty()) {
        info.isValid = true;
    } else {
        info.parsingError = "Invalid xsd schema: No targetNamespace found";
    }
    return info;
}

QVariantMap inspectSchemaFile(const QString& fileName) {
    std::vector<char> content;
    try {
        content = readFile(std::filesystem::path(fileName.toStdU16String()));
    } catch (const std::exception& e) {
        // This map has two keys, unlike the five of toVariantMap, so readers must expect the
        // others to be absent.
        return {{QStringLiteral("parsingError"),
                 QStringLiteral("Ошибка при чтении файла: ") + QString::fromUtf8(e.what())},
                {QStringLiteral("isValid"), false}};
    }
    return toVariantMap(parseXsd(content, getFileExtension(fileName.toStdString())));
}

}  // namespace nuvex::orvo::client::markupkit
