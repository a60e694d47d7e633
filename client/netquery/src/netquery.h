// Netquery: one HTTP request as QML sees it, on a netcall request of its
// factory's network thread. QML fills the URL parts, headers, credentials
// and body, runs it (get/post with a callback, getSync/postSync), and reads
// the status, the response headers and body, and the error object.
//
// Secrets come from secure strings and go back into them; with secureClear
// every buffer that held request or response data is overwritten before it
// is released. A running transfer holds the request's state, whose streams
// the transfer writes into, until its completion has run; destroying the
// object interrupts it, and a destroyed object never calls its callback.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace nuvex::orvo::http::client {
class IRequest;
}

namespace nuvex::orvo::client {

class QmlSecureString;

class NetqueryError : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool success MEMBER success CONSTANT)
    Q_PROPERTY(int code MEMBER code CONSTANT)
    Q_PROPERTY(QString category MEMBER category CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(QString diagnosticMessage MEMBER diagnosticMessage CONSTANT)

public:
    using QObject::QObject;

    void setSuccess();
    void setFailure();
    // From the exception being handled; a code of 0 is success.
    void setFromCurrentException();

    bool success = false;
    int code = 0;
    QString category;
    QString message;
    QString diagnosticMessage;
};

class Netquery : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    Q_PROPERTY(QString pathQuery READ pathQuery WRITE setPathQuery NOTIFY pathQueryChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(
        QString requestFilePath READ requestFilePath WRITE setRequestFilePath NOTIFY requestFilePathChanged)
    Q_PROPERTY(QString responseFilePath READ responseFilePath WRITE setResponseFilePath NOTIFY
                   responseFilePathChanged)
    Q_PROPERTY(
        QVariantMap requestHeaders READ requestHeaders WRITE setRequestHeaders NOTIFY requestHeadersChanged)
    Q_PROPERTY(QVariantMap responseHeaders READ responseHeaders NOTIFY responseHeadersChanged)
    Q_PROPERTY(QByteArray requestBody READ requestBody WRITE setRequestBody NOTIFY requestBodyChanged)
    Q_PROPERTY(QByteArray responseBody READ responseBody NOTIFY responseBodyChanged)
    Q_PROPERTY(bool secureClear READ secureClear WRITE setSecureClear NOTIFY secureClearChanged)
    Q_PROPERTY(int resultCode READ resultCode NOTIFY resultCodeChanged)
    Q_PROPERTY(nuvex::orvo::client::NetqueryError* error READ error NOTIFY errorChanged)

public:
    struct Params;

    Netquery(std::shared_ptr<http::client::IRequest> request,
             const std::shared_ptr<boost::asio::io_context>& context, QObject* parent);
    ~Netquery() override;

    QString baseUrl() const;
    void setBaseUrl(const QString& value);
    QString pathQuery() const;
    void setPathQuery(const QString& value);
    QString username() const;
    void setUsername(QString value);
    QString password() const;
    void setPassword(QString value);
    QString requestFilePath() const;
    void setRequestFilePath(const QString& value);
    QString responseFilePath() const;
    void setResponseFilePath(const QString& value);
    QVariantMap requestHeaders() const;
    void setRequestHeaders(const QVariantMap& value);
    QVariantMap responseHeaders() const;
    QByteArray requestBody() const;
    void setRequestBody(QByteArray value);
    QByteArray responseBody() const;
    bool secureClear() const;
    void setSecureClear(bool value);
    int resultCode() const;
    NetqueryError* error() const;

    Q_INVOKABLE void setBearerAuthToken(nuvex::orvo::client::QmlSecureString* bearerToken);
    Q_INVOKABLE void addRequestHeader(const QString& header, const QString& value);
    Q_INVOKABLE void addSecureRequestHeader(const QString& header,
                                            nuvex::orvo::client::QmlSecureString* value);
    Q_INVOKABLE void getSecureResponseBody(nuvex::orvo::client::QmlSecureString* ss);
    Q_INVOKABLE bool getOrvoToken(nuvex::orvo::client::QmlSecureString* ss);
    Q_INVOKABLE void get(QJSValue done);
    Q_INVOKABLE void post(QJSValue done);
    Q_INVOKABLE void getSync();
    Q_INVOKABLE void postSync();
    Q_INVOKABLE void interrupt();

Q_SIGNALS:
    void baseUrlChanged();
    void pathQueryChanged();
    void contentTypeChanged();
    void requestHeadersChanged();
    void responseHeadersChanged();
    void requestBodyChanged();
    void responseBodyChanged();
    void usernameChanged();
    void passwordChanged();
    void resultCodeChanged();
    void started();
    void finished();
    void errorChanged();
    void secureClearChanged();
    void requestFilePathChanged();
    void responseFilePathChanged();

private:
    void run(int method, QJSValue done, bool async);
    // On the object's thread, after a transfer's completion.
    void completeRun();
    void invokeDone();

    // The context outlives the state, whose request runs on it.
    std::shared_ptr<boost::asio::io_context> context_;
    std::shared_ptr<Params> params_;
    NetqueryError* error_ = nullptr;
    QJSValue done_;
};

}  // namespace nuvex::orvo::client
