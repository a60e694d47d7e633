/*
 * Defines the logging category lcUpdate, which filter rules address as "orvo.update".
 */
#include "update_log.h"

namespace nuvex::orvo::client {
Q_LOGGING_CATEGORY(lcUpdate, "orvo.update")
}
