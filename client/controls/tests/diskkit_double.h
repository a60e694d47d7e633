// Test double of the file-system object "Diskkit" for the controls' tests:
// the few calls they make, on real files below a folder of the test, with
// every write recorded and writes failing on demand.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Paths go through local() first, so a file URL and a plain path reach the same file and are
// recorded in the same form. The three properties share one change signal, so a recorded write
// also re-evaluates bindings to the other two.
class DiskkitDouble : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString userAppDataFolder MEMBER m_userAppDataFolder NOTIFY changed)
    Q_PROPERTY(QStringList writes MEMBER m_writes NOTIFY changed)
    Q_PROPERTY(bool failWrites MEMBER m_failWrites NOTIFY changed)

public:
    using QObject::QObject;

    Q_INVOKABLE void clearWrites() {
        m_writes.clear();
        Q_EMIT changed();
    }
    Q_INVOKABLE bool exists(const QString& path) const { return QFileInfo::exists(local(path)); }
    // Removal is not recorded in writes and does not obey failWrites.
    Q_INVOKABLE bool removeFile(const QString& path) const { return QFile::remove(local(path)); }
    Q_INVOKABLE bool createDir(const QString& path) {
        m_writes.append(local(path));
        Q_EMIT changed();
        // With failWrites set the && stops before mkpath, so the folder is not made although the
        // attempt is recorded.
        return !m_failWrites && QDir().mkpath(local(path));
    }
    Q_INVOKABLE QByteArray readFile(const QString& path) const {
        QFile file(local(path));
        // A file that cannot be opened reads as empty, the same as an empty one; exists() tells
        // them apart.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The encoding is accepted to match the call but ignored: content is read, and written by
    // createFile, as UTF-8.
    Q_INVOKABLE QString readTextFile(const QString& path, const QString& /*encoding*/ = {}) const {
        return QString::fromUtf8(readFile(path));
    }
    Q_INVOKABLE bool createFile(const QString& path, const QString& content,
                                const QString& /*encoding*/ = {}) {
        // Recorded before the outcome is known, so a test can also see attempts that failed.
        m_writes.append(local(path));
        Q_EMIT changed();
        if (m_failWrites) return false;
        const QString file = local(path);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        const QByteArray bytes = content.toUtf8();
        // The count is compared in bytes, not characters: one Cyrillic letter is two bytes in
        // UTF-8. The flush brings errors of the buffered write into the result.
        return out.write(bytes) == bytes.size() && out.flush();
    }

Q_SIGNALS:
    void changed();

private:
    static QString local(const QString& path) {
        const QUrl url(path);
        return url.isLocalFile() ? url.toLocalFile() : path;
    }

    QString m_userAppDataFolder;
    QStringList m_writes;
    bool m_failWrites = false;
};
