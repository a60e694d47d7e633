// The small native services of the QML layer: folders, files with a chosen
// code page, UUIDs, time, processes, Qt's application proxy ("Utils"), the
// clipboard ("Clipboard"), the engine's component cache ("CacheManager"),
// and the value types TempDirectory, ModuleVersion and FileInfo. All run on
// the GUI thread and return at once, except sleep.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class QQmlEngine;

namespace nuvex::orvo::client {

class QmlErrorCode;

class Toolbelt : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString applicationDirPath() const;
    Q_INVOKABLE QString applicationFilePath() const;
    Q_INVOKABLE QString commonAppDataDir() const;
    Q_INVOKABLE QString userAppDataDir() const;
    // Writes windows-1251, as readTextFile reads; a folder, open or write
    // failure comes back as the error (category "iostream"), owned by QML.
    Q_INVOKABLE nuvex::orvo::client::QmlErrorCode* createTextFile(const QString& path,
                                                                  const QString& text) const;
    Q_INVOKABLE QString readTextFile(const QString& path) const;
    Q_INVOKABLE QString readTextFileWithEncoding(const QString& path, const QString& encoding) const;
    Q_INVOKABLE QString readBinaryFileAsBase64(const QString& path) const;
    Q_INVOKABLE QString generateUuid() const;
    Q_INVOKABLE QUrl urlFromLocalFile(const QString& filePath) const;
    Q_INVOKABLE QString currentMSecsSinceEpoch() const;
    // wcstoul's reading into 32 bits: an overflow gives 4294967295, a minus
    // sign the negation modulo 2^32, no number 0.
    Q_INVOKABLE QString stoul(const QString& number, int base) const;
    Q_INVOKABLE bool runProcess(const QString& programm, const QStringList& arguments) const;
    Q_INVOKABLE bool runProcess(const QString& programm) const;
    // The program file this process started from, again (program_restart.h).
    Q_INVOKABLE bool restartProgram() const;
    Q_INVOKABLE QByteArray stringToUtf8(const QString& str) const;
    Q_INVOKABLE void sleep(int ms) const;
    Q_INVOKABLE void setApplicationProxy(const QString& url, int port) const;
    Q_INVOKABLE void clearApplicationProxy() const;
};

class QmlClipboardProxy : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY dataChanged)
public:
    explicit QmlClipboardProxy(QObject* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
Q_SIGNALS:
    void dataChanged();
};

class QmlCacheManager : public QObject {
    Q_OBJECT
public:
    explicit QmlCacheManager(QQmlEngine* engine, QObject* parent = nullptr);
    Q_INVOKABLE void trimComponentCache();
    Q_INVOKABLE void clearComponentCache();

private:
    QPointer<QQmlEngine> engine_;
};

class QmlTempDirectory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
public:
    explicit QmlTempDirectory(QObject* parent = nullptr);
    QString path() const { return dir_.path(); }
Q_SIGNALS:
    void pathChanged();

private:
    QTemporaryDir dir_;
};

class QmlModuleVersion : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString modulePath READ modulePath WRITE setModulePath NOTIFY changed)
    Q_PROPERTY(uint major READ major NOTIFY changed)
    Q_PROPERTY(uint minor READ minor NOTIFY changed)
    Q_PROPERTY(uint spack READ spack NOTIFY changed)
    Q_PROPERTY(uint build READ build NOTIFY changed)
public:
    explicit QmlModuleVersion(QObject* parent = nullptr);
    QString modulePath() const { return modulePath_; }
    // Reads the version at every write, the same path too.
    void setModulePath(const QString& path);
    uint major() const { return major_; }
    uint minor() const { return minor_; }
    uint spack() const { return spack_; }
    uint build() const { return build_; }
Q_SIGNALS:
    void changed();

private:
    QString modulePath_;
    uint major_ = 0;
    uint minor_ = 0;
    uint spack_ = 0;
    uint build_ = 0;
};

class QmlFileInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(quint64 size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QString sha256 READ sha256 WRITE setSha256 NOTIFY changed)
public:
    using QObject::QObject;
    QString name() const { return name_; }
    quint64 size() const { return size_; }
    QString sha256() const { return sha256_; }
    void setName(const QString& value);
    void setSize(quint64 value);
    void setSha256(const QString& value);
Q_SIGNALS:
    void changed();

private:
    QString name_;
    quint64 size_ = 0;
    QString sha256_;
};

}  // namespace nuvex::orvo::client
