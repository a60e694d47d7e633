// "PaperkitCpp": QR codes as SVG text for print forms, made on Qt's global
// thread pool.
#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QVariant>

namespace nuvex::orvo::client {

class Paperkit : public QObject {
    Q_OBJECT
public:
    explicit Paperkit(QObject* parent = nullptr);

    // `data` is a string (its UTF-8 bytes) or an ArrayBuffer; done(svg)
    // receives the SVG text as an ArrayBuffer, or the error object.
    Q_INVOKABLE void generateQrCode(QVariant data, QJSValue done);

    // Throws std::runtime_error for anything else, and for a null value.
    static QByteArray variantToByteArray(const QVariant& data);
};

}  // namespace nuvex::orvo::client
