// TrustedFiles: the QML engine's gate for the local files of code it loads
// (QML, JavaScript, qmldir; url properties are data and pass). Extensions from the all-users folder run in
// every person's client, so a file that an account other than root, this person, the service's account and
// the administrators could have changed (untrustedWriter with desktopTrustedWriters) is not loaded: the
// engine is sent to a URL that does not exist, and one warning names the file and why. Resources inside the
// program ("qrc:") are not files and pass.
//
// The verdict on a file is kept for the life of the program. Called by the
// engine from its loader threads too: thread-safe.
#pragma once

#include "localuser/trusted_path.h"

#include <QQmlAbstractUrlInterceptor>
#include <map>
#include <mutex>
#include <string>

namespace nuvex::orvo::client::deskstart {

class TrustedFiles final : public QQmlAbstractUrlInterceptor {
public:
    explicit TrustedFiles(platform::localuser::TrustedWriters writers) : writers_(std::move(writers)) {}

    QUrl intercept(const QUrl& url, DataType type) override;

private:
    const platform::localuser::TrustedWriters writers_;
    std::mutex mutex_;
    // By path: why it is not loaded, "" when it is.
    std::map<std::string, std::string> verdicts_;
};

}  // namespace nuvex::orvo::client::deskstart
