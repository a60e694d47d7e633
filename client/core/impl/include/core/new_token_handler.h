// NewTokenHandler: the local API's login route "/auth/new".
//
// Takes the person's name and password as HTTP Basic credentials, obtains a
// server token at the platform's "/auth/new", accepts the roles USER and
// OPERATOR, reuses or creates the person's user session (with the renewal of
// its server token), opens an application session and answers 200 with a
// local token (HS256 under the service context's key) as the body and the
// server token in "X-ORVO-Token". Failures answer with the "client_core"
// error headers, 401 without credentials, 503 (code 33) when the platform
// cannot be reached.
//
// The request to the platform is asynchronous on the I/O context, so that
// logins waiting for the platform hold no worker; the finding or making of
// the person's user session runs under one process-wide mutex, so that two
// logins of one person share one user session.
//
// A second login of a person whose user session is open gives that session
// the new server token (announced to the person's application sessions as
// SERVER_TOKEN_CHANGED) and revokes the one it replaces, so that no token is
// left that nobody renews or revokes.
#pragma once

#include "core/token_timing.h"

#include <memory>

namespace nuvex::orvo::client::http_server {
class Request;
}

namespace nuvex::orvo::client::core {

class ServiceContext;

class NewTokenHandler {
public:
    explicit NewTokenHandler(std::shared_ptr<ServiceContext> context, TokenTiming timing = {});

    void operator()(const std::shared_ptr<http_server::Request>& request) const;

private:
    std::shared_ptr<ServiceContext> context_;
    TokenTiming timing_;
};

}  // namespace nuvex::orvo::client::core
