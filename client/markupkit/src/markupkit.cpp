/*
 * Converts bytes and strings from QML for the XML libraries, runs one operation and turns its
 * outcome back into Qt types. The synchronous calls keep no state in the object, so their order
 * does not matter. Exceptions they catch become empty results, which QML cannot tell from an empty
 * answer. Schema inspection instead runs as a task that reports through its callback.
 */
#include "markupkit/markupkit.h"

#include "async/async_call.h"
#include "markupkit/xsd_schema.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "xml_document/document.h"
#include "xml_document/error.h"
#include "xml_document/global_initializer.h"
#include "xml_document/xslt_transformer.h"

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <QLoggingCategory>
#include <QTextCodec>
#include <memory>

namespace nuvex::orvo::client::markupkit {

namespace {

Q_LOGGING_CATEGORY(lcMarkupkit, "orvo.markupkit")

std::shared_ptr<xml::Document> parse(const QByteArray& xml) {
    return std::make_shared<xml::Document>(xml.constData(), static_cast<std::size_t>(xml.size()));
}

// A new document whose only child is a deep copy of `node`; a node that a
// document cannot hold (a text) throws the DOM's error.
std::shared_ptr<xml::Document> documentFromNode(const xercesc::DOMNode* node) {
    static const XMLCh kCore[] = {xercesc::chLatin_C, xercesc::chLatin_o, xercesc::chLatin_r,
                                  xercesc::chLatin_e, xercesc::chNull};
    xercesc::DOMImplementation* impl = xercesc::DOMImplementationRegistry::getDOMImplementation(kCore);
    if (impl == nullptr) throw std::runtime_error("no DOM implementation");
    xercesc::DOMDocument* dom = impl->createDocument();
    try {
        // A DOM node belongs to the document that made it, and appending it to another is refused.
        // importNode makes a copy owned by the new document, and true includes the whole subtree.
        dom->appendChild(dom->importNode(node, true));
    } catch (...) {
        // Nothing else owns the raw document yet, so it is released before the error travels on.
        dom->release();
        throw;
    }
    return std::make_shared<xml::Document>(dom);
}

}  // namespace

void startXmlLibraries() {
    xml::startLibrariesOnce();
}

Markupkit::Markupkit(QObject* parent) : QObject(parent) {}

QString Markupkit::xsltTransform(const QByteArray& xml, const QByteArray& xslt,
                                 const QString& resultEncoding) const {
    QTextCodec* codec = QTextCodec::codecForName(resultEncoding.toLatin1());
    if (codec == nullptr) {
        qCWarning(lcMarkupkit).noquote() << "Неизвестная кодировка:" << resultEncoding;
        return {};
    }
    try {
        // No base folder: document(), xsl:include and xsl:import reach nothing.
        xml::XsltTransformer transformer(xslt.constData(), static_cast<std::size_t>(xslt.size()));
        const std::vector<char> out =
            transformer.transform(xml.constData(), static_cast<std::size_t>(xml.size()));
        if (out.empty()) return {};
        // The codec only decodes and its name does not reach the transformer, so it must match the
        // encoding the stylesheet writes: UTF-8 bytes D0 96 read as windows-1251 give two
        // characters instead of one.
        return codec->toUnicode(out.data(), static_cast<int>(out.size()));
    } catch (const Exception& e) {
        const std::string* detail = specificErrorMessage(e);
        ORVO_LOG_PLAIN(error) << "Ошибка xslt-преобразования: " << (detail ? *detail : std::string(e.what()));
    } catch (const std::exception&) {
    }
    return {};
}

QStringList Markupkit::xpathRequest(const QByteArray& xml, const QString& xPath) const {
    try {
        QStringList out;
        for (const std::string& text :
             xml::evaluateBytes(xml.constData(), static_cast<std::size_t>(xml.size()), xPath.toStdString()))
            out.append(QString::fromStdString(text));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray Markupkit::xpathElementRequest(const QByteArray& xml, const QString& xPath, int index) const {
    try {
        const auto document = parse(xml);
        const std::vector<xercesc::DOMNode*> nodes = document->selectNodes(nullptr, xPath.toStdString());
        // The cast lets one test cover both ends: -1 becomes 4294967295 and is rejected like an
        // index past the last node.
        if (static_cast<unsigned>(index) >= nodes.size()) return {};
        const std::vector<char> bytes =
            documentFromNode(nodes[static_cast<unsigned>(index)])->toBytes(xml::kEncodingUtf8, false);
        return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
    } catch (const std::exception&) {
        return {};
    } catch (const xercesc::DOMException&) {
        // DOMException does not derive from std::exception, so it needs its own handler; selecting
        // a text node ends here.
        return {};
    }
}

void Markupkit::parseXsdSchema(const QString& fileName, QJSValue done) const {
    // The task holds its own copy of the name and does not capture this object, so it relies on
    // the lifetime of neither.
    async_details::runAsync<QVariantMap>(done, [fileName] { return inspectSchemaFile(fileName); });
}

}  // namespace nuvex::orvo::client::markupkit
