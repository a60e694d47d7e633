/*
 * Builds requests for QML on a network thread of its own. The constructor makes the I/O context,
 * then the request factory on it, then the thread that runs it. Changes of the settings and base
 * URL go straight to the request factory, and create() wraps what that factory makes in an object
 * for JavaScript. The context is shared by the factory, the thread and the requests, so its
 * lifetime does not hang on one of them.
 */
#include "netquery_factory.h"

#include "netquery.h"

#include "netcall/curl_request_factory.h"
#include "netcall/settings_values.h"
#include "utils/thread_name.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <QQmlEngine>

namespace nuvex::orvo::client {

namespace {

// A zero timeout or an empty text means "not set": the field is left alone and ValueSettings keeps
// its own default. A connect timeout of 0 is therefore not passed on as 0, while 5 is passed on as
// 5.
std::shared_ptr<http::client::ISettings> transferSettings(const netquery::Settings& qml) {
    http::client::SettingsFields fields;
    fields.keepAlive = qml.keepAlive;
    if (qml.connectTimeoutSeconds != 0) fields.connectTimeout = qml.connectTimeoutSeconds;
    if (qml.timeoutSeconds != 0) fields.timeout = qml.timeoutSeconds;
    if (!qml.userAgent.isEmpty()) fields.userAgent = qml.userAgent.toStdString();
    if (qml.useProxy) {
        auto& proxy = fields.proxy.emplace();
        proxy.address = qml.proxy.address.toStdString();
        proxy.port = qml.proxy.port;
        if (!qml.proxy.username.isEmpty()) proxy.username = qml.proxy.username.toStdString();
        if (!qml.proxy.password.isEmpty()) proxy.password = qml.proxy.password.toStdString();
    }
    return std::make_shared<http::client::ValueSettings>(std::move(fields));
}

}  // namespace

netquery::Settings::Settings(QObject* parent) : QObject(parent), proxy(this) {
    // The proxy is a nested object with its own signal; without this forwarding, a new proxy port
    // would never reach pushSettings().
    connect(&proxy, &ProxySettings::changed, this, &Settings::changed);
}

struct NetqueryFactory::Loop {
    // The work guard keeps run() from returning while no transfer is pending, which is the state
    // right after construction.
    explicit Loop(boost::asio::io_context& io) : work(io.get_executor()) {}
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
};

NetqueryFactory::NetqueryFactory(QObject* parent)
    : QObject(parent), context_(std::make_shared<boost::asio::io_context>()) {
    loop_ = std::make_unique<Loop>(*context_);
    factory_ = std::make_unique<http::client::CurlRequestFactory>(*context_);
    loop_->thread = std::thread([context = context_] {
        setThreadName("netquery");
        context->run();
    });
    connect(&settings_, &netquery::Settings::changed, this, &NetqueryFactory::pushSettings);
}

NetqueryFactory::~NetqueryFactory() {
    // The work guard is still held here, so without stop() the join would never return. The
    // request factory goes only after the join, when its context no longer runs on the thread.
    context_->stop();
    loop_->thread.join();
    factory_.reset();
    loop_.reset();
}

void NetqueryFactory::setBaseUrl(const QString& value) {
    if (baseUrl_ == value) return;
    baseUrl_ = value;
    factory_->setBaseUrl(value.toUtf8().toStdString());
    Q_EMIT baseUrlChanged();
}

Netquery* NetqueryFactory::create() {
    auto* request = new Netquery(factory_->create(), context_, nullptr);
    // The request has no parent, so the engine's garbage collector decides when it dies.
    QQmlEngine::setObjectOwnership(request, QQmlEngine::JavaScriptOwnership);
    return request;
}

void NetqueryFactory::pushSettings() {
    factory_->setSettings(transferSettings(settings_));
}

}  // namespace nuvex::orvo::client
