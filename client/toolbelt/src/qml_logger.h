// QmlLogger ("Logger"): a log of the QML layer's own under the maker's
// folder of the all-users application data, fed with the six severities of
// the process logger (0 trace ... 5 fatal).
//
// The severity threshold is that of the process-wide logging core, so it
// filters every sink of the process. Nothing here throws into QML: a log
// folder that cannot be made is a warning and leaves the object not logging.
#pragma once

#include "utils/logger.h"

#include <QObject>
#include <QString>

namespace nuvex::orvo::client {

class QmlLogger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void startLog(const QString& subDir, int severityLevel);
    Q_INVOKABLE void startLog(const QString& subDir) { startLog(subDir, 0); }
    Q_INVOKABLE void finishLog();
    Q_INVOKABLE bool isLogging() const;
    // 0..5; any other number leaves the threshold alone.
    Q_INVOKABLE void setSeverityLevel(int severityLevel);
    // 0..5; any other number writes nothing.
    Q_INVOKABLE void log(int severityLevel, const QString& text);

private:
    Logger logger_;
};

}  // namespace nuvex::orvo::client
