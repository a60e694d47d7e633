// Overwriting secret header values before they are freed.
#pragma once

#include "netcall/request.h"

namespace nuvex::orvo::http::client {

// Every value is overwritten in place over its length with random bytes
// (1 to 255); names are left alone.
void wipeValues(IRequest::Headers& headers);

}  // namespace nuvex::orvo::http::client
