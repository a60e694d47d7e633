// Certificates for QML: Cert shows one X.509 certificate (given as Base64
// or taken from a store), its key container in the user's "MY" store comes
// as keyInfo, and CertStore lists a named system store on a pool thread.
//
// Names come from the decoded subject, so values holding commas, quotes or
// "=" arrive whole.
#pragma once

#include "crypto/fwd.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <memory>
#include <vector>

namespace nuvex::orvo::client {

class QmlCertKeyInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString containerName READ containerName WRITE setContainerName NOTIFY changed)
    Q_PROPERTY(QString provName READ provName WRITE setProvName NOTIFY changed)
    Q_PROPERTY(uint provType READ provType WRITE setProvType NOTIFY changed)
    Q_PROPERTY(uint keySpec READ keySpec WRITE setKeySpec NOTIFY changed)
public:
    using QObject::QObject;
    QString containerName() const { return containerName_; }
    QString provName() const { return provName_; }
    uint provType() const { return provType_; }
    uint keySpec() const { return keySpec_; }
    void setContainerName(const QString& value);
    void setProvName(const QString& value);
    void setProvType(uint value);
    void setKeySpec(uint value);
    // Cleared, then filled from the certificate's container in "MY".
    void read(const crypto::CapiCert& certificate);
Q_SIGNALS:
    void changed();

private:
    QString containerName_;
    QString provName_;
    uint provType_ = 0;
    uint keySpec_ = 0;
};

class QmlCert : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime notBefore READ notBefore WRITE setNotBefore NOTIFY changed)
    Q_PROPERTY(QDateTime notAfter READ notAfter WRITE setNotAfter NOTIFY changed)
    Q_PROPERTY(QString commonName READ commonName WRITE setCommonName NOTIFY changed)
    Q_PROPERTY(QString companyName READ companyName WRITE setCompanyName NOTIFY changed)
    Q_PROPERTY(QString subjectFio READ subjectFio WRITE setSubjectFio NOTIFY changed)
    Q_PROPERTY(QString base64 READ base64 WRITE setBase64 NOTIFY changed)
    Q_PROPERTY(nuvex::orvo::client::QmlCertKeyInfo* keyInfo READ keyInfo NOTIFY changed)
    Q_PROPERTY(bool isCert READ isCert)

public:
    explicit QmlCert(QObject* parent = nullptr);
    QmlCert(crypto::CertPtr certificate, QObject* parent);
    ~QmlCert() override;

    QDateTime notBefore() const { return notBefore_; }
    QDateTime notAfter() const { return notAfter_; }
    QString commonName() const { return commonName_; }
    QString companyName() const { return companyName_; }
    QString subjectFio() const { return subjectFio_; }
    void setNotBefore(const QDateTime& value);
    void setNotAfter(const QDateTime& value);
    void setCommonName(const QString& value);
    void setCompanyName(const QString& value);
    void setSubjectFio(const QString& value);
    QString base64() const;
    // Loads a certificate; a bad text drops the held one with a warning and
    // leaves the names as they were.
    void setBase64(const QString& value);
    QmlCertKeyInfo* keyInfo() { return &keyInfo_; }
    bool isCert() const { return certificate_ != nullptr; }

    // Same issuer and serial number as the held certificate.
    Q_INVOKABLE bool equals(const QString& base64) const;
    // The certificate dialog over the nearest window; nothing without a
    // certificate.
    Q_INVOKABLE void showSystemDialog();

Q_SIGNALS:
    void changed();

private:
    void read();

    crypto::CertPtr certificate_;
    QDateTime notBefore_;
    QDateTime notAfter_;
    QString commonName_;
    QString companyName_;
    QString subjectFio_;
    QmlCertKeyInfo keyInfo_;
};

class QmlCertStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QQmlListProperty<nuvex::orvo::client::QmlCert> certs READ certs NOTIFY certsChanged)

public:
    explicit QmlCertStore(QObject* parent = nullptr);
    ~QmlCertStore() override;

    bool loading() const { return loading_; }
    void setLoading(bool value);
    QString name() const { return name_; }
    // A new name starts a listing; a listing of an earlier name that is
    // still running is no longer observed.
    void setName(const QString& value);
    QQmlListProperty<QmlCert> certs();

Q_SIGNALS:
    void loadingChanged();
    void nameChanged();
    void certsChanged();

private:
    void listed();

    bool loading_ = false;
    QString name_;
    std::vector<std::shared_ptr<QmlCert>> certs_;
    std::unique_ptr<QFutureWatcher<std::vector<crypto::CertPtr>>> watcher_;
};

}  // namespace nuvex::orvo::client
