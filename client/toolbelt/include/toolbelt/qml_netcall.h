// The QML HTTP client: Netcall holds the transfer settings and the base URL
// and makes NetcallRequest objects; a request sends one GET or POST on a
// thread of Qt's global pool (the client's factory has no event loop, so a
// transfer occupies that thread) and signals finished on its own thread.
//
// A request's result (error, body, headers) is computed by the pool task
// into a record of its own and stored on the request's thread just before
// finished, so QML never reads fields that another thread writes. A request
// destroyed while its transfer runs interrupts the transfer and waits for it.
// Exported: the update plug-in creates requests on a client, installs a
// progress callback and reads their error objects.
#pragma once

#include "toolbelt/qml_error_code.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace nuvex::orvo::http::client {
class CurlRequestFactory;
class IRequest;
}  // namespace nuvex::orvo::http::client

namespace nuvex::orvo::client {

class QmlNetcallProxySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(uint port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)

public:
    explicit QmlNetcallProxySettings(QObject* parent = nullptr);

    QString address() const { return address_; }
    uint port() const { return port_; }
    QString username() const { return username_; }
    QString password() const { return password_; }
    void setAddress(const QString& value);
    void setPort(uint value);
    void setUsername(const QString& value);
    void setPassword(const QString& value);

Q_SIGNALS:
    void changed();

private:
    QString address_;
    uint port_ = 0;
    QString username_;
    QString password_;
};

class QmlNetcallSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        uint connectTimeoutSeconds READ connectTimeoutSeconds WRITE setConnectTimeoutSeconds NOTIFY changed)
    Q_PROPERTY(uint timeoutSeconds READ timeoutSeconds WRITE setTimeoutSeconds NOTIFY changed)
    Q_PROPERTY(bool keepAlive READ keepAlive WRITE setKeepAlive NOTIFY changed)
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY changed)
    Q_PROPERTY(bool useProxy READ useProxy WRITE setUseProxy NOTIFY changed)
    Q_PROPERTY(nuvex::orvo::client::QmlNetcallProxySettings* proxy READ getProxy NOTIFY changed)

public:
    explicit QmlNetcallSettings(QObject* parent = nullptr);

    uint connectTimeoutSeconds() const { return connectTimeoutSeconds_; }
    uint timeoutSeconds() const { return timeoutSeconds_; }
    bool keepAlive() const { return keepAlive_; }
    QString userAgent() const { return userAgent_; }
    bool useProxy() const { return useProxy_; }
    QmlNetcallProxySettings* getProxy() { return &proxy_; }
    const QmlNetcallProxySettings& proxy() const { return proxy_; }
    void setConnectTimeoutSeconds(uint value);
    void setTimeoutSeconds(uint value);
    void setKeepAlive(bool value);
    void setUserAgent(const QString& value);
    void setUseProxy(bool value);

Q_SIGNALS:
    void changed();

private:
    uint connectTimeoutSeconds_ = 0;
    uint timeoutSeconds_ = 0;
    bool keepAlive_ = true;
    QString userAgent_;
    bool useProxy_ = false;
    QmlNetcallProxySettings proxy_;
};

class QmlNetcallRequest;

class QmlNetcall : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::QmlNetcallSettings* settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)

public:
    explicit QmlNetcall(QObject* parent = nullptr);
    ~QmlNetcall() override;

    QmlNetcallSettings* settings() { return &settings_; }
    QString baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QString& value);

    // Owned by the JavaScript engine.
    Q_INVOKABLE nuvex::orvo::client::QmlNetcallRequest* createRequest();
    // true interrupts the running and later transfers of every request of
    // this client, false lets later ones run.
    Q_INVOKABLE void interrupt(bool value);

    std::shared_ptr<http::client::IRequest> createNetcallRequest() const;

Q_SIGNALS:
    void settingsChanged();
    void baseUrlChanged();

private:
    void pushSettings();

    QmlNetcallSettings settings_;
    QString baseUrl_;
    std::unique_ptr<http::client::CurlRequestFactory> factory_;
};

class QmlNetcallRequest : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::QmlNetcall* client READ client WRITE setClient NOTIFY clientChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QString pathQuery READ pathQuery WRITE setPathQuery NOTIFY pathQueryChanged)
    Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY methodChanged)
    Q_PROPERTY(QString contentType READ contentType WRITE setContentType NOTIFY contentTypeChanged)
    Q_PROPERTY(
        QVariantMap requestHeaders READ requestHeaders WRITE setRequestHeaders NOTIFY requestHeadersChanged)
    Q_PROPERTY(QVariantMap responseHeaders READ responseHeaders NOTIFY responseHeadersChanged)
    Q_PROPERTY(QByteArray requestBody READ requestBody WRITE setRequestBody NOTIFY requestBodyChanged)
    Q_PROPERTY(QByteArray responseBody READ responseBody NOTIFY responseBodyChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(nuvex::orvo::client::QmlErrorCode* error READ error NOTIFY errorChanged)

public:
    using ProgressCallback = std::function<void(unsigned, unsigned, unsigned, unsigned)>;

    QmlNetcallRequest();
    explicit QmlNetcallRequest(QmlNetcall* client);
    ~QmlNetcallRequest() override;

    QmlNetcall* client() const { return client_; }
    void setClient(QmlNetcall* value);
    QString baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QString& value);
    QString pathQuery() const { return pathQuery_; }
    void setPathQuery(const QString& value);
    QString method() const { return method_; }
    void setMethod(const QString& value);
    QString contentType() const { return contentType_; }
    void setContentType(const QString& value);
    QVariantMap requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(const QVariantMap& value);
    QVariantMap responseHeaders() const { return responseHeaders_; }
    QByteArray requestBody() const { return requestBody_; }
    void setRequestBody(const QByteArray& value);
    QByteArray responseBody() const { return responseBody_; }
    QString username() const { return username_; }
    QString password() const { return password_; }
    // Keep a copy and overwrite the text passed in; no signal.
    void setUsername(QString& value);
    void setPassword(QString& value);
    QmlErrorCode* error() { return &error_; }

    // Called on the transfer's thread while a transfer started later runs:
    // download total, downloaded, upload total, uploaded.
    void setProgressCallback(ProgressCallback callback);

    Q_INVOKABLE void start();
    // Stops the running transfer; nothing otherwise.
    Q_INVOKABLE void interrupt();

    struct Outcome;

Q_SIGNALS:
    void clientChanged();
    void baseUrlChanged();
    void pathQueryChanged();
    void methodChanged();
    void contentTypeChanged();
    void requestHeadersChanged();
    void responseHeadersChanged();
    void requestBodyChanged();
    void responseBodyChanged();
    void usernameChanged();
    void passwordChanged();
    void errorChanged();
    void started();
    void finished();

private:
    void complete();

    QmlNetcall* client_ = nullptr;
    QString baseUrl_;
    QString pathQuery_;
    QString method_ = QStringLiteral("POST");
    QString contentType_;
    QVariantMap requestHeaders_;
    QVariantMap responseHeaders_;
    QByteArray requestBody_;
    QByteArray responseBody_;
    QString username_;
    QString password_;
    QmlErrorCode error_;
    ProgressCallback progress_;
    std::shared_ptr<http::client::IRequest> request_;
    QFutureWatcher<std::shared_ptr<Outcome>> watcher_;
};

}  // namespace nuvex::orvo::client
