#include "paperkit/paperkit.h"

#include "async/async_call.h"
#include "qrcode/qrcode.h"
#include "utils/exception.h"

#include <stdexcept>

namespace nuvex::orvo::client {

Paperkit::Paperkit(QObject* parent) : QObject(parent) {}

QByteArray Paperkit::variantToByteArray(const QVariant& data) {
    QByteArray bytes;
    if (data.userType() == QMetaType::QString) {
        const QString text = data.toString();
        if (!text.isNull()) bytes = text.toUtf8();
    } else if (data.userType() == QMetaType::QByteArray) {
        bytes = data.toByteArray();
    }
    if (bytes.isNull())
        BOOST_THROW_EXCEPTION(std::runtime_error(
            "Ошибка формирования QR-кода: данные должны иметь тип либо string, либо QByteArray"));
    return bytes;
}

void Paperkit::generateQrCode(QVariant data, QJSValue done) {
    async_details::runAsync<QByteArray>(done, [data] {
        const QByteArray bytes = variantToByteArray(data);
        const std::string svg = qrcode::makeSvg(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                qrcode::Ecc::Medium, 1, 40, 0);
        return QByteArray(svg.data(), static_cast<int>(svg.size()));
    });
}

}  // namespace nuvex::orvo::client
