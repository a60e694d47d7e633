// TokenProlonger: keeps the server token of one user session fresh. It
// renews the token at the platform's "/auth/expand" shortly before it
// expires (TokenTiming); when that fails it tells the person's application
// sessions (EXPAND_TOKEN_ERROR) and logs in anew with the stored name and
// password, backing off while that fails too. Every new token goes into the
// session's default request headers and to the person's application
// sessions as SERVER_TOKEN_CHANGED.
//
// Owned by its pending timer waits and transfers; it refers to the session
// weakly and ends with it (the session's destruction cancels its timer).
// Timer and token are guarded by one mutex: ticks run on I/O workers.
#pragma once

#include "core/token_timing.h"
#include "crypto/secure.h"

#include <boost/asio/steady_timer.hpp>

#include <exception>
#include <memory>
#include <mutex>

namespace nuvex::orvo::client::core {
class ServiceContext;
class UserSession;
}  // namespace nuvex::orvo::client::core

namespace nuvex::orvo::client::core::aux {

class TokenProlonger : public std::enable_shared_from_this<TokenProlonger> {
public:
    static std::shared_ptr<TokenProlonger> create(std::shared_ptr<ServiceContext> context,
                                                  const std::shared_ptr<UserSession>& user,
                                                  crypto::SecureString serverToken,
                                                  crypto::SecureString userName,
                                                  crypto::SecureString password, TokenTiming timing);
    ~TokenProlonger();
    TokenProlonger(const TokenProlonger&) = delete;
    TokenProlonger& operator=(const TokenProlonger&) = delete;

    // Arms the renewal from the current token's lifetime ("iat", "exp");
    // throws when the token does not parse.
    void start();
    crypto::SecureString serverToken() const;

private:
    TokenProlonger(std::shared_ptr<ServiceContext> context, const std::shared_ptr<UserSession>& user,
                   crypto::SecureString serverToken, crypto::SecureString userName,
                   crypto::SecureString password, TokenTiming timing);

    void arm(std::chrono::seconds delay, bool renewal);
    void cancel();
    void obtained(crypto::SecureString token, const std::exception_ptr& error, bool renewal);
    void setServerToken(UserSession& user, crypto::SecureString token);

    std::shared_ptr<ServiceContext> context_;
    std::weak_ptr<UserSession> user_;
    const TokenTiming timing_;
    mutable std::mutex mutex_;
    boost::asio::steady_timer renewTimer_;
    crypto::SecureString serverToken_;
    crypto::SecureString userName_;
    crypto::SecureString password_;
    unsigned failures_ = 0;
};

}  // namespace nuvex::orvo::client::core::aux
