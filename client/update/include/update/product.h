// Product: a product's name, icon, folder, releases and last version, with
// an optional password (only a hash of it is kept), and the stream forms in
// which products are stored.
//
// Frozen: the data-stream forms below are read by other builds; the caller
// sets the stream's version and byte order. A product owns its releases.
#pragma once

#include "update/version.h"

#include <QList>
#include <QPixmap>
#include <QString>

class QDataStream;
class QTextStream;

namespace nuvex::orvo::client {

class Product {
public:
    Product();
    ~Product();
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    QString name() const { return name_; }
    void setName(const QString& value) { name_ = value; }
    QPixmap icon() const { return icon_; }
    void setIcon(const QPixmap& value) { icon_ = value; }
    QString dirName() const { return dirName_; }
    void setDirName(const QString& value) { dirName_ = value; }
    const QList<Release*>& releases() const { return releases_; }
    const LastVersion& lastVersion() const { return lastVersion_; }
    void setLastVersion(const LastVersion& value) { lastVersion_.copyFrom(value); }
    bool isPasswordSet() const { return passwordSet_; }
    quint32 passwordHash() const { return passwordHash_; }

    // An empty text clears the password.
    void setPassword(const QString& password);
    // False when no password is set.
    bool checkPassword(const QString& password) const;

    void addRelease(const Release& release);
    bool releaseExists(const Version& version) const;
    // Copies `release` into the first release of `version`; its index, or -1.
    int updateRelease(const Version& version, const Release& release);
    // Deletes the first release of `version`; its former index, or -1.
    int removeRelease(const Version& version);
    // REQUIRES: 0 <= index < releases().size().
    int removeRelease(int index);
    // The highest release (the first of equal ones) becomes the last version.
    void renewLastVersionInfo();

    void writeIdentity(QDataStream& out) const;
    void readIdentity(QDataStream& in);
    void writeHistory(QDataStream& out) const;
    void readHistory(QDataStream& in);
    void writeLastVersion(QDataStream& out) const;
    void readLastVersion(QDataStream& in);
    void writeLastFile(QTextStream& out) const;

private:
    void clearReleases();

    QString name_;
    QPixmap icon_;
    QString dirName_;
    QList<Release*> releases_;
    LastVersion lastVersion_;
    bool passwordSet_ = false;
    quint32 passwordHash_ = 0;
};

}  // namespace nuvex::orvo::client
