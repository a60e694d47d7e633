// ProductUpdater (QML type ProductUpdater): what the program knows of a
// newer installer of the product, and the file that a download would fill.
//
// It holds the last released version (lastVersionInfo), prepares an empty
// destination file, builds the release-notes text and forwards a request's
// progress and errors. It prepares a GET request on the given HTTP client
// but starts no transfer of its own. Belongs to the GUI thread.
#pragma once

#include "toolbelt/qml_error_code.h"
#include "update/version.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

namespace nuvex::orvo::client {

class QmlNetcall;
class QmlNetcallRequest;

class ProductUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString clientId READ clientId WRITE setClientId)
    Q_PROPERTY(QString url READ url WRITE setUrl)
    Q_PROPERTY(nuvex::orvo::client::QmlNetcall* netcall READ netcall WRITE setNetcall)
    Q_PROPERTY(QString productVersion READ productVersion WRITE setProductVersion)
    Q_PROPERTY(nuvex::orvo::client::QmlErrorCode* errorCode READ errorCode NOTIFY error)
    Q_PROPERTY(
        nuvex::orvo::client::LastVersionInfo* lastVersionInfo READ lastVersionInfo NOTIFY lastVersionReceived)

public:
    explicit ProductUpdater(QObject* parent = nullptr);
    ~ProductUpdater() override;

    QString clientId() const { return clientId_; }
    void setClientId(const QString& value) { clientId_ = value; }
    QString url() const { return url_; }
    void setUrl(const QString& value) { url_ = value; }
    QmlNetcall* netcall() const;
    // A new GET request on `client`; an empty url takes the client's baseUrl.
    void setNetcall(QmlNetcall* client);
    QString productVersion() const { return productVersion_.toString(); }
    void setProductVersion(const QString& value) { productVersion_.fillFromString(value); }
    QmlErrorCode* errorCode() { return &errorCode_; }
    LastVersionInfo* lastVersionInfo() { return &lastVersionInfo_; }

    // Creates (or truncates) the destination file and leaves it empty; an
    // empty path makes a unique file in the temporary folder named after
    // the last released file. False while nothing newer is known, and on
    // an error, which errorCode then holds.
    Q_INVOKABLE bool getNewVersion(const QString& destFilePath);
    Q_INVOKABLE bool getNewVersion();
    Q_INVOKABLE void getNewReleasesDescription();

public Q_SLOTS:
    void interrupt();

Q_SIGNALS:
    void downloadStarted(QString filePath);
    void finished(QString filePath);
    void progressChanged(std::size_t current, std::size_t total);
    void error();
    void lastVersionReceived();
    void newReleasesDescriptionReceived(QString html);

private Q_SLOTS:
    void onRequestFinished();

private:
    void setError(int code, const QString& details);

    QString clientId_;
    QString url_;
    std::shared_ptr<QmlNetcallRequest> request_;
    LastVersionInfo lastVersionInfo_;
    Version productVersion_;
    QmlErrorCode errorCode_;
    std::function<void()> pending_;
};

}  // namespace nuvex::orvo::client
