/*
 * Keeps a product's identity, password check, release history and a stored copy of the newest
 * version, and moves them to and from a QDataStream in three separate parts. The list holds heap
 * copies of the releases it is given and deletes them itself. Adding, updating, removing or
 * reading releases leaves lastVersion_ as it was; renewLastVersionInfo() derives it from the list.
 * Each write method to a QDataStream fixes the field order that its read counterpart relies on.
 */
#include "update/product.h"

#include <QDataStream>
#include <QTextStream>

namespace nuvex::orvo::client {

namespace {

// Mixed into every password hash of this program; records written by a
// build with another constant do not accept its passwords.
constexpr quint32 kPasswordSalt = 0x5a3c96e1u;

// The string hash with seed 0: h = 31 * h + c over the UTF-16 code units.
quint32 stringHash(const QString& text) {
    // Unsigned arithmetic wraps modulo 2^32, so long texts need no overflow check. "ab" gives 31 *
    // 97 + 98 = 3105 and an empty text gives 0.
    quint32 h = 0;
    for (QChar c : text) h = 31u * h + c.unicode();
    return h;
}

// The release's version as a record (the QML property gives a pointer).
const Version& versionOf(const Release* release) {
    return release->version();
}

}  // namespace

Product::Product() = default;

Product::~Product() {
    clearReleases();
}

void Product::clearReleases() {
    qDeleteAll(releases_);
    releases_.clear();
}

void Product::setPassword(const QString& password) {
    // An empty password removes the check value; checkPassword() then answers false to every text,
    // the empty one included.
    if (password.isEmpty()) {
        passwordSet_ = false;
        passwordHash_ = 0;
        return;
    }
    passwordSet_ = true;
    passwordHash_ = stringHash(password) ^ kPasswordSalt;
}

bool Product::checkPassword(const QString& password) const {
    return passwordSet_ && (stringHash(password) ^ kPasswordSalt) == passwordHash_;
}

void Product::addRelease(const Release& release) {
    // The caller keeps its own object. A version already in the list is appended a second time;
    // the searches below then find the earlier entry.
    auto* copy = new Release;
    copy->copyFrom(&release);
    releases_.append(copy);
}

bool Product::releaseExists(const Version& version) const {
    for (auto* r : releases_)
        if (versionOf(r) == version) return true;
    return false;
}

int Product::updateRelease(const Version& version, const Release& release) {
    for (int i = 0; i < releases_.size(); ++i) {
        if (versionOf(releases_[i]) == version) {
            releases_[i]->copyFrom(&release);
            return i;
        }
    }
    return -1;
}

int Product::removeRelease(const Version& version) {
    for (int i = 0; i < releases_.size(); ++i)
        if (versionOf(releases_[i]) == version) return removeRelease(i);
    return -1;
}

int Product::removeRelease(int index) {
    Q_ASSERT(index >= 0 && index < releases_.size());
    // takeAt() unlinks the pointer before the delete, and later entries move down by one, so the
    // returned index now names the next release, if there is one.
    delete releases_.takeAt(index);
    return index;
}

void Product::renewLastVersionInfo() {
    Version candidate;
    QString fileName;
    for (auto* r : releases_) {
        if (!(candidate.isValid() && !(candidate < versionOf(r)))) {
            candidate.copyFrom(versionOf(r));
            fileName = r->fileName();
        }
    }
    lastVersion_.copyFrom(LastVersion(candidate, fileName));
}

void Product::writeIdentity(QDataStream& out) const {
    // The hash travels as a signed 32-bit value with the same bits; readIdentity() casts it back,
    // so hashes from 2^31 up survive the round trip.
    out << name_ << icon_ << dirName_ << passwordSet_ << static_cast<qint32>(passwordHash_);
}

void Product::readIdentity(QDataStream& in) {
    qint32 hash = 0;
    in >> name_ >> icon_ >> dirName_ >> passwordSet_ >> hash;
    passwordHash_ = static_cast<quint32>(hash);
}

void Product::writeHistory(QDataStream& out) const {
    out << static_cast<qint32>(releases_.size());
    for (auto* r : releases_) {
        const Version& v = versionOf(r);
        out << v.major() << v.minor() << v.revision() << v.build() << r->isObligatory() << r->description()
            << r->fileName() << r->date();
    }
}

void Product::readHistory(QDataStream& in) {
    // The old list goes first, so a zero, negative or unreadable count leaves the product without
    // releases.
    clearReleases();
    qint32 count = 0;
    in >> count;
    if (count <= 0) return;
    // A damaged count must not reserve gigabytes: the loop ends at the
    // stream's end anyway.
    releases_.reserve(qMin(count, 4096));
    for (qint32 i = 0; i < count; ++i) {
        QString major, minor, revision, build, description, fileName;
        bool obligatory = false;
        QDateTime date;
        in >> major >> minor >> revision >> build >> obligatory >> description >> fileName >> date;
        auto* r = new Release;
        r->version()->setMajor(major);
        r->version()->setMinor(minor);
        r->version()->setRevision(revision);
        r->version()->setBuild(build);
        r->setObligatory(obligatory);
        r->setDescription(description);
        r->setFileName(fileName);
        r->setDate(date);
        releases_.append(r);
        if (in.atEnd()) break;
    }
}

void Product::writeLastVersion(QDataStream& out) const {
    const Version& v = lastVersion_.lastReleased();
    out << v.major() << v.minor() << v.revision() << v.build() << lastVersion_.lastReleasedFileName();
}

void Product::readLastVersion(QDataStream& in) {
    QString major, minor, revision, build, fileName;
    in >> major >> minor >> revision >> build >> fileName;
    Version v;
    v.setMajor(major);
    v.setMinor(minor);
    v.setRevision(revision);
    v.setBuild(build);
    lastVersion_.copyFrom(LastVersion(v, fileName));
}

void Product::writeLastFile(QTextStream& out) const {
    out << lastVersion_.lastReleasedFileName();
}

}  // namespace nuvex::orvo::client
