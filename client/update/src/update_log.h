// The logging category of the update plug-in.
#pragma once

#include <QLoggingCategory>

namespace nuvex::orvo::client {
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)
}
