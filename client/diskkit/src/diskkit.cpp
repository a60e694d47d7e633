#include "diskkit/diskkit.h"

#include "diskkit/file_info.h"
#include "localuser/trusted_path.h"
#include "utils/dirs.h"
#include "utils/file.h"
#include "utils/module_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextCodec>
#include <QtConcurrent>

namespace nuvex::orvo::client::diskkit {

namespace {

Q_LOGGING_CATEGORY(lcDiskkit, "orvo.diskkit")

QString folderText(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

QTextCodec* codecOr(const QString& encoding, const char* fallback) {
    QTextCodec* codec = encoding.isEmpty() ? nullptr : QTextCodec::codecForName(encoding.toLatin1());
    return codec ? codec : QTextCodec::codecForName(fallback);
}

// Texts written "in the local 8-bit code page" use the Cyrillic Windows page
// on every machine, whatever the locale says.
constexpr const char* kLocal8Bit = "Windows-1251";

bool makeParent(const QString& path) {
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

// Replaces the file only once every byte has been written and flushed.
bool writeWhole(const QString& path, const QByteArray& content) {
    if (!makeParent(path)) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // commit() alone does not notice a flush that wrote only part.
    if (file.write(content) != content.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString readText(const QString& path, const QString& encoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return codecOr(encoding, "UTF-8")->toUnicode(file.readAll());
}

bool appendText(const QString& path, const QString& encoding, const QString& content) {
    makeParent(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const QByteArray bytes = codecOr(encoding, kLocal8Bit)->fromUnicode(content);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

std::optional<ModuleVersion> fileVersion(const QString& path) {
    return ModuleInfoImpl::instance().moduleInfo(std::filesystem::path(path.toStdU16String())).fileVersion;
}

void listFiles(const QString& folder, const QStringList& filter, bool recursive, QStringList& out) {
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(filter, QDir::Files, QDir::Unsorted))
        out.append(info.absoluteFilePath());
    if (!recursive) return;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        listFiles(info.absoluteFilePath(), filter, true, out);
}

// Runs `task` on the global pool and calls `done` with its plain result on
// the thread of `context`, when `done` is callable.
template <class T, class Task>
void runPlain(QObject* context, QJSValue done, Task task) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, context,
        [watcher, done]() mutable {
            if (done.isCallable()) done.call({QJSValue(watcher->result())});
            watcher->deleteLater();
        },
        Qt::QueuedConnection);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
}

}  // namespace

Diskkit::Diskkit(QObject* parent)
    : QObject(parent),
      m_commonAppDataFolder(folderText(DirsImpl::instance().commonAppDataDir())),
      m_userAppDataFolder(folderText(DirsImpl::instance().userAppDataDir())) {}

QString Diskkit::applicationDirPath() const {
    return QCoreApplication::applicationDirPath();
}

QString Diskkit::applicationFilePath() const {
    return QCoreApplication::applicationFilePath();
}

QString Diskkit::normalise(const QString& path) {
    const QUrl url(path, QUrl::TolerantMode);
    return url.scheme() == QLatin1String("file") ? url.toLocalFile() : path;
}

QUrl Diskkit::getUrlByFilepath(const QString& path) const {
    return QUrl::fromLocalFile(normalise(path));
}

QString Diskkit::getPathByUrl(const QUrl& url) const {
    return url.toLocalFile();
}

QString Diskkit::getUrlFromLocalPath(const QString& path) const {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
}

QString Diskkit::getFileName(const QString& absoluteFilePath) const {
    return QFileInfo(absoluteFilePath).fileName();
}

QString Diskkit::getCompleteFileBaseName(const QString& absoluteFilePath) const {
    return QFileInfo(absoluteFilePath).completeBaseName();
}

QString Diskkit::getFileExtension(const QString& absoluteFilePath) const {
    return QFileInfo(absoluteFilePath).suffix();
}

bool Diskkit::exists(const QString& path) const {
    return QFileInfo::exists(normalise(path));
}

QString Diskkit::untrustedWriter(const QString& path) const {
    return QString::fromStdString(platform::localuser::untrustedWriter(
        normalise(path).toStdString(), platform::localuser::desktopTrustedWriters()));
}

bool Diskkit::createDir(const QString& path) const {
    const QString local = normalise(path);
    QDir().mkpath(local);
    return QFileInfo(local).isDir();
}

bool Diskkit::createPrivateDir(const QString& path) const {
    const QString local = normalise(path);
    try {
        createPrivateFolders(std::filesystem::path(local.toStdString()));
    } catch (const std::exception& e) {
        qCWarning(lcDiskkit).noquote() << e.what();
        return false;
    }
    return QFile::setPermissions(local,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool Diskkit::existRelativeDir(const QString& path, const QString& relativePath) const {
    return QDir(normalise(path)).exists(relativePath);
}

bool Diskkit::createRelativeDir(const QString& path, const QString& relativePath) const {
    const QDir dir(normalise(path));
    return dir.exists() && dir.mkdir(relativePath);
}

bool Diskkit::removeFile(const QString& path) const {
    return QFile::remove(normalise(path));
}

bool Diskkit::copyFile(const QString& path, const QString& destination) const {
    return QFile::copy(path, destination);
}

QStringList Diskkit::getSubfolders(const QString& folder) const {
    QStringList out;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        out.append(info.absoluteFilePath());
    return out;
}

QStringList Diskkit::getFiles(const QString& folder, const QStringList& filter, bool recursive) const {
    QStringList out;
    listFiles(folder, filter, recursive, out);
    return out;
}

FileInfo* Diskkit::getFileInfo(const QString& path) const {
    const QFileInfo info(normalise(path));
    auto* result = new FileInfo;
    result->setName(info.fileName());
    result->setAbsolutePath(info.absoluteFilePath());
    result->setAbsoluteDirPath(info.absolutePath());
    result->setCompleteSuffix(info.completeSuffix());
    result->setSuffix(info.suffix());
    if (info.exists()) {
        result->setSize(static_cast<quint64>(info.size()));
        // Not every file system records a birth time.
        const QDateTime birth = info.birthTime();
        result->setCreated(birth.isValid() ? birth : info.metadataChangeTime());
    }
    return result;
}

QByteArray Diskkit::readFile(const QString& path) const {
    const QString local = normalise(path);
    if (!QFileInfo::exists(local)) return {};
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDiskkit).noquote() << "can not open file" << local;
        return {};
    }
    return file.readAll();
}

QString Diskkit::readFileToBase64(const QString& path) const {
    return QString::fromLatin1(readFile(path).toBase64());
}

bool Diskkit::createFileFromBase64(const QString& path, const QString& contentBase64) const {
    return createFile(path, QByteArray::fromBase64(contentBase64.toLatin1()));
}

bool Diskkit::createFile(const QString& path, const QByteArray& content) const {
    return writeWhole(normalise(path), content);
}

QString Diskkit::readTextFile(const QString& path, const QString& encoding) const {
    return readText(normalise(path), encoding);
}

bool Diskkit::createFile(const QString& path, const QString& content, const QString& encoding) const {
    return writeWhole(normalise(path), codecOr(encoding, "UTF-8")->fromUnicode(content));
}

bool Diskkit::createTextFile(const QString& path, const QString& encoding, const QString& content) const {
    return writeWhole(normalise(path), codecOr(encoding, kLocal8Bit)->fromUnicode(content));
}

bool Diskkit::createTextFile(const QUrl& url, const QString& encoding, const QString& content) const {
    return writeWhole(url.toLocalFile(), codecOr(encoding, kLocal8Bit)->fromUnicode(content));
}

bool Diskkit::appendToTextFile(const QString& path, const QString& encoding, const QString& content) const {
    return appendText(normalise(path), encoding, content);
}

QString Diskkit::getFileVersion(const QString& path) const {
    const auto v = fileVersion(path);
    return v ? QStringLiteral("%1.%2.%3.%4").arg(v->major).arg(v->minor).arg(v->build).arg(v->revision)
             : QString();
}

QString Diskkit::getFileShortVersion(const QString& path) const {
    const auto v = fileVersion(path);
    return v ? QStringLiteral("%1.%2").arg(v->major).arg(v->minor) : QString();
}

void Diskkit::readTextFileAsync(const QString& path, const QString& encoding, QJSValue done) {
    runPlain<QString>(this, std::move(done),
                      [path = normalise(path), encoding] { return readText(path, encoding); });
}

void Diskkit::appendToTextFileAsync(const QString& path, const QString& encoding, const QString& content,
                                    QJSValue done) {
    runPlain<bool>(this, std::move(done), [path = normalise(path), encoding, content] {
        return appendText(path, encoding, content);
    });
}

}  // namespace nuvex::orvo::client::diskkit
