// The platform's token routes as the core uses them: "/auth/new" (a login
// with the person's name and password), "/auth/expand" (a renewal with the
// bearer token of a user session's request factory) and "/auth/revoke".
//
// All are asynchronous on the service context's I/O context: a caller waiting
// for the platform holds no thread. The completion runs once, on an I/O
// worker, with the token or the failure; a failure while preparing the
// request reaches it as well, before the call returns. Response bodies are
// wiped after use.
#pragma once

#include "crypto/secure.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"

#include <exception>
#include <functional>

namespace nuvex::orvo::http::client {
class CurlRequestFactory;
}

namespace nuvex::orvo::client::core {
class ServiceContext;
}

namespace nuvex::orvo::client::core::aux {

// A login failure that the local login route answers with a status of its
// own; the detail text, when any, is a SpecificErrorMessage.
class NTHException : public Exception {
public:
    NTHException(Error error, unsigned status) : Exception(error), status_(status) {}
    unsigned status() const { return status_; }

private:
    unsigned status_;
};

using TokenCallback = std::function<void(crypto::SecureString token, const std::exception_ptr& error)>;

// At the context's platform URL and HTTP settings. The platform's own login
// failures ("service.auth_jwt" 19, 20, 21) become NTHException with the
// platform's status and "client_core" 18, 30, 29 (the last two with the
// response body as detail); an unreachable platform NTHException 33 with
// status 503; everything else passes unchanged.
void requestNewToken(ServiceContext& context, const crypto::SecureString& userName,
                     const crypto::SecureString& password, TokenCallback done);

// With the factory's default headers, which carry the current token.
void expandToken(ServiceContext& context, http::client::CurlRequestFactory& factory, TokenCallback done);

// Revokes `token` at the context's platform; the outcome is only logged.
void revokeToken(ServiceContext& context, const crypto::SecureString& token);

// "Authorization" "Bearer <token>" and an empty "Expect" as the factory's
// default headers, wiped when replaced.
void setTokenHeaders(http::client::CurlRequestFactory& factory, const crypto::SecureString& token);

}  // namespace nuvex::orvo::client::core::aux
