// A client that obtains and renews the platform's access token for the
// requests of a session.
//
// Declared for the login and token renewal to come; nothing implements or
// calls it yet. Failures are thrown as those of requests are (curl_request.h);
// an implementation says which threads may call it.
#pragma once

#include <string>

namespace nuvex::orvo::http::client {

class IAuthClient {
public:
    IAuthClient() = default;
    IAuthClient(const IAuthClient&) = default;
    IAuthClient& operator=(const IAuthClient&) = default;
    virtual ~IAuthClient() = default;

    // Logs in with the user's name and password; returns the access token.
    virtual std::string login(const std::string& user, const std::string& password) = 0;
    // Exchanges a token that is still valid for a fresh one.
    virtual std::string renew(const std::string& token) = 0;
};

}  // namespace nuvex::orvo::http::client
