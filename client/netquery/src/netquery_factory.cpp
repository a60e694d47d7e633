#include "netquery_factory.h"

#include "netquery.h"

#include "netcall/curl_request_factory.h"
#include "utils/thread_name.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <QQmlEngine>

namespace nuvex::orvo::client {

namespace netquery::aux {

class ProxySettings : public http::client::IProxySettings {
public:
    explicit ProxySettings(const netquery::ProxySettings& qml)
        : address_(qml.address.toStdString()), port_(qml.port) {
        if (!qml.username.isEmpty()) username_ = qml.username.toStdString();
        if (!qml.password.isEmpty()) password_ = qml.password.toStdString();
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
    explicit Settings(const netquery::Settings& qml) : keepAlive_(qml.keepAlive) {
        if (qml.connectTimeoutSeconds != 0) connectTimeout_ = qml.connectTimeoutSeconds;
        if (qml.timeoutSeconds != 0) timeout_ = qml.timeoutSeconds;
        if (!qml.userAgent.isEmpty()) userAgent_ = qml.userAgent.toStdString();
        if (qml.useProxy) proxy_ = std::make_unique<ProxySettings>(qml.proxy);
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

}  // namespace netquery::aux

netquery::Settings::Settings(QObject* parent) : QObject(parent), proxy(this) {
    connect(&proxy, &ProxySettings::changed, this, &Settings::changed);
}

struct NetqueryFactory::Loop {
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
    QQmlEngine::setObjectOwnership(request, QQmlEngine::JavaScriptOwnership);
    return request;
}

void NetqueryFactory::pushSettings() {
    factory_->setSettings(std::make_shared<netquery::aux::Settings>(settings_));
}

}  // namespace nuvex::orvo::client
