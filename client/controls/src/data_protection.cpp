/*
 * Seals and opens short texts with a key kept in a file whose path is the object's only state.
 * Both directions convert the text to UTF-8 and build a new protector from the current path at
 * each call, so a changed path counts from the next call on. Exceptions raised while sealing or
 * opening end here as a logged warning and an empty string, which QML callers have to check for.
 */
#include "data_protection.h"

#include "controls_log.h"

#include "dataprotect/data_protect.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <exception>

namespace nuvex::orvo::client::controls {

namespace dp = platform::dataprotect;

namespace {

dp::DataProtector protectorOf(const QString& keyFile) {
    return dp::DataProtector(std::filesystem::path(keyFile.toStdString()));
}

}  // namespace

DataProtection::DataProtection(QObject* parent) : QObject(parent), m_keyFile(defaultKeyFile()) {}

QString DataProtection::defaultKeyFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tarvik/orvo/user_protect.key");
}

void DataProtection::setKeyFile(const QString& keyFile) {
    // Setting the same path again emits nothing, so bindings are not re-evaluated. A real change
    // moves no key: values sealed under the old path need that path again to open.
    if (keyFile == m_keyFile) return;
    m_keyFile = keyFile;
    Q_EMIT keyFileChanged();
}

QString DataProtection::protect(const QString& plain) const {
    try {
        // The key file is made on first use, so its folder has to exist before the protector runs.
        // Only sealing creates it.
        QDir().mkpath(QFileInfo(m_keyFile).absolutePath());
        const QByteArray utf8 = plain.toUtf8();
        // The view borrows the bytes of utf8, which is therefore a named local that outlives the
        // call.
        const std::string sealed =
            protectorOf(m_keyFile).protect(std::string_view(utf8.constData(), utf8.size()));
        return QString::fromStdString(sealed);
    } catch (const std::exception& e) {
        qCWarning(lcControls).noquote() << "Cannot protect a value:" << e.what();
        return {};
    }
}

QString DataProtection::unprotect(const QString& stored) const {
    // A clear value returns before a protector is built, so reading it does not depend on the key
    // file.
    if (!dp::DataProtector::isProtected(stored.toStdString())) return stored;
    try {
        const QByteArray utf8 = stored.toUtf8();
        const std::string plain =
            protectorOf(m_keyFile).unprotect(std::string_view(utf8.constData(), utf8.size()));
        // The explicit length keeps text after an embedded zero character.
        return QString::fromUtf8(plain.data(), static_cast<int>(plain.size()));
    } catch (const std::exception& e) {
        qCWarning(lcControls).noquote() << "Cannot unprotect a value:" << e.what();
        return {};
    }
}

bool DataProtection::isProtected(const QString& stored) const {
    return dp::DataProtector::isProtected(stored.toStdString());
}

}  // namespace nuvex::orvo::client::controls
