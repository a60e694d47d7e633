/*
 * Feeds a Qt stream reader from memory or a file and moves it from one start tag to the next.
 * Name, attributes and text depend on its current position, so read the attributes before the
 * text, which moves the reader to the end tag.
 */
#include "markupkit/xml_stream_reader.h"

#include <QLoggingCategory>

namespace nuvex::orvo::client::markupkit {

namespace {
Q_LOGGING_CATEGORY(lcStreamReader, "orvo.markupkit")
}

XmlStreamReader::XmlStreamReader(QObject* parent) : QObject(parent) {}

XmlStreamReader::~XmlStreamReader() {
    // m_file is declared after m_reader and so destroyed first; the reader must let go of it
    // before that.
    m_reader.setDevice(nullptr);
}

void XmlStreamReader::setData(const QByteArray& bytes) {
    // The property keeps only the latest piece, while the reader accumulates them.
    m_data = bytes;
    m_reader.addData(bytes);
}

void XmlStreamReader::setFileName(const QString& path) {
    m_fileName = path;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        qCCritical(lcStreamReader).noquote() << QStringLiteral("Ошибка при открытии файла: ") + path;
    // The reader switches to the new file before the assignment below deletes the old one.
    m_reader.setDevice(file.get());
    m_file = std::move(file);
}

bool XmlStreamReader::readNextElement() {
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.tokenType() == QXmlStreamReader::Invalid)
            qCCritical(lcStreamReader).noquote()
                << QStringLiteral("Ошибка разбора xml: ") + m_reader.errorString();
        if (m_reader.isStartElement()) return true;
    }
    return false;
}

QString XmlStreamReader::elementName() const {
    return m_reader.name().toString();
}

QVariantMap XmlStreamReader::elementAttributes() const {
    QVariantMap out;
    if (!m_reader.isStartElement()) return out;
    for (const QXmlStreamAttribute& a : m_reader.attributes())
        out.insert(a.name().toString(), a.value().toString());
    return out;
}

QString XmlStreamReader::readElementText() {
    if (!m_reader.isStartElement()) return {};
    // A child element inside the text puts the reader in error, and the next readNextElement()
    // returns false.
    return m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
}

void XmlStreamReader::clear() {
    m_reader.clear();
    if (m_file) m_file->close();
}

}  // namespace nuvex::orvo::client::markupkit
