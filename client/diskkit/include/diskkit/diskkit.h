// Diskkit: the QML engine's way to local files (context property
// "Diskkit"): paths and "file:" URLs, folders, whole files as bytes, Base64
// or text in a named encoding, and version numbers of program files.
//
// Paths: most methods accept a local path or a "file:" URL text; those that
// do not say so. Writes of whole files go through a temporary file that
// replaces the old one only once every byte is on disk, so a failed write
// leaves the old file as it was. Texts without a known encoding: see each
// method. All methods but the two asynchronous ones block the calling
// (GUI) thread; those run on Qt's global thread pool and call back on the
// object's thread with the plain result.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace nuvex::orvo::client::diskkit {

class FileInfo;

class Diskkit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString commonAppDataFolder READ commonAppDataFolder NOTIFY dummy)
    Q_PROPERTY(QString userAppDataFolder READ userAppDataFolder NOTIFY dummy)
    Q_PROPERTY(QString applicationDirPath READ applicationDirPath NOTIFY dummy)
    Q_PROPERTY(QString applicationFilePath READ applicationFilePath NOTIFY dummy)

public:
    explicit Diskkit(QObject* parent = nullptr);

    QString commonAppDataFolder() const { return m_commonAppDataFolder; }
    QString userAppDataFolder() const { return m_userAppDataFolder; }
    QString applicationDirPath() const;
    QString applicationFilePath() const;

    Q_INVOKABLE QUrl getUrlByFilepath(const QString& path) const;
    Q_INVOKABLE QString getPathByUrl(const QUrl& url) const;
    Q_INVOKABLE QString getUrlFromLocalPath(const QString& path) const;
    Q_INVOKABLE QString getFileName(const QString& absoluteFilePath) const;
    Q_INVOKABLE QString getCompleteFileBaseName(const QString& absoluteFilePath) const;
    Q_INVOKABLE QString getFileExtension(const QString& absoluteFilePath) const;

    Q_INVOKABLE bool exists(const QString& path) const;
    // Why the file or folder could be changed by an account other than
    // root, this person, the service's and the administrators'
    // (untrustedWriter); "" when it could not. What the client obeys from
    // the shared folders is honoured only when this is "".
    Q_INVOKABLE QString untrustedWriter(const QString& path) const;
    Q_INVOKABLE bool createDir(const QString& path) const;
    // A folder of the user's alone: the folder (0700) and each parent made
    // for it (0700, no default ACL taken from above), for files that
    // nobody else may read.
    Q_INVOKABLE bool createPrivateDir(const QString& path) const;
    Q_INVOKABLE bool existRelativeDir(const QString& path, const QString& relativePath) const;
    Q_INVOKABLE bool createRelativeDir(const QString& path, const QString& relativePath) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;
    Q_INVOKABLE bool copyFile(const QString& path, const QString& destination) const;
    Q_INVOKABLE QStringList getSubfolders(const QString& folder) const;
    Q_INVOKABLE QStringList getFiles(const QString& folder, const QStringList& filter = {},
                                     bool recursive = false) const;
    Q_INVOKABLE nuvex::orvo::client::diskkit::FileInfo* getFileInfo(const QString& path) const;

    Q_INVOKABLE QByteArray readFile(const QString& path) const;
    Q_INVOKABLE QString readFileToBase64(const QString& path) const;
    Q_INVOKABLE bool createFileFromBase64(const QString& path, const QString& contentBase64) const;
    Q_INVOKABLE bool createFile(const QString& path, const QByteArray& content) const;

    Q_INVOKABLE QString readTextFile(const QString& path, const QString& encoding) const;
    Q_INVOKABLE bool createFile(const QString& path, const QString& content, const QString& encoding) const;
    Q_INVOKABLE bool createTextFile(const QString& path, const QString& encoding,
                                    const QString& content) const;
    Q_INVOKABLE bool createTextFile(const QUrl& url, const QString& encoding, const QString& content) const;
    Q_INVOKABLE bool appendToTextFile(const QString& path, const QString& encoding,
                                      const QString& content) const;

    Q_INVOKABLE QString getFileVersion(const QString& path) const;
    Q_INVOKABLE QString getFileShortVersion(const QString& path) const;

    Q_INVOKABLE void readTextFileAsync(const QString& path, const QString& encoding, QJSValue done);
    Q_INVOKABLE void appendToTextFileAsync(const QString& path, const QString& encoding,
                                           const QString& content, QJSValue done);

    // A local path for a path or a "file:" URL text.
    static QString normalise(const QString& path);

Q_SIGNALS:
    void dummy();

private:
    QString m_commonAppDataFolder;
    QString m_userAppDataFolder;
};

}  // namespace nuvex::orvo::client::diskkit
