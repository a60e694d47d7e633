// The process-wide mutex under which the GOST signature algorithms are
// registered with the XML-signature library, once per process. It lives
// until the process ends.
#pragma once

#include <mutex>

namespace nuvex::orvo::xmldsig {

std::mutex& gostRegistrationMutex();

}  // namespace nuvex::orvo::xmldsig
