// CertInfo: one X.509 certificate as QML properties (serial, validity and
// key usage period, subject and issuer name parts, the key container bound
// to it, its trust chain). CertNameInfo and PrivateKeyInfo are its parts.
//
// certificateChain holds one handle per chain element, root first; a handle
// shares its element, so a model that shows it keeps it alive whatever this
// object does afterwards. Loading never throws into QML: failures are
// warnings and the return value of tryUpdate.
#pragma once

#include "crypto/fwd.h"
#include "softcsp/chain.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

namespace nuvex::orvo::crypto {
struct NameInfo;
}

namespace nuvex::orvo::client {

// One element of a certificate's chain, shared by the handles in
// CertInfo::certificateChain.
struct ChainElementHandle {
    std::shared_ptr<const softcsp::ChainElement> element;
};

class CertNameInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
    Q_PROPERTY(QString lastName MEMBER lastName_ NOTIFY changed)
    Q_PROPERTY(QString firstAndMiddleName MEMBER firstAndMiddleName_ NOTIFY changed)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY changed)
    Q_PROPERTY(QString snils MEMBER snils_ NOTIFY changed)
    Q_PROPERTY(QString companyName MEMBER companyName_ NOTIFY changed)
    Q_PROPERTY(QString organizationName MEMBER organizationName_ NOTIFY changed)
    Q_PROPERTY(QString inn MEMBER inn_ NOTIFY changed)
    Q_PROPERTY(QString kpp MEMBER kpp_ NOTIFY changed)
    Q_PROPERTY(QString ogrn MEMBER ogrn_ NOTIFY changed)
    Q_PROPERTY(QString ogrnip MEMBER ogrnip_ NOTIFY changed)
    Q_PROPERTY(QString post MEMBER post_ NOTIFY changed)
    Q_PROPERTY(QString street MEMBER street_ NOTIFY changed)
    Q_PROPERTY(QString region MEMBER region_ NOTIFY changed)
    Q_PROPERTY(QString city MEMBER city_ NOTIFY changed)
    Q_PROPERTY(QString country MEMBER country_ NOTIFY changed)
    Q_PROPERTY(QString identifier MEMBER identifier_ NOTIFY changed)

public:
    using QObject::QObject;

    // Written directly; the owner emits its own changed afterwards.
    void fill(const crypto::NameInfo& name, const QString& identifier);
    // Every field empty, through the properties (so changed where one was set).
    void clearAll();

Q_SIGNALS:
    void changed();

private:
    friend class CertInfo;
    QString name_, lastName_, firstAndMiddleName_, email_, snils_, companyName_, organizationName_, inn_,
        kpp_, ogrn_, ogrnip_, post_, street_, region_, city_, country_, identifier_;
};

class PrivateKeyInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString containerName MEMBER containerName_ NOTIFY changed)
    Q_PROPERTY(QString provName MEMBER provName_ NOTIFY changed)
    Q_PROPERTY(uint provType MEMBER provType_ NOTIFY changed)
    Q_PROPERTY(uint keySpec MEMBER keySpec_ NOTIFY changed)

public:
    using QObject::QObject;
    void fill(const softcsp::KeyProvInfo& info);
    void clearAll();
    QString containerName() const { return containerName_; }

Q_SIGNALS:
    void changed();

private:
    QString containerName_;
    QString provName_;
    uint provType_ = 0;
    uint keySpec_ = 0;
};

class CertInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serial MEMBER serial_ NOTIFY changed)
    Q_PROPERTY(QDateTime notBefore MEMBER notBefore_ NOTIFY changed)
    Q_PROPERTY(QDateTime notAfter MEMBER notAfter_ NOTIFY changed)
    Q_PROPERTY(QDateTime pkNotBefore MEMBER pkNotBefore_ NOTIFY changed)
    Q_PROPERTY(QDateTime pkNotAfter MEMBER pkNotAfter_ NOTIFY changed)
    Q_PROPERTY(QString commonName MEMBER commonName_ NOTIFY changed)
    Q_PROPERTY(QString companyName MEMBER companyName_ NOTIFY changed)
    Q_PROPERTY(QString subjectFio MEMBER subjectFio_ NOTIFY changed)
    Q_PROPERTY(QString base64Cert READ base64Cert WRITE setBase64Cert NOTIFY changed)
    Q_PROPERTY(nuvex::orvo::client::CertNameInfo* subject READ subject CONSTANT)
    Q_PROPERTY(nuvex::orvo::client::CertNameInfo* issuer READ issuer CONSTANT)
    Q_PROPERTY(nuvex::orvo::client::PrivateKeyInfo* privateKeyInfo READ privateKeyInfo CONSTANT)
    Q_PROPERTY(QVariantList certificateChain MEMBER certificateChain_ NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)

public:
    explicit CertInfo(QObject* parent = nullptr);
    // A certificate of a system store: its key container is looked up in
    // `keyStoreName` ("MY" when null); a chain that cannot be built leaves
    // the chain empty.
    CertInfo(crypto::CertPtr certificate, const QString& keyStoreName, QObject* parent);
    ~CertInfo() override;

    QString base64Cert() const { return base64Cert_; }
    void setBase64Cert(const QString& base64);
    CertNameInfo* subject() { return &subject_; }
    CertNameInfo* issuer() { return &issuer_; }
    PrivateKeyInfo* privateKeyInfo() { return &privateKeyInfo_; }
    bool valid() const { return certificate_ != nullptr; }
    const crypto::CertPtr& certificate() const { return certificate_; }

    Q_INVOKABLE void clear();
    // Loads the certificate; a bad text changes nothing and gives false.
    Q_INVOKABLE bool tryUpdate(const QString& b64);

Q_SIGNALS:
    void changed();

private:
    struct Loaded;
    std::optional<Loaded> parse(const QString& base64) const;
    void fill();
    void reset();
    void setChain(std::vector<softcsp::ChainElement> chain);

    QString base64Cert_;
    crypto::CertPtr certificate_;
    QString serial_;
    QDateTime notBefore_, notAfter_, pkNotBefore_, pkNotAfter_;
    QString commonName_, companyName_, subjectFio_;
    PrivateKeyInfo privateKeyInfo_;
    CertNameInfo subject_;
    CertNameInfo issuer_;
    QVariantList certificateChain_;
};

}  // namespace nuvex::orvo::client

Q_DECLARE_METATYPE(nuvex::orvo::client::ChainElementHandle)
