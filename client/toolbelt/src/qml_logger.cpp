/*
 * Opens a log sink for QML through logger_ and sends QML's messages to the process's trivial
 * logger. startLog opens the sink before it sets the threshold, so a failed start leaves the
 * threshold as it was. finishLog removes the sink but keeps the threshold.
 */
#include "qml_logger.h"

#include "utils/dirs.h"

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/trivial.hpp>

#include <QtGlobal>
#include <exception>

namespace nuvex::orvo::client {

namespace {

bool isSeverity(int n) {
    // Guards the casts to severity_level in both callers: 0 and 5 pass, -1 and 6 do not.
    return n >= boost::log::trivial::trace && n <= boost::log::trivial::fatal;
}

}  // namespace

void QmlLogger::startLog(const QString& subDir, int severityLevel) {
    const std::filesystem::path dir =
        DirsImpl::instance().commonAppDataDir() / "Tarvik" / std::filesystem::path(subDir.toStdString());
    try {
        logger_.init(dir, "log");
    } catch (const std::exception& e) {
        qWarning("Logger: cannot start the log in %s: %s", dir.string().c_str(), e.what());
        return;
    }
    setSeverityLevel(severityLevel);
}

void QmlLogger::finishLog() {
    logger_.removeSink();
}

bool QmlLogger::isLogging() const {
    return logger_.hasSink();
}

void QmlLogger::setSeverityLevel(int severityLevel) {
    if (!isSeverity(severityLevel)) return;
    // The new filter replaces the former one, so the last call counts: after a threshold of 3, a
    // message of severity 2 is dropped.
    boost::log::core::get()->set_filter(boost::log::trivial::severity >=
                                        static_cast<boost::log::trivial::severity_level>(severityLevel));
}

void QmlLogger::log(int severityLevel, const QString& text) {
    if (!isSeverity(severityLevel)) return;
    BOOST_LOG_SEV(boost::log::trivial::logger::get(),
                  static_cast<boost::log::trivial::severity_level>(severityLevel))
        << text.toStdString();
}

}  // namespace nuvex::orvo::client
