// The certificate dialog of the desktop: general information, the fields
// and the trust chain of one certificate, shown non-modal over a window.
// Exported: toolbelt's Cert opens it too. Needs a QApplication; without one
// it logs and shows nothing.
#pragma once

#include "crypto/fwd.h"

#include <QObject>
#include <QString>

class QWidget;
class QWindow;

namespace nuvex::orvo::client {

struct CertDialogOptions {
    // Build the chain with revocation checking of every certificate.
    bool revocationCheck = true;
    // Offer a button that adds the certificate to the "AddressBook" store.
    bool addToStore = false;
};

// Opens the dialog (deleted when closed) over `parent` (none: a window of
// its own) and returns it, or null without a QApplication.
QWidget* showCertificateDialog(const crypto::CertPtr& certificate, QWindow* parent,
                               const CertDialogOptions& options);

// The nearest window among `object` and its QObject ancestors, or null.
QWindow* nearestWindow(QObject* object);

// CertDialog (QML): the dialog for a certificate given as Base64.
class CertDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString base64Cert READ base64Cert WRITE setBase64Cert NOTIFY changed)
    Q_PROPERTY(bool enableRevocationCheckCain MEMBER enableRevocationCheckCain_)
    Q_PROPERTY(bool enableAddToStore MEMBER enableAddToStore_)

public:
    explicit CertDialog(QObject* parent = nullptr);
    ~CertDialog() override;

    QString base64Cert() const { return base64Cert_; }
    // A text that is no certificate changes nothing and is logged.
    void setBase64Cert(const QString& value);

    // Nothing before a certificate has been set.
    Q_INVOKABLE void open();

Q_SIGNALS:
    void changed();

private:
    QString base64Cert_;
    crypto::CertPtr certificate_;
    bool enableRevocationCheckCain_ = true;
    bool enableAddToStore_ = false;
};

}  // namespace nuvex::orvo::client
