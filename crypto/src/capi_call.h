// Calls into the provider layer: its failures keep their "crypto" code and
// detail text but are rethrown from the operation that made the call, so the
// throw location names the step, as the library's messages expect.
#pragma once

#include "utils/exception.h"

#define CRYPTO_CAPI(...)                                        \
    do {                                                        \
        try {                                                   \
            __VA_ARGS__;                                        \
        } catch (const ::nuvex::orvo::Exception& capiFailure) { \
            ORVO_THROW(::nuvex::orvo::Exception(capiFailure));  \
        }                                                       \
    } while (false)
