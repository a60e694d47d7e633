/*
 * Lets QML send HTTP requests through curl without blocking its thread. QmlNetcall owns the
 * request factory and hands it a new settings object whenever a setting changes. A
 * QmlNetcallRequest gathers its fields on its own thread; start turns them into an IRequest and
 * runs transfer on a pool thread. The result comes back in an Outcome, which complete copies into
 * the properties once the watcher reports the end. The two threads share only the IRequest,
 * through which a running transfer is interrupted.
 */
#include "toolbelt/qml_netcall.h"

#include "toolbelt_error.h"
#include "wipe_text.h"

#include "netcall/curl_request_factory.h"
#include "netcall/settings_values.h"

#include <QQmlEngine>
#include <QtConcurrent>
#include <sstream>

namespace nuvex::orvo::client {

namespace {

// Zero and the empty string mean "not set" here: such a value is not copied, and the field stays
// as SettingsFields made it. A timeout of 0 therefore does not ask for a limit of zero seconds.
std::shared_ptr<http::client::ISettings> transferSettings(const QmlNetcallSettings& qml) {
    http::client::SettingsFields fields;
    fields.keepAlive = qml.keepAlive();
    if (qml.connectTimeoutSeconds() != 0) fields.connectTimeout = qml.connectTimeoutSeconds();
    if (qml.timeoutSeconds() != 0) fields.timeout = qml.timeoutSeconds();
    if (!qml.userAgent().isEmpty()) fields.userAgent = qml.userAgent().toStdString();
    if (qml.useProxy()) {
        const QmlNetcallProxySettings& from = qml.proxy();
        // The proxy part exists only after this emplace, so with useProxy off the address and
        // login kept in QML stay out of the settings.
        auto& proxy = fields.proxy.emplace();
        proxy.address = from.address().toStdString();
        proxy.port = from.port();
        if (!from.username().isEmpty()) proxy.username = from.username().toStdString();
        if (!from.password().isEmpty()) proxy.password = from.password().toStdString();
    }
    return std::make_shared<http::client::ValueSettings>(std::move(fields));
}

}  // namespace

// ---- QmlNetcallProxySettings ----

QmlNetcallProxySettings::QmlNetcallProxySettings(QObject* parent) : QObject(parent) {}

// The comparison keeps a binding that writes the same value again from emitting changed, which for
// these classes would also rebuild the settings and push them to the factory.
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
    // Passes a proxy change on as a change of the settings, so that QmlNetcall needs to listen to
    // one signal only.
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
    // Changes are not gathered: setting the proxy's address and then its port pushes two complete
    // settings objects.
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
    // The argument above is the client, not a QObject parent, so the request has no parent. This
    // call leaves its deletion to the JavaScript garbage collector.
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
    factory_->setSettings(transferSettings(settings_));
}

// ---- QmlNetcallRequest ----

struct QmlNetcallRequest::Outcome {
    // Starts as success, so transfer writes a code only when something fails.
    std::error_code ec{0, std::system_category()};
    std::optional<QString> details;
    QByteArray body;
    QVariantMap headers;
};

