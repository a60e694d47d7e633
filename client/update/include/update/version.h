// Versions and releases of a product, as records and as QML types.
//
// A Version keeps its four parts (major, minor, revision, build) as texts,
// as they were read; comparisons convert them to numbers, so 1.10 follows
// 1.9 while 01.2.3.4 and 1.2.3.4 are neither less nor equal. A Release
// owns its Version; a LastVersion names the last released version and its
// installer file; a LastVersionInfo is what an update check learned.
// Objects belong to the thread of their QObject.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace nuvex::orvo::client {

class Version : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString major READ major WRITE setMajor)
    Q_PROPERTY(QString minor READ minor WRITE setMinor)
    Q_PROPERTY(QString revision READ revision WRITE setRevision)
    Q_PROPERTY(QString build READ build WRITE setBuild)

public:
    explicit Version(QObject* parent = nullptr);
    // Each part becomes the decimal text of its unsigned value ("007" is "7",
    // a part that is no number is "0").
    Version(const QString& major, const QString& minor, const QString& revision, const QString& build,
            QObject* parent = nullptr);
    Version(unsigned major, unsigned minor, unsigned revision, unsigned build, QObject* parent = nullptr);

    QString major() const { return major_; }
    QString minor() const { return minor_; }
    QString revision() const { return revision_; }
    QString build() const { return build_; }
    void setMajor(const QString& value) { major_ = value; }
    void setMinor(const QString& value) { minor_ = value; }
    void setRevision(const QString& value) { revision_ = value; }
    void setBuild(const QString& value) { build_ = value; }

    // All four parts null.
    Q_INVOKABLE bool isNull() const;
    // All four parts non-empty.
    Q_INVOKABLE bool isValid() const;
    // "major.minor_(revision.build)".
    Q_INVOKABLE QString toString() const;
    // Takes the first "n.n.n.n" anywhere in `text`, digits as they stand;
    // without one, logs "cannot parse version" and nulls every part.
    Q_INVOKABLE void fillFromString(const QString& text);
    // False for null.
    Q_INVOKABLE bool lessThan(nuvex::orvo::client::Version* other) const;

    void copyFrom(const Version& other);
    bool operator==(const Version& other) const;
    bool operator<(const Version& other) const;

private:
    QString major_;
    QString minor_;
    QString revision_;
    QString build_;
};

class Release : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::Version* version READ version CONSTANT)
    Q_PROPERTY(bool obligatory READ isObligatory WRITE setObligatory)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName)
    Q_PROPERTY(QDateTime date READ date WRITE setDate)

public:
    explicit Release(QObject* parent = nullptr);

    Version* version() { return &version_; }
    const Version& version() const { return version_; }
    bool isObligatory() const { return obligatory_; }
    QString description() const { return description_; }
    QString fileName() const { return fileName_; }
    QDateTime date() const { return date_; }
    void setVersion(const Version& value) { version_.copyFrom(value); }
    void setObligatory(bool value) { obligatory_ = value; }
    void setDescription(const QString& value) { description_ = value; }
    void setFileName(const QString& value) { fileName_ = value; }
    void setDate(const QDateTime& value) { date_ = value; }

    void copyFrom(const Release* other);
    bool operator==(const Release& other) const { return version_ == other.version_; }
    bool operator<(const Release& other) const { return version_ < other.version_; }

private:
    Version version_;
    bool obligatory_ = false;
    QString description_;
    QString fileName_;
    QDateTime date_;
};

class LastVersion : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::Version* lastReleased READ lastReleased CONSTANT)
    Q_PROPERTY(QString lastReleasedFileName READ lastReleasedFileName WRITE setLastReleasedFileName)

public:
    explicit LastVersion(QObject* parent = nullptr);
    LastVersion(const Version& version, const QString& fileName, QObject* parent = nullptr);

    Version* lastReleased() { return &lastReleased_; }
    const Version& lastReleased() const { return lastReleased_; }
    QString lastReleasedFileName() const { return lastReleasedFileName_; }
    void setLastReleasedFileName(const QString& value) { lastReleasedFileName_ = value; }

    void copyFrom(const LastVersion& other);
    void copyFrom(const LastVersion* other);

private:
    Version lastReleased_;
    QString lastReleasedFileName_;
};

class LastVersionInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::LastVersion* lastVersion READ lastVersion CONSTANT)
    Q_PROPERTY(bool hasNewerVersion READ hasNewerVersion WRITE setHasNewerVersion)
    Q_PROPERTY(bool isEquals READ isEquals WRITE setIsEquals)

public:
    explicit LastVersionInfo(QObject* parent = nullptr);

    LastVersion* lastVersion() { return &lastVersion_; }
    const LastVersion& lastVersion() const { return lastVersion_; }
    bool hasNewerVersion() const { return hasNewerVersion_; }
    bool isEquals() const { return isEquals_; }
    void setHasNewerVersion(bool value) { hasNewerVersion_ = value; }
    void setIsEquals(bool value) { isEquals_ = value; }

    Q_INVOKABLE void copyFrom(const nuvex::orvo::client::LastVersionInfo* other);
    void copyFrom(const LastVersionInfo& other);

private:
    LastVersion lastVersion_;
    bool hasNewerVersion_ = false;
    bool isEquals_ = false;
};

}  // namespace nuvex::orvo::client
