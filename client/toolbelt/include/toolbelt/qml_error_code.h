// QmlErrorCode (QML type ErrorCode): a system error code as QML sees it.
//
// code and category are the code's value and its category's name; details is
// the explicit detail text when one was given, else the category's message
// for the code; success is a value of 0. A new object holds 0 of the system
// category. Every change emits changed. Exported: the update plug-in reads
// and resets these objects.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <system_error>

namespace nuvex::orvo::client {

class QmlErrorCode : public QObject {
    Q_OBJECT
    Q_PROPERTY(int code READ code NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(QString details READ details NOTIFY changed)
    Q_PROPERTY(bool success READ success NOTIFY changed)

public:
    explicit QmlErrorCode(QObject* parent = nullptr);
    QmlErrorCode(const std::error_code& ec, const std::optional<QString>& details = std::nullopt);
    // Copies code, category and details; the copy has no parent.
    QmlErrorCode(const QmlErrorCode& other);
    QmlErrorCode& operator=(const QmlErrorCode& other);

    // Absent details clear them.
    void reset(const std::error_code& ec, const std::optional<QString>& details = std::nullopt);
    const std::error_code& ec() const { return ec_; }

    int code() const;
    QString category() const;
    QString details() const;
    bool success() const;

Q_SIGNALS:
    void changed();

private:
    std::error_code ec_;
    std::optional<QString> details_;
};

}  // namespace nuvex::orvo::client
