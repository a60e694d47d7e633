// NetqueryFactory: the QML-creatable maker of Netquery objects. Each factory
// owns an I/O context, the network thread that runs it and a netcall
// request factory on it, so every transfer and completion of its requests
// runs there and never blocks the QML thread. settings and baseUrl reach the
// requests created after they change.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}

namespace nuvex::orvo::http::client {
class CurlRequestFactory;
}

namespace nuvex::orvo::client {

class Netquery;

namespace netquery {

class ProxySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address MEMBER address NOTIFY changed)
    Q_PROPERTY(uint port MEMBER port NOTIFY changed)
    Q_PROPERTY(QString username MEMBER username NOTIFY changed)
    Q_PROPERTY(QString password MEMBER password NOTIFY changed)
public:
    using QObject::QObject;
    QString address;
    uint port = 0;
    QString username;
    QString password;
Q_SIGNALS:
    void changed();
};

class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint connectTimeoutSeconds MEMBER connectTimeoutSeconds NOTIFY changed)
    Q_PROPERTY(uint timeoutSeconds MEMBER timeoutSeconds NOTIFY changed)
    Q_PROPERTY(bool keepAlive MEMBER keepAlive NOTIFY changed)
    Q_PROPERTY(QString userAgent MEMBER userAgent NOTIFY changed)
    Q_PROPERTY(bool useProxy MEMBER useProxy NOTIFY changed)
    Q_PROPERTY(nuvex::orvo::client::netquery::ProxySettings* proxy READ getProxy CONSTANT)
public:
    explicit Settings(QObject* parent = nullptr);
    ProxySettings* getProxy() { return &proxy; }
    uint connectTimeoutSeconds = 0;
    uint timeoutSeconds = 0;
    bool keepAlive = true;
    QString userAgent;
    bool useProxy = false;
    ProxySettings proxy;
Q_SIGNALS:
    void changed();
};

}  // namespace netquery

class NetqueryFactory : public QObject {
    Q_OBJECT
    Q_PROPERTY(nuvex::orvo::client::netquery::Settings* settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)

public:
    explicit NetqueryFactory(QObject* parent = nullptr);
    ~NetqueryFactory() override;

    netquery::Settings* settings() { return &settings_; }
    QString baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QString& value);

    // Owned by the JavaScript engine.
    Q_INVOKABLE nuvex::orvo::client::Netquery* create();

Q_SIGNALS:
    void settingsChanged();
    void baseUrlChanged();

private:
    void pushSettings();

    struct Loop;
    std::shared_ptr<boost::asio::io_context> context_;
    std::unique_ptr<Loop> loop_;
    netquery::Settings settings_;
    QString baseUrl_;
    std::unique_ptr<http::client::CurlRequestFactory> factory_;
};

}  // namespace nuvex::orvo::client
