/*
 * Runs the folder operations in the background for QML and hands their results to JavaScript
 * callbacks. Each operation copies the settings first and then works on the copies and a shared
 * state block, not on the object itself. An update takes three calls in order: getRsyncSignature
 * packs the folders and keeps the image, applyPatch turns that image and the received delta into
 * side folders, and checkUpdate swaps these in. The kept image serves a single applyPatch, so
 * another patch needs a new signature first.
 */
#include "update/dir_updater.h"

#include "folder_update.h"
#include "update_log.h"

#include "async/async_call.h"
#include "toolbelt/program_restart.h"
#include "utils/base64.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <unistd.h>

namespace nuvex::orvo::client {

namespace {

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& s : list) out.push_back(s.toStdString());
    return out;
}

}  // namespace

// Held by shared_ptr in the object and in the running work, so work that outlives the DirUpdater
// still has valid state. The mutex guards basis; the two flags are atomic and need no lock.
struct DirUpdater::Shared {
    std::mutex basisMutex;
    std::vector<char> basis;
    std::atomic<bool> running{false};
    std::atomic<bool> hasWorkflowCommonPackage{false};

    void clearBasis() {
        std::lock_guard lock(basisMutex);
        // Swapping with a temporary gives the memory back; clear() would keep the capacity of a
        // whole image.
        std::vector<char>().swap(basis);
    }
};

DirUpdater::DirUpdater(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {}

DirUpdater::~DirUpdater() = default;

// Still true inside the callback, since the flag is lowered only after the callback returns.
bool DirUpdater::running() const {
    return shared_->running.load();
}

// Tells whether the last patched image held entries, unless the setter has changed it since. A
// patch text whose decoding throws leaves the earlier value.
bool DirUpdater::hasWorkflowCommonPackage() const {
    return shared_->hasWorkflowCommonPackage.load();
}

void DirUpdater::setHasWorkflowCommonPackage(bool value) {
    shared_->hasWorkflowCommonPackage = value;
}

void DirUpdater::setCompress(bool value) {
    if (compress_ == value) return;
    compress_ = value;
    Q_EMIT compressChanged();
}

void DirUpdater::setIgnoreExtensions(const QStringList& value) {
    if (ignoreExtensions_ == value) return;
    ignoreExtensions_ = value;
    Q_EMIT ignoreExtensionsChanged();
}

namespace {

folder_update::Settings settingsOf(const QString& base, const QStringList& data, bool compress,
                                   const QStringList& ignore) {
    folder_update::Settings s;
    s.base = std::filesystem::path(base.toStdString());
    s.dataDirectories = toStd(data);
    s.compress = compress;
    s.ignoreExtensions = toStd(ignore);
    return s;
}

// Runs `after` on the object's thread once the callback has returned,
// whatever the outcome.
template <class T>
void addAfterStep(async_details::Worker<T>& worker, std::function<void()> after) {
    // The old handlers are moved out and called unchecked, so they must be set before this runs. T
    // cannot be void, because the result handler takes a T&&.
    auto onResult = std::move(worker.onResult);
    auto onError = std::move(worker.onError);
    worker.onResult = [onResult, after](T&& value) {
        onResult(std::move(value));
        after();
    };
    worker.onError = [onError, after](const std::exception_ptr& e) {
        onError(e);
        after();
    };
}

}  // namespace

void DirUpdater::checkUnsuccessUpdate(QJSValue done) {
    auto settings = settingsOf(baseDirectory_, dataDirectory_, compress_, ignoreExtensions_);
    async_details::runAsync<void>(done, [settings] { folder_update::repair(settings); });
}

void DirUpdater::getRsyncSignature(QJSValue done) {
    // Dropped first, so that after a failed signing no older image is left for applyPatch to use.
    shared_->clearBasis();
    shared_->running = true;
    auto settings = settingsOf(baseDirectory_, dataDirectory_, compress_, ignoreExtensions_);
    auto shared = shared_;
    auto call = async_details::runAsync<QString>(done, [settings, shared]() -> QString {
        try {
            auto image = folder_update::packImage(settings);
            auto signature = folder_update::signImage(image);
            {
                std::lock_guard lock(shared->basisMutex);
                // These must be the very bytes that were signed, because the delta refers to
                // blocks of them by position. They are moved only after signImage has read them.
                shared->basis = std::move(image);
            }
            return QString::fromLatin1(QByteArray::fromStdString(toBase64(signature)));
        } catch (const std::exception& e) {
            qCWarning(lcUpdate).noquote() << e.what();
            return QString();
        }
    });
    addAfterStep<QString>(*call.worker(), [shared] { shared->running = false; });
}

void DirUpdater::applyPatch(const QString& patch, QJSValue done) {
    shared_->running = true;
    auto settings = settingsOf(baseDirectory_, dataDirectory_, compress_, ignoreExtensions_);
    auto shared = shared_;
    QByteArray text = patch.toLatin1();
    auto call = async_details::runAsync<bool>(done, [settings, shared, text]() -> bool {
        try {
            auto delta = fromBase64(text.constData(), static_cast<std::size_t>(text.size()));
            // Held for the whole patch, because applyDelta reads the basis in place.
            std::lock_guard lock(shared->basisMutex);
            bool hasEntries = false;
            bool ok = false;
            try {
                ok = folder_update::applyDelta(settings, shared->basis, delta, hasEntries);
            } catch (...) {
                // applyDelta sets hasEntries before it unpacks, so an image that fails on a write
                // still reports that it had entries.
                shared->hasWorkflowCommonPackage = hasEntries;
                throw;
            }
            shared->hasWorkflowCommonPackage = hasEntries;
            return ok;
        } catch (const std::exception& e) {
            qCWarning(lcUpdate).noquote() << e.what();
            return false;
        }
    });
    addAfterStep<bool>(*call.worker(), [shared] {
        shared->running = false;
        shared->clearBasis();
    });
}

void DirUpdater::checkUpdate(QJSValue done) {
    shared_->running = true;
    auto settings = settingsOf(baseDirectory_, dataDirectory_, compress_, ignoreExtensions_);
    auto shared = shared_;
    auto call = async_details::runAsync<bool>(done, [settings] { return folder_update::swap(settings); });
    addAfterStep<bool>(*call.worker(), [shared] { shared->running = false; });
}

QString DirUpdater::notWritable() const {
    if (baseDirectory_.isEmpty()) return {};
    QStringList folders{baseDirectory_};
    for (const QString& name : dataDirectory_) {
        const QString live = baseDirectory_ + QLatin1Char('/') + name;
        if (QFileInfo::exists(live)) folders.push_back(live);
    }
    // Creating, renaming or removing an entry needs both write and search permission on the folder
    // that holds it. The first folder lacking either is returned; an empty string means that none
    // does.
    for (const QString& folder : folders)
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return folder;
    return {};
}

bool DirUpdater::restartProgram() const {
    return restartRunningProgram();
}

}  // namespace nuvex::orvo::client
