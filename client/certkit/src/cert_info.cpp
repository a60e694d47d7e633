/*
 * Turns one certificate into properties that QML can bind to. Data arrives either as a ready
 * certificate through the constructor or as base64 text through parse(), which gathers everything
 * into a Loaded value before the object is touched. From there fill() derives the plain fields and
 * both name parts from certificate_, while the key container and the chain are set separately
 * because either may be missing. When a certificate is replaced, reset() comes first, then the new
 * certificate_, then fill(), and the object's own changed comes last, so its listeners see a
 * complete state.
 */
#include "cert_info.h"

#include "crypto/cert_validator.h"
#include "crypto/certificate.h"
#include "crypto/system_store.h"
#include "utils/base64.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <QtGlobal>
#include <algorithm>

namespace nuvex::orvo::client {

namespace {

// Counts whole seconds from the start of 1970 and marks the result as UTC; fractions are dropped.
// 1970-01-02 00:00:05 becomes 86405.
QDateTime toDateTime(const boost::posix_time::ptime& time) {
    static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    return QDateTime::fromSecsSinceEpoch((time - kEpoch).total_seconds(), Qt::UTC);
}

// An absent value becomes a null string; a present one is read as UTF-8.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// Two upper-case digits per byte with no separator: the bytes 0A FF give "0AFF".
QString hex(const char* data, std::size_t size) {
    return QString::fromLatin1(QByteArray(data, static_cast<int>(size)).toHex().toUpper());
}

// Call it only inside a catch block: it describes the exception being handled, which is how the
// catch (...) handlers get a text without naming a type.
std::string diagnostic() {
    return boost::current_exception_diagnostic_information();
}

// Root first, as the screens show it.
std::vector<softcsp::ChainElement> chainOf(const crypto::CertPtr& certificate) {
    // A missing chain has two outcomes: with an error it is thrown for the caller to log, without
    // one it is an empty list.
    std::optional<Exception> error;
    auto chain = crypto::getCertificateChain(certificate, nullptr, softcsp::kRevocationCheckChain, error);
    if (!chain) {
        if (error) ORVO_THROW(*error);
        return {};
    }
    std::reverse(chain->elements.begin(), chain->elements.end());
    // The explicit move is needed because a member of a local is not moved implicitly on return;
    // without it the whole vector would be copied.
    return std::move(chain->elements);
}

}  // namespace

// ---- CertNameInfo ----

void CertNameInfo::fill(const crypto::NameInfo& name, const QString& identifier) {
    // A part that the name lacks overwrites the old value with a null string, so nothing from an
    // earlier fill survives in these fields.
    name_ = text(name.commonName);
    lastName_ = text(name.surname);
    firstAndMiddleName_ = text(name.givenName);
    email_ = text(name.email);
    snils_ = text(name.snils);
    companyName_ = text(name.organization);
    inn_ = text(name.inn);
    kpp_ = text(name.kpp);
    ogrn_ = text(name.ogrn);
    ogrnip_ = text(name.ogrnip);
    post_ = text(name.title);
    identifier_ = identifier;
}

// The strings must match the Q_PROPERTY names exactly. A misspelt one would make setProperty
// create a dynamic property and leave the real field as it was.
void CertNameInfo::clearAll() {
    for (const char* property :
         {"name", "lastName", "firstAndMiddleName", "email", "snils", "companyName", "organizationName",
          "inn", "kpp", "ogrn", "ogrnip", "post", "street", "region", "city", "country", "identifier"}) {
        setProperty(property, QString());
    }
}

// ---- PrivateKeyInfo ----

void PrivateKeyInfo::fill(const softcsp::KeyProvInfo& info) {
    containerName_ = QString::fromStdString(info.containerName);
    provName_ = QString::fromStdString(info.providerName);
    provType_ = info.providerType;
    keySpec_ = info.keySpec;
}

void PrivateKeyInfo::clearAll() {
    setProperty("containerName", QString());
    setProperty("provName", QString());
    setProperty("provType", 0u);
    setProperty("keySpec", 0u);
}

// ---- CertInfo ----

struct CertInfo::Loaded {
    // Only a certificate that cannot be decoded makes parse() return nothing. The key info and the
    // chain are extras, left empty when their lookup fails.
    crypto::CertPtr certificate;
    std::optional<softcsp::KeyProvInfo> keyInfo;
    std::vector<softcsp::ChainElement> chain;
};

CertInfo::CertInfo(QObject* parent) : QObject(parent) {}

// The certificate must not be null, since fill() and the cast below dereference it. The argument
// is moved from in the initialiser list, so the body has to use certificate_.
CertInfo::CertInfo(crypto::CertPtr certificate, const QString& keyStoreName, QObject* parent)
    : QObject(parent), certificate_(std::move(certificate)) {
    fill();
    const crypto::CapiCert& cert = static_cast<const crypto::CapiCert&>(*certificate_);
    try {
        // Only a null name selects "MY"; an empty but non-null string is passed on as it is.
        const std::string store = keyStoreName.isNull() ? std::string("MY") : keyStoreName.toStdString();
        if (const auto info = crypto::getCryptKeyProvInfo(cert, store)) privateKeyInfo_.fill(*info);
    } catch (...) {
        qWarning("PrivateKeyInfo::update: ошибка при получении информации CERT_KEY_PROV_INFO_PROP_ID: %s",
                 diagnostic().c_str());
    }
    try {
        setChain(chainOf(certificate_));
    } catch (...) {
        // The certificate is still listed, without a chain.
        qWarning("CertInfo: Не удалось получить инфомрамацию о цепочке сертификатов: %s",
                 diagnostic().c_str());
    }
    base64Cert_ = QString::fromStdString(toBase64(certificate_->der()));
}

CertInfo::~CertInfo() = default;

// Changes no member, so callers can still choose between keeping and dropping the current
// certificate once the result is known.
std::optional<CertInfo::Loaded> CertInfo::parse(const QString& base64) const {
    Loaded loaded;
    try {
        // The text is one base64 layer around the bytes. If those turn out to be PEM, the body
        // between its marker lines is a second layer, decoded below.
        const std::vector<char> bytes = fromBase64(base64.toStdString());
        // DER, or a PEM block of it.
        std::vector<char> der = bytes;
        const std::string text(bytes.begin(), bytes.end());
        const auto begin = text.find("-----BEGIN ");
        if (begin != std::string::npos) {
            const auto bodyStart = text.find('\n', begin);
            const auto end = text.find("-----END ", begin);
            // Rejects a block whose END marker is missing or stands on the same line as BEGIN,
            // which would make the length below wrap around. The throw ends in this function's own
            // handler.
            if (bodyStart == std::string::npos || end == std::string::npos || end < bodyStart) {
                throw std::runtime_error("an unterminated PEM block");
            }
            // For "-----BEGIN CERTIFICATE-----", a line break, "MIIB", a line break and the END
            // marker, bodyStart is 27 and end is 33, so the 5 characters from 28 are taken: "MIIB"
            // and its line break.
            der = fromBase64(std::string_view(text).substr(bodyStart + 1, end - bodyStart - 1));
        }
        loaded.certificate = crypto::createCapiCert(der);
    } catch (...) {
        qWarning("CertInfo: Неверные данные сертификата: %s", diagnostic().c_str());
        return std::nullopt;
    }
    // The certificate is usable without a key container, so a failure here is logged and loading
    // goes on.
    try {
        loaded.keyInfo =
            crypto::getCryptKeyProvInfo(static_cast<const crypto::CapiCert&>(*loaded.certificate), "MY");
    } catch (...) {
        qWarning(
            "CertInfo: Не удалось получить инфомрамацию о сертификате из внутреннего хранилища сертификатов: "
            "%s",
            diagnostic().c_str());
    }
    try {
        loaded.chain = chainOf(loaded.certificate);
    } catch (...) {
        qWarning("CertInfo: Не удалось получить инфомрамацию о цепочке сертификатов: %s",
                 diagnostic().c_str());
    }
    return loaded;
}

// Unlike tryUpdate(), a text that cannot be parsed empties the object instead of keeping the
// current certificate.
void CertInfo::setBase64Cert(const QString& base64) {
    auto loaded = parse(base64);
    if (loaded) {
        // Has to precede the assignment: reset() drops certificate_, and it also clears the key
        // info that stays empty when the new certificate has none.
        reset();
        certificate_ = std::move(loaded->certificate);
        fill();
        if (loaded->keyInfo) privateKeyInfo_.fill(*loaded->keyInfo);
        setChain(std::move(loaded->chain));
        Q_EMIT changed();
        return;
    }
    if (!base64Cert_.isEmpty() || certificate_) {
        base64Cert_.clear();
        reset();
        Q_EMIT changed();
    }
    Q_EMIT changed();
}

bool CertInfo::tryUpdate(const QString& b64) {
    auto loaded = parse(b64);
    // Nothing has been reset yet, so returning here keeps the current certificate and emits no
    // signal.
    if (!loaded) return false;
    reset();
    certificate_ = std::move(loaded->certificate);
    fill();
    if (loaded->keyInfo) privateKeyInfo_.fill(*loaded->keyInfo);
    setChain(std::move(loaded->chain));
    Q_EMIT changed();
    return true;
}

void CertInfo::clear() {
    if (base64Cert_.isEmpty() && !certificate_) return;
    // reset() leaves this text alone, so it is cleared separately.
    base64Cert_.clear();
    reset();
    Q_EMIT changed();
}

// Needs certificate_ to be set, and emits nothing; callers signal once the rest is in place.
void CertInfo::fill() {
    const auto& info = certificate_->info();
    // The serial number is reversed byte by byte before printing: stored bytes 0A 1B are shown as
    // "1B0A".
    std::vector<char> serial(info.serialNumber.rbegin(), info.serialNumber.rend());
    serial_ = hex(serial.data(), serial.size());
    notBefore_ = toDateTime(certificate_->notBefore());
    notAfter_ = toDateTime(certificate_->notAfter());
    pkNotBefore_ = toDateTime(certificate_->privateKeyNotBefore());
    pkNotAfter_ = toDateTime(certificate_->privateKeyNotAfter());
    QString identifier;
    // Has its own handler, so an unreadable key identifier leaves that field empty and the names
    // are still filled.
    try {
        if (const auto ski = certificate_->subjectKeyIdentifierView())
            identifier = hex(ski->data(), ski->size());
    } catch (const std::exception& e) {
        qWarning("CertInfo: the subject key identifier cannot be read: %s", e.what());
    }
    try {
        subject_.fill(certificate_->subjectNameInfo(), identifier);
        issuer_.fill(certificate_->issuerNameInfo(), identifier);
    } catch (const std::exception& e) {
        qWarning("CertInfo: the names cannot be read: %s", e.what());
    }
    commonName_ = subject_.name_;
    companyName_ = subject_.companyName_;
    // The space is added only after a surname: "Doe" and "Jane Ann" give "Doe Jane Ann", while
    // "Jane Ann" alone gets no leading space. With neither part the common name stands in.
    subjectFio_ = subject_.lastName_ + (subject_.lastName_.isEmpty() ? QString() : QStringLiteral(" ")) +
                  subject_.firstAndMiddleName_;
    if (subjectFio_.isEmpty()) subjectFio_ = commonName_;
}

void CertInfo::reset() {
    // Every field goes: nothing of the previous certificate stays visible.
    certificate_.reset();
    serial_.clear();
    notBefore_ = QDateTime();
    notAfter_ = QDateTime();
    pkNotBefore_ = QDateTime();
    pkNotAfter_ = QDateTime();
    commonName_.clear();
    companyName_.clear();
    subjectFio_.clear();
    certificateChain_.clear();
    // These three emit their own changed signals while certificate_ is already null, so a handler
    // that runs here sees valid() as false.
    privateKeyInfo_.clearAll();
    subject_.clearAll();
    issuer_.clearAll();
}

// Each element is moved into shared, read-only storage, so copies of the list share elements
// instead of duplicating them. Emits nothing itself.
void CertInfo::setChain(std::vector<softcsp::ChainElement> chain) {
    certificateChain_.clear();
    for (auto& element : chain) {
        certificateChain_.append(QVariant::fromValue(
            ChainElementHandle{std::make_shared<const softcsp::ChainElement>(std::move(element))}));
    }
}

}  // namespace nuvex::orvo::client
