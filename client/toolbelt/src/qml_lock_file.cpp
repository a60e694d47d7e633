/*
 * Runs the waiting calls through runAsync, each with its own share of the lock file, and the other
 * calls directly on the caller's thread. Until a path is set there is no lock file: error then
 * gives Uninitialized, the boolean calls give false and unlock does nothing.
 */
#include "qml_lock_file.h"

#include "async/async_call.h"

namespace nuvex::orvo::client {

QmlLockFile::QmlLockFile(QObject* parent) : QObject(parent) {}

void QmlLockFile::setLockFilePath(const QString& path) {
    path_ = path;
    lockFile_ = std::make_shared<QLockFile>(path);
}

void QmlLockFile::setStaleLockTime(int value) {
    if (staleLockTime_ == value) return;
    staleLockTime_ = value;
    Q_EMIT staleLockTimeChanged();
}

QmlLockFile::LockError QmlLockFile::error() const {
    // The cast holds because LockError takes its values from QLockFile's own enumerators; only
    // Uninitialized is an addition.
    return lockFile_ ? static_cast<LockError>(lockFile_->error()) : Uninitialized;
}

bool QmlLockFile::locked() const {
    return lockFile_ && lockFile_->isLocked();
}

void QmlLockFile::lock(QJSValue done) {
    async_details::runAsync<bool>(done, [file = lockFile_] { return file ? file->lock() : false; });
}

void QmlLockFile::tryLock(int millisec, QJSValue done) {
    // The stale time is copied when the call is made, so a later setStaleLockTime does not touch
    // an attempt already waiting.
    async_details::runAsync<bool>(done, [file = lockFile_, stale = staleLockTime_, millisec] {
        if (!file) return false;
        file->setStaleLockTime(stale);
        return file->tryLock(millisec);
    });
}

void QmlLockFile::unlock() {
    if (lockFile_) lockFile_->unlock();
}

bool QmlLockFile::removeStaleLockFile() {
    return lockFile_ && lockFile_->removeStaleLockFile();
}

QVariantMap QmlLockFile::getLockInfo() const {
    qint64 pid = 0;
    QString hostname;
    QString appname;
    // A failed query gives an empty map, not one with pid 0.
    if (!lockFile_ || !lockFile_->getLockInfo(&pid, &hostname, &appname)) return {};
    return {{QStringLiteral("pid"), pid},
            {QStringLiteral("hostname"), hostname},
            {QStringLiteral("appname"), appname}};
}

}  // namespace nuvex::orvo::client
