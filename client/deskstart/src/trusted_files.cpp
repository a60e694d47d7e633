#include "trusted_files.h"

#include <sys/stat.h>

#include <QtGlobal>

namespace nuvex::orvo::client::deskstart {

QUrl TrustedFiles::intercept(const QUrl& url, DataType type) {
    // Code only: a url property (an image, a document the person chose)
    // is data and passes.
    if (type == UrlString || !url.isLocalFile()) return url;
    const std::string path = url.toLocalFile().toStdString();
    // What does not exist loads nothing either way; the engine looks for
    // many such files (qmldir beside every import path).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return url;
    std::string why;
    {
        std::lock_guard lock(mutex_);
        auto known = verdicts_.find(path);
        if (known == verdicts_.end()) {
            known = verdicts_.emplace(path, platform::localuser::untrustedWriter(path, writers_)).first;
            if (!known->second.empty())
                qWarning("%s is not loaded: it can be changed by others than the administrators: %s",
                         path.c_str(), known->second.c_str());
        }
        why = known->second;
    }
    if (why.empty()) return url;
    return QUrl(QStringLiteral("qrc:/untrusted-file-not-loaded"));
}

}  // namespace nuvex::orvo::client::deskstart
