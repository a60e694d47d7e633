// XmlStreamReader: walks a large XML document element by element without
// building a tree, over bytes given through `data` (appended, so several
// pieces form one input) or over the file `fileName` (which replaces any
// input). Errors show only as readNextElement() returning false, with a
// critical message in the log. Lives on the QML engine's thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <memory>

namespace nuvex::orvo::client::markupkit {

class XmlStreamReader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray data READ data WRITE setData)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)

public:
    explicit XmlStreamReader(QObject* parent = nullptr);
    ~XmlStreamReader() override;

    QByteArray data() const { return m_data; }
    void setData(const QByteArray& bytes);
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& path);

    Q_INVOKABLE bool readNextElement();
    Q_INVOKABLE QString elementName() const;
    Q_INVOKABLE QVariantMap elementAttributes() const;
    Q_INVOKABLE QString readElementText();
    Q_INVOKABLE void clear();

private:
    QByteArray m_data;
    QString m_fileName;
    QXmlStreamReader m_reader;
    std::unique_ptr<QFile> m_file;
};

}  // namespace nuvex::orvo::client::markupkit
