// NewTokenHandler: the local API's login route "/auth/new".
//
// Takes the person's name and password as HTTP Basic credentials, obtains a
// server token at the platform's "/auth/new", accepts the roles USER and
// OPERATOR, reuses or creates the person's user session (with the renewal of
// its server token), opens an application session and answers 200 with a
// local token (HS256 under the service context's key) as the body and the
// server token in "X-ORVO-Token". Failures answer with the "client_core"
// error headers, 401 without credentials, 503 (code 33) when the platform
// cannot be reached, 403 when the kernel names no machine user behind the
// connection. The application session keeps that machine user.
//
// The request to the platform is asynchronous on the I/O context, so that
// logins waiting for the platform hold no worker; the finding or making of
// the person's user session runs under one process-wide mutex, so that two
// logins of one person share one user session.
//
// A new session of the role USER is published once its start is done: the
// person folder, the certificate the platform keeps for the person (awaited
// without a thread), the personal settings opened with it, the journal
// client and the workflow run-time, on a small pool of its own ("login")
// rather than on the I/O workers. Logins of the person that come meanwhile
// wait for that start; a failure of it fails them all (500) and gives their
// server tokens back. A certificate that cannot be had is logged and the
// person goes on without a key.
//
// A second login of a person whose user session is open gives that session
// the new server token (announced to the person's application sessions as
// SERVER_TOKEN_CHANGED) and revokes the one it replaces, so that no token is
// left that nobody renews or revokes.
#pragma once

#include "core/token_timing.h"

#include <memory>

namespace nuvex::orvo {
class ThreadPool;
}

namespace nuvex::orvo::client::http_server {
class Request;
struct Admission;
}  // namespace nuvex::orvo::client::http_server

namespace nuvex::orvo::client::core {

class ServiceContext;
class SettingsService;

class NewTokenHandler {
public:
    static constexpr unsigned kLoginThreads = 4;

    NewTokenHandler(std::shared_ptr<ServiceContext> context, std::shared_ptr<SettingsService> settings,
                    TokenTiming timing = {});

    void operator()(const std::shared_ptr<http_server::Request>& request) const;
    // The route's head check: a POST whose body, if any, is small (the
    // credentials come in the head).
    static http_server::Admission admit(const http_server::Request& request);

private:
    std::shared_ptr<ServiceContext> context_;
    std::shared_ptr<SettingsService> settings_;
    std::shared_ptr<ThreadPool> pool_;
    TokenTiming timing_;
};

}  // namespace nuvex::orvo::client::core
