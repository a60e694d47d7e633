/*
 * Feeds certificate data to QML: it decodes a certificate, copies its validity, subject names and
 * key container into plain fields, and lists a system store on a pool thread. A certificate comes
 * as Base64 or from a listing, and both ways end in QmlCert::read(), which refills the fields.
 * Setting a store name empties the list and starts a task, whose watcher then calls listed() to
 * wrap the results for QML.
 */
#include "qml_cert.h"

#include "certkit/cert_dialog.h"
#include "crypto/certificate.h"
#include "crypto/system_store.h"
#include "utils/base64.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QQmlEngine>
#include <QtConcurrent>

namespace nuvex::orvo::client {

namespace {

// Takes the time as UTC and drops fractions of a second: 1970-01-02 00:00:00 gives 86400.
QDateTime toDateTime(const boost::posix_time::ptime& time) {
    static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    return QDateTime::fromSecsSinceEpoch((time - kEpoch).total_seconds(), Qt::UTC);
}

// An absent value becomes an empty string, so read() treats missing and empty names alike.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

crypto::CertPtr certificateFromBase64(const QString& base64) {
    return crypto::createCapiCert(fromBase64(base64.toStdString()));
}

// Returns true only when the value really changed, so that setters stay silent on equal values and
// QML bindings are not re-evaluated for nothing.
template <class T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

// ---- QmlCertKeyInfo ----

void QmlCertKeyInfo::setContainerName(const QString& value) {
    if (assign(containerName_, value)) Q_EMIT changed();
}
void QmlCertKeyInfo::setProvName(const QString& value) {
    if (assign(provName_, value)) Q_EMIT changed();
}
void QmlCertKeyInfo::setProvType(uint value) {
    if (assign(provType_, value)) Q_EMIT changed();
}
void QmlCertKeyInfo::setKeySpec(uint value) {
    if (assign(keySpec_, value)) Q_EMIT changed();
}

// Clearing first keeps an earlier certificate's container from showing when the new one has none
// or the lookup throws. Each setter signals for itself, so reading the same certificate again with
// a keySpec of 1 emits for 1 to 0 and again for 0 to 1.
void QmlCertKeyInfo::read(const crypto::CapiCert& certificate) {
    setContainerName({});
    setProvName({});
    setProvType(0);
    setKeySpec(0);
    try {
        if (const auto info = crypto::getCryptKeyProvInfo(certificate, "MY")) {
            setContainerName(QString::fromStdString(info->containerName));
            setProvName(QString::fromStdString(info->providerName));
            setProvType(info->providerType);
            setKeySpec(info->keySpec);
        }
    } catch (const std::exception& e) {
        qWarning("QmlCert: the key container of the certificate cannot be read: %s", e.what());
    }
}

// ---- QmlCert ----

QmlCert::QmlCert(QObject* parent) : QObject(parent) {}

// The certificate must not be null, since read() dereferences it at once.
QmlCert::QmlCert(crypto::CertPtr certificate, QObject* parent)
    : QObject(parent), certificate_(std::move(certificate)) {
    read();
}

QmlCert::~QmlCert() = default;

// This and the setters below change only the displayed field: base64() and equals() still answer
// from the held certificate, and the next read() overwrites what was set.
void QmlCert::setNotBefore(const QDateTime& value) {
    if (assign(notBefore_, value)) Q_EMIT changed();
}
void QmlCert::setNotAfter(const QDateTime& value) {
    if (assign(notAfter_, value)) Q_EMIT changed();
}
void QmlCert::setCommonName(const QString& value) {
    if (assign(commonName_, value)) Q_EMIT changed();
}
void QmlCert::setCompanyName(const QString& value) {
    if (assign(companyName_, value)) Q_EMIT changed();
}
void QmlCert::setSubjectFio(const QString& value) {
    if (assign(subjectFio_, value)) Q_EMIT changed();
}

// Encoded anew from the held certificate's DER, not kept from the text given to setBase64().
QString QmlCert::base64() const {
    return certificate_ ? QString::fromStdString(toBase64(certificate_->der())) : QString();
}

void QmlCert::setBase64(const QString& value) {
    try {
        certificate_ = certificateFromBase64(value);
    } catch (const std::exception&) {
        qWarning("QmlCert: Неверные  данные сертификата");
        certificate_.reset();
        return;
    }
    read();
}

bool QmlCert::equals(const QString& base64) const {
    if (!certificate_) return false;
    try {
        const crypto::CertPtr other = certificateFromBase64(base64);
        // An issuer numbers its certificates uniquely, so this pair identifies one without
        // comparing the encoded bytes.
        return other->info().issuer == certificate_->info().issuer &&
               other->info().serialNumber == certificate_->info().serialNumber;
    } catch (const std::exception&) {
        qWarning("QmlCert: Неверные  данные сертификата");
        return false;
    }
}

void QmlCert::showSystemDialog() {
    // The system viewer's defaults: no revocation checking, the store button shown.
    if (certificate_)
        showCertificateDialog(certificate_, nearestWindow(this), CertDialogOptions{false, true});
}

// Needs a held certificate. The fields are written directly, not through the setters, so that one
// changed signal at the end covers them all.
void QmlCert::read() {
    notBefore_ = toDateTime(certificate_->notBefore());
    notAfter_ = toDateTime(certificate_->notAfter());
    QString surname;
    QString givenName;
    try {
        const crypto::NameInfo subject = certificate_->subjectNameInfo();
        commonName_ = text(subject.commonName);
        companyName_ = text(subject.organization);
        surname = text(subject.surname);
        givenName = text(subject.givenName);
    } catch (const std::exception& e) {
        qWarning("QmlCert: the subject cannot be read: %s", e.what());
        commonName_.clear();
        companyName_.clear();
    }
    // Surname "Doe" and given name "Jane" give "Doe Jane"; without a surname there is no leading
    // space. With neither, as after a failed subject read, the common name stands in.
    subjectFio_ = surname + (surname.isEmpty() ? QString() : QStringLiteral(" ")) + givenName;
    if (subjectFio_.isEmpty()) subjectFio_ = commonName_;
    // The cast is unchecked, so the held certificate must be a CapiCert.
    keyInfo_.read(static_cast<const crypto::CapiCert&>(*certificate_));
    Q_EMIT changed();
}

// ---- QmlCertStore ----

QmlCertStore::QmlCertStore(QObject* parent) : QObject(parent) {}

QmlCertStore::~QmlCertStore() {
    // The listing holds only its own copy of the name; it may end on its own.
    if (watcher_) watcher_->disconnect(this);
}

// Changes only the flag; it neither starts nor stops a listing.
void QmlCertStore::setLoading(bool value) {
    if (assign(loading_, value)) Q_EMIT loadingChanged();
}

// Setting the current name again does nothing, so it does not refresh the list.
void QmlCertStore::setName(const QString& value) {
    if (name_ == value) return;
    name_ = value;
    Q_EMIT nameChanged();
    certs_.clear();
    Q_EMIT certsChanged();
    loading_ = true;
    Q_EMIT loadingChanged();
    if (watcher_) watcher_->disconnect(this);
    // A fresh watcher per listing: a listing still running for an earlier
    // name reports to its own watcher, which nobody observes.
    watcher_ = std::make_unique<QFutureWatcher<std::vector<crypto::CertPtr>>>();
    // Connected before setFuture(), so that a listing that ends quickly cannot finish unnoticed.
    connect(watcher_.get(), &QFutureWatcherBase::finished, this, &QmlCertStore::listed);
    const std::string store = value.toStdString();
    watcher_->setFuture(QtConcurrent::run([store] { return crypto::listSystemStoreCertificates(store); }));
}

// Only the latest watcher is connected and setName() has emptied the list, so the entries added
// here belong to the current name alone.
void QmlCertStore::listed() {
    for (const auto& certificate : watcher_->result()) {
        auto cert = std::make_shared<QmlCert>(certificate, nullptr);
        // The shared pointer in certs_ must stay the sole owner; otherwise the JavaScript engine
        // could delete the object as well.
        QQmlEngine::setObjectOwnership(cert.get(), QQmlEngine::CppOwnership);
        certs_.push_back(std::move(cert));
    }
    loading_ = false;
    Q_EMIT loadingChanged();
    Q_EMIT certsChanged();
}

// The list reads certs_ in place and offers only count and access by index, so QML cannot add or
// remove entries. An index out of range yields null.
QQmlListProperty<QmlCert> QmlCertStore::certs() {
    return QQmlListProperty<QmlCert>(
        this, &certs_,
        [](QQmlListProperty<QmlCert>* list) -> int {
            return static_cast<int>(static_cast<std::vector<std::shared_ptr<QmlCert>>*>(list->data)->size());
        },
        [](QQmlListProperty<QmlCert>* list, int index) -> QmlCert* {
            auto* certs = static_cast<std::vector<std::shared_ptr<QmlCert>>*>(list->data);
            return index >= 0 && index < static_cast<int>(certs->size()) ? (*certs)[index].get() : nullptr;
        });
}

}  // namespace nuvex::orvo::client
