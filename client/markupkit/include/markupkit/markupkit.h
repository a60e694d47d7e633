// Markupkit: XML operations for the QML of forms and extensions (context
// property "Markupkit"): an XSLT transformation, two XPath queries and the
// background inspection of an XSD schema or schema archive.
//
// The synchronous operations run on the calling thread, share nothing, and
// give an empty value on any failure. Input documents and stylesheets are
// treated as hostile: no external entity, DTD, document(), xsl:include or
// xsl:import reaches a file or host. The XML libraries must have been
// started (startXmlLibraries) before the first call.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nuvex::orvo::client::markupkit {

// Starts Xerces-C, Xalan-C and XML-Security-C once per process, shared with
// every other plug-in that needs them, and never stops them: Xalan-C allows
// one start per process, and every engine that imports the module shares it.
void startXmlLibraries();

class Markupkit : public QObject {
    Q_OBJECT
public:
    explicit Markupkit(QObject* parent = nullptr);

    // The output of `xslt` applied to `xml`, decoded with the codec named
    // `resultEncoding`; empty on failure (a failed transformation is logged).
    Q_INVOKABLE QString xsltTransform(const QByteArray& xml, const QByteArray& xslt,
                                      const QString& resultEncoding) const;
    // The texts of the XPath result; empty on failure and for numbers.
    Q_INVOKABLE QStringList xpathRequest(const QByteArray& xml, const QString& xPath) const;
    // The element at `index` of the selection as a document of its own.
    Q_INVOKABLE QByteArray xpathElementRequest(const QByteArray& xml, const QString& xPath,
                                               int index = 0) const;
    // Inspects the schema file in the background; `done` receives the
    // result object or the error object.
    Q_INVOKABLE void parseXsdSchema(const QString& fileName, QJSValue done) const;
};

}  // namespace nuvex::orvo::client::markupkit
