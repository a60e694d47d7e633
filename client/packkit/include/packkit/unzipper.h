// Unzipper: lists and unpacks ZIP archives for QML. An archive comes as
// bytes, as Base64 text or as a file path; it is read into a map of entry
// name to bytes (`files`) or extracted into a folder (`filesPaths` lists what
// was written). The blocking functions run on the calling thread and keep
// their outcome in the properties; the asynchronous ones run on Qt's global
// thread pool, share nothing with the object, and hand their outcome (or the
// error object) to a callback. Entry names without the UTF-8 flag are CP866.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace nuvex::orvo::client::packkit {

class Unzipper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap files READ files NOTIFY filesChanged)
    Q_PROPERTY(QString destinationDirectory READ destinationDirectory WRITE setDestinationDirectory)
    Q_PROPERTY(QVariantList filesPaths READ filesPaths NOTIFY filesPathsChanged)

public:
    explicit Unzipper(QObject* parent = nullptr);

    QVariantMap files() const { return m_files; }
    QString destinationDirectory() const { return m_destinationDirectory; }
    void setDestinationDirectory(const QString& folder);
    QVariantList filesPaths() const { return m_filesPaths; }

    Q_INVOKABLE bool unzip(const QByteArray& bytes);
    Q_INVOKABLE bool unzipBase64(const QString& base64);
    Q_INVOKABLE bool unzipFromFile(const QString& zipFilePath);
    Q_INVOKABLE QStringList getFileNames(const QByteArray& bytes) const;
    Q_INVOKABLE QStringList getFileNamesFromBase64(const QString& base64) const;
    Q_INVOKABLE QStringList getFileNamesFromFile(const QString& zipFilePath) const;
    Q_INVOKABLE void unzipAsync(const QByteArray& bytes, const QString& dstDirPath, QJSValue done);
    Q_INVOKABLE void unzipBase64Async(const QString& base64, const QString& dstDirPath, QJSValue done);
    Q_INVOKABLE void unzipFromFileAsync(const QString& zipFilePath, const QString& dstDirPath, QJSValue done);

Q_SIGNALS:
    void filesChanged();
    void filesPathsChanged();

private:
    QVariantMap m_files;
    QString m_destinationDirectory;
    QVariantList m_filesPaths;
};

}  // namespace nuvex::orvo::client::packkit
