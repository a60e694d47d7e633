// FileInfo: facts about one file, as Diskkit.getFileInfo fills them; every
// property is writable, and a change of any of them emits changed().
// TemporaryDir: a new folder in the system's temporary folder that lives
// exactly as long as the object; `path` is empty when it could not be made.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

namespace nuvex::orvo::client::diskkit {

class FileInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString absolutePath READ absolutePath WRITE setAbsolutePath NOTIFY changed)
    Q_PROPERTY(QString absoluteDirPath READ absoluteDirPath WRITE setAbsoluteDirPath NOTIFY changed)
    Q_PROPERTY(QString completeSuffix READ completeSuffix WRITE setCompleteSuffix NOTIFY changed)
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix NOTIFY changed)
    Q_PROPERTY(quint64 size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(QDateTime created READ created WRITE setCreated NOTIFY changed)

public:
    explicit FileInfo(QObject* parent = nullptr);

    QString name() const { return m_name; }
    QString absolutePath() const { return m_absolutePath; }
    QString absoluteDirPath() const { return m_absoluteDirPath; }
    QString completeSuffix() const { return m_completeSuffix; }
    QString suffix() const { return m_suffix; }
    quint64 size() const { return m_size; }
    QDateTime created() const { return m_created; }

    void setName(const QString& value) { assign(m_name, value); }
    void setAbsolutePath(const QString& value) { assign(m_absolutePath, value); }
    void setAbsoluteDirPath(const QString& value) { assign(m_absoluteDirPath, value); }
    void setCompleteSuffix(const QString& value) { assign(m_completeSuffix, value); }
    void setSuffix(const QString& value) { assign(m_suffix, value); }
    void setSize(quint64 value) { assign(m_size, value); }
    void setCreated(const QDateTime& value) { assign(m_created, value); }

Q_SIGNALS:
    void changed();

private:
    template <class T>
    void assign(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Q_EMIT changed();
    }

    QString m_name;
    QString m_absolutePath;
    QString m_absoluteDirPath;
    QString m_completeSuffix;
    QString m_suffix;
    quint64 m_size = 0;
    QDateTime m_created;
};

class TemporaryDir : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)

public:
    explicit TemporaryDir(QObject* parent = nullptr);

    QString path() const;

Q_SIGNALS:
    void pathChanged();  // never emitted: the path is fixed at creation

private:
    QTemporaryDir m_dir;
};

}  // namespace nuvex::orvo::client::diskkit
