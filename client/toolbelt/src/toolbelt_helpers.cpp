/*
 * Gives QML the system services it lacks: paths, files, processes, number parsing, proxy,
 * clipboard, component cache and module versions. The methods of Toolbelt keep no state between
 * calls, while the smaller classes hold a few properties and signal their changes. File reads go
 * through readFileBytes and report failure as an empty result; createTextFile returns an error
 * object instead. Objects made here for QML are given to the JavaScript engine, which deletes
 * them.
 */
#include "toolbelt_helpers.h"

#include "toolbelt/program_restart.h"
#include "toolbelt/qml_error_code.h"
#include "utils/dirs.h"
#include "utils/module_info.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QProcess>
#include <QQmlEngine>
#include <QTextCodec>
#include <QUuid>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <ios>
#include <thread>

namespace nuvex::orvo::client {

namespace {

// A missing, an unreadable and an empty file all give an empty array, so the readers built on this
// cannot tell them apart.
QByteArray readFileBytes(QString path) {
    if (path.startsWith(QLatin1String("file://"))) {
        // "file:///tmp/x" names "/tmp/x": the root's slash stays.
        path.remove(0, 7);
    }
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The path travels as the error's details, so QML shows which file failed instead of the general
// stream message.
QmlErrorCode* fileError(const QString& path) {
    auto* error = new QmlErrorCode(std::make_error_code(std::io_errc::stream), path);
    QQmlEngine::setObjectOwnership(error, QQmlEngine::JavaScriptOwnership);
    return error;
}

}  // namespace

QString Toolbelt::applicationDirPath() const {
    return QCoreApplication::applicationDirPath();
}

QString Toolbelt::applicationFilePath() const {
    return QCoreApplication::applicationFilePath();
}

QString Toolbelt::commonAppDataDir() const {
    return QDir::toNativeSeparators(QString::fromStdString(DirsImpl::instance().commonAppDataDir().string()));
}

QString Toolbelt::userAppDataDir() const {
    return QString::fromStdString(DirsImpl::instance().userAppDataDir().string());
}

QmlErrorCode* Toolbelt::createTextFile(const QString& path, const QString& text) const {
    const QFileInfo info(path);
    // Creates the missing parent folders; a folder that already exists counts as success. A
    // relative path is taken from the current directory.
    if (!QDir().mkpath(info.absolutePath())) return fileError(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fileError(path);
    // Characters that windows-1251 does not have are lost in this conversion.
    const QByteArray bytes = QTextCodec::codecForName("windows-1251")->fromUnicode(text);
    // flush pushes Qt's buffer out to the system, so that a full disk can show up as an error here
    // and not go unnoticed.
    if (file.write(bytes) != bytes.size() || !file.flush()) return fileError(path);
    file.close();
    if (file.error() != QFileDevice::NoError) return fileError(path);
    // Success is an object as well, with code 0, so the caller can ask for success() without a
    // null check.
    auto* success = new QmlErrorCode();
    QQmlEngine::setObjectOwnership(success, QQmlEngine::JavaScriptOwnership);
    return success;
}

QString Toolbelt::readTextFile(const QString& path) const {
    // The same code page createTextFile writes, so its files read back correctly.
    return readTextFileWithEncoding(path, QStringLiteral("cp1251"));
}

QString Toolbelt::readTextFileWithEncoding(const QString& path, const QString& encoding) const {
    const QByteArray bytes = readFileBytes(path);
    if (bytes.isEmpty()) return {};
    QTextCodec* codec = QTextCodec::codecForName(encoding.toLatin1());
    // An unknown encoding name gives an empty string, just as an unreadable file does.
    return codec ? codec->toUnicode(bytes) : QString();
}

QString Toolbelt::readBinaryFileAsBase64(const QString& path) const {
    const QByteArray bytes = readFileBytes(path);
    return bytes.isEmpty() ? QString() : QString::fromLatin1(bytes.toBase64());
}

QString Toolbelt::generateUuid() const {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QUrl Toolbelt::urlFromLocalFile(const QString& filePath) const {
    return QUrl::fromLocalFile(filePath);
}

QString Toolbelt::currentMSecsSinceEpoch() const {
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Parses a leading number and returns it as a decimal string within 32 bits. Text after the digits
// is ignored: "12abc" in base 10 gives "12", "ff" in base 16 gives "255", and text without digits
// gives "0".
QString Toolbelt::stoul(const QString& number, int base) const {
    const std::wstring text = number.toStdWString();
    const wchar_t* begin = text.c_str();
    while (*begin && std::iswspace(static_cast<wint_t>(*begin))) ++begin;
    const bool negative = *begin == L'-';
    // The sign is taken off by hand so that wcstoull sees the magnitude alone and the 32-bit limit
    // can be tested before negation.
    if (negative || *begin == L'+') ++begin;
    // A second sign is no number.
    if (*begin == L'-' || *begin == L'+') return QStringLiteral("0");
    // wcstoull sets errno on overflow but does not clear it, so an old ERANGE would look like a
    // new one.
    errno = 0;
    wchar_t* end = nullptr;
    // Read as the magnitude, then kept to 32 bits as the platform's 32-bit
    // wcstoul would: an overflow saturates, a minus sign negates.
    const unsigned long long value = std::wcstoull(begin, &end, base);
    if (end == begin) return QStringLiteral("0");
    std::uint32_t result;
    // Saturation ignores the sign: "4294967296" and "-4294967296" both give 4294967295.
    if (errno == ERANGE || value > UINT32_MAX) {
        result = UINT32_MAX;
    } else {
        result = static_cast<std::uint32_t>(value);
        // Unsigned subtraction wraps modulo 2^32: "-1" becomes 4294967295 and "-5" becomes
        // 4294967291.
        if (negative) result = static_cast<std::uint32_t>(0u - result);
    }
    return QString::number(result);
}

bool Toolbelt::runProcess(const QString& programm, const QStringList& arguments) const {
    // The process is detached and outlives this program. True means that it started, and says
    // nothing about how it ends.
    return QProcess::startDetached(programm, arguments, QString());
}

bool Toolbelt::runProcess(const QString& programm) const {
    return runProcess(programm, {});
}

bool Toolbelt::restartProgram() const {
    return restartRunningProgram();
}

QByteArray Toolbelt::stringToUtf8(const QString& str) const {
    return str.toUtf8();
}

void Toolbelt::sleep(int ms) const {
    // Blocks the calling thread, so on the GUI thread the interface stands still for that time.
    // Zero and negative values return at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Toolbelt::setApplicationProxy(const QString& url, int port) const {
    // Applies to the Qt network classes of the whole process that have no proxy of their own.
    // Netcall requests take theirs from QmlNetcallSettings.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, url, static_cast<quint16>(port), QString(), QString()));
}

void Toolbelt::clearApplicationProxy() const {
    // NoProxy asks for direct connections; it does not bring back a proxy that was set earlier.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

// ---- QmlClipboardProxy ----

QmlClipboardProxy::QmlClipboardProxy(QObject* parent) : QObject(parent) {
    // The clipboard belongs to the whole system, so the signal also comes for text copied in other
    // programs.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &QmlClipboardProxy::dataChanged);
}

QString QmlClipboardProxy::text() const {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void QmlClipboardProxy::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

// ---- QmlCacheManager ----

QmlCacheManager::QmlCacheManager(QQmlEngine* engine, QObject* parent) : QObject(parent), engine_(engine) {}

void QmlCacheManager::trimComponentCache() {
    if (engine_) engine_->trimComponentCache();
}

// Harsher than the trim, which drops only components not in use: objects already created from
// loaded components stop working properly, so they should be gone before this call.
void QmlCacheManager::clearComponentCache() {
    if (engine_) engine_->clearComponentCache();
}

// ---- QmlTempDirectory ----

QmlTempDirectory::QmlTempDirectory(QObject* parent) : QObject(parent) {}

// ---- QmlModuleVersion ----

QmlModuleVersion::QmlModuleVersion(QObject* parent) : QObject(parent) {
    // Until another path is set, the version is that of the running program.
    setModulePath(QCoreApplication::applicationFilePath());
}

void QmlModuleVersion::setModulePath(const QString& path) {
    modulePath_ = path;
    // An empty path would name this plug-in rather than no file.
    if (!path.isEmpty()) {
        const ModuleInfo info = ModuleInfoImpl::instance().moduleInfo(path.toStdString());
        if (info.fileVersion) {
            major_ = info.fileVersion->major;
            minor_ = info.fileVersion->minor;
            spack_ = info.fileVersion->build;
            build_ = info.fileVersion->revision;
        }
    }
    // Emitted on each call, even for the same path, since the file behind it may have changed.
    Q_EMIT changed();
}

// ---- QmlFileInfo ----

void QmlFileInfo::setName(const QString& value) {
    if (name_ == value) return;
    name_ = value;
    Q_EMIT changed();
}

void QmlFileInfo::setSize(quint64 value) {
    if (size_ == value) return;
    size_ = value;
    Q_EMIT changed();
}

void QmlFileInfo::setSha256(const QString& value) {
    if (sha256_ == value) return;
    sha256_ = value;
    Q_EMIT changed();
}

}  // namespace nuvex::orvo::client