namespace {

// Runs on a pool thread and works on its arguments alone, never on the QmlNetcallRequest. What
// perform throws is turned into a code here and reaches QML as an error value.
std::shared_ptr<QmlNetcallRequest::Outcome> transfer(const std::shared_ptr<http::client::IRequest>& request,
                                                     const QByteArray& body, const QString& method) {
    auto outcome = std::make_shared<QmlNetcallRequest::Outcome>();
    // Built with an explicit length, so a body with zero bytes is sent whole. Both streams live
    // outside the try block because the request uses them until perform returns.
    std::istringstream in(std::string(body.constData(), static_cast<std::size_t>(body.size())));
    std::ostringstream out;
    try {
        // The match is exact: "get" in small letters ends as UnsupportedMethod, with the method's
        // name as the details.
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
        // This handler must stand before the one for std::exception, the base class, or the code
        // would be lost. Details stay absent, so QmlErrorCode::details gives the message of the
        // code itself.
        outcome->ec = e.code();
    } catch (const std::exception& e) {
        outcome->ec = toolbelt::Error::TransferFailed;
        outcome->details = QString::fromUtf8(e.what());
    } catch (...) {
        outcome->ec = toolbelt::Error::TransferFailed;
    }
    // Reached after a failure too, so whatever part of the body arrived before the error is still
    // handed over.
    const std::string received = out.str();
    outcome->body = QByteArray(received.data(), static_cast<int>(received.size()));
    for (const auto& [name, value] : request->finalResponseHeaders()) {
        // insert replaces an earlier value, so of a header name that occurs twice the last one
        // stays.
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
    // Disconnecting comes before the wait, so that complete cannot be called on an object that is
    // being destroyed.
    watcher_.disconnect(this);
    if (watcher_.isRunning()) {
        // The task holds only its own request and copies; it must still end
        // before the engine it uses goes.
        if (request_) request_->interrupt(true);
        watcher_.waitForFinished();
    }
}

// A change made while a transfer runs counts from the next start only, since the task works on
// copies.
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
    // Built from pointer and length to get a buffer of its own. A plain assignment would share the
    // caller's buffer, which the next line wipes.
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
    // Without a client nothing happens at all: neither started nor finished is emitted.
    if (!client_) return;
    // There is one watcher and one request_ per object, so a second transfer would take the place
    // of the first, which interrupt and the destructor could then no longer reach.
    if (watcher_.isRunning()) {
        qWarning("NetcallRequest: the request is still running");
        return;
    }
    // A new request for each start; it stays in request_ so that interrupt and the destructor can
    // reach it during the transfer.
    request_ = client_->createNetcallRequest();
    if (!baseUrl_.isEmpty()) request_->setBaseUrl(baseUrl_.toStdString());
    if (!pathQuery_.isEmpty()) request_->setPathQuery(pathQuery_.toStdString());
    auto& headers = request_->requestHeaders();
    if (!contentType_.isEmpty()) headers.emplace("Content-Type", contentType_.toStdString());
    for (auto it = requestHeaders_.cbegin(); it != requestHeaders_.cend(); ++it) {
        headers.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    // A password without a user name is not sent.
    if (!username_.isEmpty()) {
        std::string user = username_.toStdString();
        std::string password = password_.toStdString();
        request_->setBasicAuth(user, password);
        // The plain copies are wiped as soon as the request has taken the login.
        wipeBytes(user);
        wipeBytes(password);
    }
    // Always hooked: the hook is what lets the client's interrupt reach a
    // blocking transfer.
    request_->setProgressCallback(
        [callback = progress_](unsigned dlTotal, unsigned dlNow, unsigned ulTotal, unsigned ulNow) {
            if (callback) callback(dlTotal, dlNow, ulTotal, ulNow);
        });
    // Emitted before the task is queued. URL, headers and login are already fixed at this point,
    // while body and method are read on the next line.
    Q_EMIT started();
    watcher_.setFuture(QtConcurrent::run(transfer, request_, requestBody_, method_));
}

void QmlNetcallRequest::interrupt() {
    if (request_ && watcher_.isRunning()) request_->interrupt(true);
}

// Called through the watcher's signal on this object's thread, so the properties need no lock.
void QmlNetcallRequest::complete() {
    const std::shared_ptr<Outcome> outcome = watcher_.result();
    responseBody_ = outcome->body;
    responseHeaders_ = outcome->headers;
    // reset emits errorChanged at once. Body and headers are stored before it, so a handler of
    // that signal already reads the new response; finished comes last, when all of them are in
    // place.
    error_.reset(outcome->ec, outcome->details);
    Q_EMIT responseHeadersChanged();
    Q_EMIT responseBodyChanged();
    Q_EMIT finished();
}

}  // namespace nuvex::orvo::client
