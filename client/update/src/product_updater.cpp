/*
 * Keeps one network request for the updater and reports progress and errors as signals.
 * setNetcall() builds the request and must come first: without it netcall() gives null and
 * interrupt() does nothing. pending_ holds the step to run when the request succeeds and doubles
 * as the busy mark that makes getNewVersion() and getNewReleasesDescription() return early.
 * Failures end up in errorCode_, whose change signal is passed on as error.
 */
#include "update/product_updater.h"

#include "toolbelt/qml_netcall.h"
#include "update/update_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

namespace nuvex::orvo::client {

namespace {

class UpdateCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "update"; }
    std::string message(int code) const override {
        switch (code) {
            case 0:
                return "wrong data";
            case 1:
                return "product not found";
            case 2:
                return "runtime error";
            default:
                return "unknown error";
        }
    }
};

}  // namespace

const std::error_category& updateCategory() {
    // Error categories compare by address, so this single instance has to serve every caller.
    static const UpdateCategory category;
    return category;
}

ProductUpdater::ProductUpdater(QObject* parent) : QObject(parent) {
    connect(&errorCode_, &QmlErrorCode::changed, this, &ProductUpdater::error);
}

ProductUpdater::~ProductUpdater() = default;

QmlNetcall* ProductUpdater::netcall() const {
    return request_ ? request_->property("client").value<QmlNetcall*>() : nullptr;
}

void ProductUpdater::setNetcall(QmlNetcall* client) {
    request_ = std::make_shared<QmlNetcallRequest>(client);
    request_->setProperty("method", QStringLiteral("GET"));
    // A URL already present wins over the client's base URL, so a second client does not change
    // it.
    if (url_.isEmpty() && client) url_ = client->property("baseUrl").toString();
    connect(request_.get(), &QmlNetcallRequest::finished, this, &ProductUpdater::onRequestFinished);
    // The request reports expected and received download bytes, then the
    // two upload counts.
    request_->setProgressCallback([this](unsigned total, unsigned current, unsigned, unsigned) {
        // The signal takes current before total, the reverse of the callback.
        Q_EMIT progressChanged(current, total);
    });
}

void ProductUpdater::interrupt() {
    if (request_) request_->interrupt();
}

void ProductUpdater::onRequestFinished() {
    // With no step waiting, the finish and its result, error included, are ignored.
    if (!pending_) return;
    if (request_->error()->success()) {
        // The step is taken out before it runs, so it can store a follow-up in pending_; clearing
        // afterwards would drop that.
        auto step = std::move(pending_);
        pending_ = nullptr;
        step();
    } else {
        errorCode_ = *request_->error();
        pending_ = nullptr;
    }
}

void ProductUpdater::setError(int code, const QString& details) {
    errorCode_.reset(std::error_code(code, updateCategory()), details);
}

void ProductUpdater::getNewReleasesDescription() {
    if (pending_) return;
    Q_EMIT newReleasesDescriptionReceived(
        QStringLiteral("%0<p><span style=\" font-size:12pt; font-weight:600;\">&nbsp;&nbsp;&nbsp;</span>"
                       "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;</p>")
            .arg(lastVersionInfo_.lastVersion()->lastReleased()->toString()));
}

bool ProductUpdater::getNewVersion() {
    return getNewVersion(QString());
}

bool ProductUpdater::getNewVersion(const QString& destFilePath) {
    if (pending_ || !lastVersionInfo_.hasNewerVersion()) return false;
    if (!destFilePath.isEmpty()) {
        QUrl asUrl = QUrl::fromLocalFile(destFilePath);
        // The file name test catches a path that ends in a slash: "/tmp/x/" is a valid local path
        // with no name.
        if (!asUrl.isValid() || !asUrl.isLocalFile() || QFileInfo(destFilePath).fileName().isEmpty()) {
            setError(
                0, QStringLiteral("Received file path is not a valid local file path. %1").arg(destFilePath));
            return false;
        }
        QFileInfo info(destFilePath);
        QString folder = info.absolutePath();
        if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
            setError(2, QStringLiteral("Couldn't create directory: %1").arg(folder));
            return false;
        }
        QFile file(destFilePath);
        // Opening is the real test of the path; it creates the file or empties one that is already
        // there.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            setError(2, QStringLiteral("Couldn't open file for writing: %1").arg(destFilePath));
            return false;
        }
        if (!file.isWritable()) {
            setError(2, QStringLiteral("Dest file isn't writable: %1").arg(destFilePath));
            return false;
        }
        file.close();
        return true;
    }
    // baseName() stops at the first dot and suffix() starts after the last: "setup.tar.gz" gives
    // the template "setup_XXXXXX_tmp.gz", in which Qt replaces the X's. A folder in the stored
    // name is dropped.
    QFileInfo last(lastVersionInfo_.lastVersion()->lastReleasedFileName());
    QTemporaryFile file(QDir::tempPath() + QLatin1Char('/') + last.baseName() +
                        QStringLiteral("_XXXXXX_tmp.") + last.suffix());
    // Otherwise the file would vanish with the local object when this method returns.
    file.setAutoRemove(false);
    if (!file.open()) {
        setError(2, QStringLiteral("Couldn't open file for writing: %1").arg(file.fileTemplate()));
        return false;
    }
    // Naming the file gives it its place in the folder (Linux opens
    // temporary files unnamed until then).
    const QString destination = file.fileName();
    file.close();
    return !destination.isEmpty();
}

}  // namespace nuvex::orvo::client
