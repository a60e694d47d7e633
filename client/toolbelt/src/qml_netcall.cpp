#include "toolbelt/qml_netcall.h"

#include "toolbelt_error.h"
#include "wipe_text.h"

#include "netcall/curl_request_factory.h"
#include "netcall/settings.h"

#include <QQmlEngine>
#include <QtConcurrent>
#include <sstream>

namespace nuvex::orvo::client {

namespace aux {

class ProxySettings : public http::client::IProxySettings {
public:
    explicit ProxySettings(const QmlNetcallProxySettings& qml)
        : address_(qml.address().toStdString()), port_(qml.port()) {
        if (!qml.username().isEmpty()) username_ = qml.username().toStdString();
        if (!qml.password().isEmpty()) password_ = qml.password().toStdString();
    }
    ~ProxySettings() override {
        if (password_) wipeBytes(*password_);
    }
    const std::string& address() const override { return address_; }
    std::uint32_t port() const override { return port_; }
    const std::optional<std::string>& username() const override { return username_; }
    const std::optional<std::string>& password() const override { return password_; }
    const std::optional<std::string>& noProxy() const override { return noProxy_; }

private:
    std::string address_;
    std::uint32_t port_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::optional<std::string> noProxy_;
};

class Settings : public http::client::ISettings {
public:
    explicit Settings(const QmlNetcallSettings& qml) : keepAlive_(qml.keepAlive()) {
        if (qml.connectTimeoutSeconds() != 0) connectTimeout_ = qml.connectTimeoutSeconds();
        if (qml.timeoutSeconds() != 0) timeout_ = qml.timeoutSeconds();
        if (!qml.userAgent().isEmpty()) userAgent_ = qml.userAgent().toStdString();
        if (qml.useProxy()) proxy_ = std::make_unique<ProxySettings>(qml.proxy());
    }
    const std::optional<std::int64_t>& connectTimeout() const override { return connectTimeout_; }
    const std::optional<std::int64_t>& timeout() const override { return timeout_; }
    bool keepAlive() const override { return keepAlive_; }
    const http::client::IProxySettings* proxy() const override { return proxy_.get(); }
    const std::optional<std::string>& userAgent() const override { return userAgent_; }
    bool verbose() const override { return false; }

private:
    std::optional<std::int64_t> connectTimeout_;
    std::optional<std::int64_t> timeout_;
    bool keepAlive_;
    std::unique_ptr<ProxySettings> proxy_;
    std::optional<std::string> userAgent_;
};

}  // namespace aux

// ---- QmlNetcallProxySettings ----

QmlNetcallProxySettings::QmlNetcallProxySettings(QObject* parent) : QObject(parent) {}

#define ORVO_SETTER(Class, setter, field, Type) \
    void Class::setter(Type value) {            \
        if (field == value) return;             \
        field = value;                          \
        Q_EMIT changed();                       \
    }

ORVO_SETTER(QmlNetcallProxySettings, setAddress, address_, const QString&)
ORVO_SETTER(QmlNetcallProxySettings, setPort, port_, uint)
ORVO_SETTER(QmlNetcallProxySettings, setUsername, username_, const QString&)
ORVO_SETTER(QmlNetcallProxySettings, setPassword, password_, const QString&)

// ---- QmlNetcallSettings ----

QmlNetcallSettings::QmlNetcallSettings(QObject* parent) : QObject(parent), proxy_(this) {
    connect(&proxy_, &QmlNetcallProxySettings::changed, this, &QmlNetcallSettings::changed);
}

ORVO_SETTER(QmlNetcallSettings, setConnectTimeoutSeconds, connectTimeoutSeconds_, uint)
ORVO_SETTER(QmlNetcallSettings, setTimeoutSeconds, timeoutSeconds_, uint)
ORVO_SETTER(QmlNetcallSettings, setKeepAlive, keepAlive_, bool)
ORVO_SETTER(QmlNetcallSettings, setUserAgent, userAgent_, const QString&)
ORVO_SETTER(QmlNetcallSettings, setUseProxy, useProxy_, bool)

#undef ORVO_SETTER

// ---- QmlNetcall ----

QmlNetcall::QmlNetcall(QObject* parent)
    : QObject(parent), settings_(this), factory_(std::make_unique<http::client::CurlRequestFactory>()) {
    connect(&settings_, &QmlNetcallSettings::changed, this, &QmlNetcall::pushSettings);
}

QmlNetcall::~QmlNetcall() = default;

void QmlNetcall::setBaseUrl(const QString& value) {
    if (baseUrl_ == value) return;
    baseUrl_ = value;
    factory_->setBaseUrl(value.toStdString());
    Q_EMIT baseUrlChanged();
}

QmlNetcallRequest* QmlNetcall::createRequest() {
    auto* request = new QmlNetcallRequest(this);
    QQmlEngine::setObjectOwnership(request, QQmlEngine::JavaScriptOwnership);
    return request;
}

void QmlNetcall::interrupt(bool value) {
    factory_->interrupt(value);
}

std::shared_ptr<http::client::IRequest> QmlNetcall::createNetcallRequest() const {
    return factory_->create();
}

void QmlNetcall::pushSettings() {
    factory_->setSettings(std::make_shared<aux::Settings>(settings_));
}

// ---- QmlNetcallRequest ----

struct QmlNetcallRequest::Outcome {
    std::error_code ec{0, std::system_category()};
    std::optional<QString> details;
    QByteArray body;
    QVariantMap headers;
};

namespace {

std::shared_ptr<QmlNetcallRequest::Outcome> transfer(const std::shared_ptr<http::client::IRequest>& request,
                                                     const QByteArray& body, const QString& method) {
    auto outcome = std::make_shared<QmlNetcallRequest::Outcome>();
    std::istringstream in(std::string(body.constData(), static_cast<std::size_t>(body.size())));
    std::ostringstream out;
    try {
        if (method == QLatin1String("GET")) {
            request->setResponseBody(out);
            request->perform(http::client::IRequest::Get);
        } else if (method == QLatin1String("POST")) {
            request->setRequestBody(in);
            request->setResponseBody(out);
            request->perform(http::client::IRequest::Post);
        } else {
            outcome->ec = toolbelt::Error::UnsupportedMethod;
            outcome->details = method;
        }
    } catch (const std::system_error& e) {
        outcome->ec = e.code();
    } catch (const std::exception& e) {
        outcome->ec = toolbelt::Error::TransferFailed;
        outcome->details = QString::fromUtf8(e.what());
    } catch (...) {
        outcome->ec = toolbelt::Error::TransferFailed;
    }
    const std::string received = out.str();
    outcome->body = QByteArray(received.data(), static_cast<int>(received.size()));
    for (const auto& [name, value] : request->finalResponseHeaders()) {
        outcome->headers.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return outcome;
}

}  // namespace

QmlNetcallRequest::QmlNetcallRequest() : QmlNetcallRequest(nullptr) {}

QmlNetcallRequest::QmlNetcallRequest(QmlNetcall* client) : client_(client) {
    connect(&error_, &QmlErrorCode::changed, this, &QmlNetcallRequest::errorChanged);
    connect(&watcher_, &QFutureWatcherBase::finished, this, &QmlNetcallRequest::complete);
}

QmlNetcallRequest::~QmlNetcallRequest() {
    wipeText(username_);
    wipeText(password_);
    watcher_.disconnect(this);
    if (watcher_.isRunning()) {
        // The task holds only its own request and copies; it must still end
        // before the engine it uses goes.
        if (request_) request_->interrupt(true);
        watcher_.waitForFinished();
    }
}

#define ORVO_REQUEST_SETTER(setter, field, Type, signal) \
    void QmlNetcallRequest::setter(Type value) {         \
        if (field == value) return;                      \
        field = value;                                   \
        Q_EMIT signal();                                 \
    }

ORVO_REQUEST_SETTER(setClient, client_, QmlNetcall*, clientChanged)
ORVO_REQUEST_SETTER(setBaseUrl, baseUrl_, const QString&, baseUrlChanged)
ORVO_REQUEST_SETTER(setPathQuery, pathQuery_, const QString&, pathQueryChanged)
ORVO_REQUEST_SETTER(setMethod, method_, const QString&, methodChanged)
ORVO_REQUEST_SETTER(setContentType, contentType_, const QString&, contentTypeChanged)
ORVO_REQUEST_SETTER(setRequestHeaders, requestHeaders_, const QVariantMap&, requestHeadersChanged)
ORVO_REQUEST_SETTER(setRequestBody, requestBody_, const QByteArray&, requestBodyChanged)

#undef ORVO_REQUEST_SETTER

void QmlNetcallRequest::setUsername(QString& value) {
    wipeText(username_);
    username_ = QString(value.constData(), value.size());
    wipeText(value);
}

void QmlNetcallRequest::setPassword(QString& value) {
    wipeText(password_);
    password_ = QString(value.constData(), value.size());
    wipeText(value);
}

void QmlNetcallRequest::setProgressCallback(ProgressCallback callback) {
    progress_ = std::move(callback);
}

void QmlNetcallRequest::start() {
    if (!client_) return;
    if (watcher_.isRunning()) {
        qWarning("NetcallRequest: the request is still running");
        return;
    }
    request_ = client_->createNetcallRequest();
    if (!baseUrl_.isEmpty()) request_->setBaseUrl(baseUrl_.toStdString());
    if (!pathQuery_.isEmpty()) request_->setPathQuery(pathQuery_.toStdString());
    auto& headers = request_->requestHeaders();
    if (!contentType_.isEmpty()) headers.emplace("Content-Type", contentType_.toStdString());
    for (auto it = requestHeaders_.cbegin(); it != requestHeaders_.cend(); ++it) {
        headers.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    if (!username_.isEmpty()) {
        std::string user = username_.toStdString();
        std::string password = password_.toStdString();
        request_->setBasicAuth(user, password);
        wipeBytes(user);
        wipeBytes(password);
    }
    // Always hooked: the hook is what lets the client's interrupt reach a
    // blocking transfer.
    request_->setProgressCallback(
        [callback = progress_](unsigned dlTotal, unsigned dlNow, unsigned ulTotal, unsigned ulNow) {
            if (callback) callback(dlTotal, dlNow, ulTotal, ulNow);
        });
    Q_EMIT started();
    watcher_.setFuture(QtConcurrent::run(transfer, request_, requestBody_, method_));
}

void QmlNetcallRequest::interrupt() {
    if (request_ && watcher_.isRunning()) request_->interrupt(true);
}

void QmlNetcallRequest::complete() {
    const std::shared_ptr<Outcome> outcome = watcher_.result();
    responseBody_ = outcome->body;
    responseHeaders_ = outcome->headers;
    error_.reset(outcome->ec, outcome->details);
    Q_EMIT responseHeadersChanged();
    Q_EMIT responseBodyChanged();
    Q_EMIT finished();
}

}  // namespace nuvex::orvo::client
