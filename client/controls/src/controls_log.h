// The logging category of the controls plug-in.
#pragma once

#include <QLoggingCategory>

namespace nuvex::orvo::client::controls {
Q_DECLARE_LOGGING_CATEGORY(lcControls)
}
