/*
 * Implements version numbers of four parts and the release and last-version records built on them.
 * The parts are text, so an unset part differs from 0. Equality compares the text while ordering
 * compares numbers, which agree for ordinary numbers without leading zeros. These types derive
 * from QObject, which cannot be copied or assigned, so values pass through copyFrom().
 */
#include "update/version.h"

#include "update_log.h"

#include <QRegularExpression>

namespace nuvex::orvo::client {

namespace {

QString normalised(const QString& part) {
    // "007" becomes "7"; text that is no number, or exceeds 32 bits, becomes "0". Versions built
    // by the text constructor are therefore always valid.
    return QString::number(part.toUInt());
}

// A part that is no number counts as 0.
qulonglong numberOf(const QString& part) {
    return part.toULongLong();
}

}  // namespace

Version::Version(QObject* parent) : QObject(parent) {}

Version::Version(const QString& major, const QString& minor, const QString& revision, const QString& build,
                 QObject* parent)
    : QObject(parent),
      major_(normalised(major)),
      minor_(normalised(minor)),
      revision_(normalised(revision)),
      build_(normalised(build)) {}

Version::Version(unsigned major, unsigned minor, unsigned revision, unsigned build, QObject* parent)
    : QObject(parent),
      major_(QString::number(major)),
      minor_(QString::number(minor)),
      revision_(QString::number(revision)),
      build_(QString::number(build)) {}

bool Version::isNull() const {
    // Null needs all four parts unset, while one empty part is enough to make a version invalid,
    // so a half-filled version is neither null nor valid.
    return major_.isNull() && minor_.isNull() && revision_.isNull() && build_.isNull();
}

bool Version::isValid() const {
    return !major_.isEmpty() && !minor_.isEmpty() && !revision_.isEmpty() && !build_.isEmpty();
}

QString Version::toString() const {
    return QStringLiteral("%0.%1_(%2.%3)").arg(major_, minor_, revision_, build_);
}

void Version::fillFromString(const QString& text) {
    if (!text.isEmpty()) {
        // The pattern is not anchored, so "setup-1.2.3.4.exe" yields 1, 2, 3 and 4. Digits are
        // kept as written, leading zeros included, unlike in the text constructor.
        static const QRegularExpression kPattern(QStringLiteral("(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)"));
        auto match = kPattern.match(text);
        if (match.hasMatch()) {
            major_ = match.captured(1);
            minor_ = match.captured(2);
            revision_ = match.captured(3);
            build_ = match.captured(4);
            return;
        }
    }
    qCWarning(lcUpdate).noquote() << "cannot parse version" << text;
    // Text that does not parse clears the former value, so a caller can tell the failure by
    // isNull().
    major_ = QString();
    minor_ = QString();
    revision_ = QString();
    build_ = QString();
}

bool Version::lessThan(Version* other) const {
    return other && *this < *other;
}

void Version::copyFrom(const Version& other) {
    major_ = other.major_;
    minor_ = other.minor_;
    revision_ = other.revision_;
    build_ = other.build_;
}

bool Version::operator==(const Version& other) const {
    return major_ == other.major_ && minor_ == other.minor_ && revision_ == other.revision_ &&
           build_ == other.build_;
}

bool Version::operator<(const Version& other) const {
    const QString* mine[] = {&major_, &minor_, &revision_, &build_};
    const QString* theirs[] = {&other.major_, &other.minor_, &other.revision_, &other.build_};
    for (int i = 0; i < 4; ++i) {
        auto a = numberOf(*mine[i]);
        auto b = numberOf(*theirs[i]);
        if (a != b) return a < b;
    }
    return false;
}

Release::Release(QObject* parent) : QObject(parent), date_(QDateTime::currentDateTime()) {}

void Release::copyFrom(const Release* other) {
    if (!other) return;
    version_.copyFrom(other->version_);
    obligatory_ = other->obligatory_;
    description_ = other->description_;
    fileName_ = other->fileName_;
    date_ = other->date_;
}

LastVersion::LastVersion(QObject* parent) : QObject(parent) {}

LastVersion::LastVersion(const Version& version, const QString& fileName, QObject* parent)
    : QObject(parent), lastReleasedFileName_(fileName) {
    lastReleased_.copyFrom(version);
}

void LastVersion::copyFrom(const LastVersion& other) {
    lastReleased_.copyFrom(other.lastReleased_);
    lastReleasedFileName_ = other.lastReleasedFileName_;
}

void LastVersion::copyFrom(const LastVersion* other) {
    if (other) copyFrom(*other);
}

LastVersionInfo::LastVersionInfo(QObject* parent) : QObject(parent) {}

void LastVersionInfo::copyFrom(const LastVersionInfo& other) {
    lastVersion_.copyFrom(other.lastVersion_);
    // The flags are taken over as they are, not worked out again from the versions.
    hasNewerVersion_ = other.hasNewerVersion_;
    isEquals_ = other.isEquals_;
}

void LastVersionInfo::copyFrom(const LastVersionInfo* other) {
    if (other) copyFrom(*other);
}

}  // namespace nuvex::orvo::client
