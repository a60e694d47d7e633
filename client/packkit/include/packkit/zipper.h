// Zipper: packs a folder tree (zipDir) or a list of file items (zipFiles)
// into a ZIP archive for QML, written to a file or handed back as bytes. A
// file item is {"name", "localPath" or "content"}; names are written as
// UTF-8 with the UTF-8 flag. Both operations run on Qt's global thread pool
// with copies of their arguments and of `compress` at the call, and report
// to a callback: nothing for a file, the bytes for memory, or the error
// object. Local files are streamed; a file that cannot be read fails the
// call with its path.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace nuvex::orvo::client::packkit {

class Zipper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool compress READ compress WRITE setCompress NOTIFY compressChanged)

public:
    explicit Zipper(QObject* parent = nullptr);

    bool compress() const { return m_compress; }
    void setCompress(bool compress);

    Q_INVOKABLE void zipDir(const QString& dirPath, const QString& outFilePath,
                            const QStringList& ignoreExtensions, QJSValue done);
    Q_INVOKABLE void zipFiles(const QVariantList& files, const QString& outFilePath, QJSValue done);

Q_SIGNALS:
    void compressChanged();

private:
    bool m_compress = true;
};

}  // namespace nuvex::orvo::client::packkit
