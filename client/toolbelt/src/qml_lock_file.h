// QmlLockFile (QML type LockFile): an inter-process lock on a file path over
// QLockFile. lock and tryLock wait on a pool thread and report through a
// JavaScript callback; the rest is immediate.
//
// A worker holds the QLockFile it works on, so that a new path, or the end
// of this object, while it waits cannot free the lock file under it: the old
// lock file then goes (and lets go of its lock) when the worker is done.
#pragma once

#include <QJSValue>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace nuvex::orvo::client {

class QmlLockFile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lockFilePath READ lockFilePath WRITE setLockFilePath NOTIFY lockFilePathChanged)
    Q_PROPERTY(int staleLockTime READ staleLockTime WRITE setStaleLockTime NOTIFY staleLockTimeChanged)
    Q_PROPERTY(LockError error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)

public:
    enum LockError {
        Uninitialized = -1,
        NoError = QLockFile::NoError,
        LockFailedError = QLockFile::LockFailedError,
        PermissionError = QLockFile::PermissionError,
        UnknownError = QLockFile::UnknownError,
    };
    Q_ENUM(LockError)

    explicit QmlLockFile(QObject* parent = nullptr);

    QString lockFilePath() const { return path_; }
    void setLockFilePath(const QString& path);
    int staleLockTime() const { return staleLockTime_; }
    void setStaleLockTime(int value);
    LockError error() const;
    bool locked() const;

    Q_INVOKABLE void lock(QJSValue done);
    Q_INVOKABLE void tryLock(int millisec, QJSValue done);
    Q_INVOKABLE void unlock();
    Q_INVOKABLE bool removeStaleLockFile();
    Q_INVOKABLE QVariantMap getLockInfo() const;

Q_SIGNALS:
    void lockFilePathChanged();
    void staleLockTimeChanged();
    void errorChanged();
    void lockedChanged();

private:
    QString path_;
    int staleLockTime_ = 30000;
    std::shared_ptr<QLockFile> lockFile_;
};

}  // namespace nuvex::orvo::client
