/*
 * Keeps a session's server token fresh with one timer. start() reads the token's lifetime and arms
 * a renewal; the timer sends the request, and obtained() either stores the new token and calls
 * start() again, or arms a retry that signs in with the stored name and password. The session is
 * held weakly, and the cycle ends once it is gone. mutex_ guards the token, credentials, failure
 * count and timer, and is released before requests and broadcasts.
 */
#include "token_prolonger.h"

#include "token_client.h"

#include "core/event_list.h"
#include "core/service_context.h"
#include "core/user_session.h"
#include "jwt/token.h"
#include "utils/log.h"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>

namespace nuvex::orvo::client::core {

// With iat 1000, exp 4600 and a margin of 60 s the result is 3540 s. The delay comes from the
// token's own two times, not the local clock, so a clock that differs from the platform's does no
// harm.
std::chrono::seconds renewalDelay(std::uint64_t iat, std::uint64_t exp, const TokenTiming& timing) {
    // exp at or before iat counts as zero, as the unsigned subtraction would wrap; the cap keeps a
    // huge lifetime within the signed range. A zero lifetime ends up as the minimum delay.
    const std::int64_t lifetime =
        exp > iat ? static_cast<std::int64_t>(std::min<std::uint64_t>(exp - iat, 1ull << 40)) : 0;
    const std::chrono::seconds delay = std::chrono::seconds(lifetime) - timing.margin;
    return delay < timing.minimum ? timing.minimum : delay;
}

// With a first retry of 5 s and a maximum of 60 s, failures 1 to 5 give 5, 10, 20, 40 and 60 s.
// Doubling stops once the maximum is reached, so a long outage can't overflow the delay.
std::chrono::seconds retryDelay(unsigned failures, const TokenTiming& timing) {
    std::chrono::seconds delay = timing.firstRetry;
    for (unsigned i = 1; i < failures && delay < timing.maxRetry; ++i) delay *= 2;
    return std::min(delay, timing.maxRetry);
}

namespace aux {

std::shared_ptr<TokenProlonger> TokenProlonger::create(std::shared_ptr<ServiceContext> context,
                                                       const std::shared_ptr<UserSession>& user,
                                                       crypto::SecureString serverToken,
                                                       crypto::SecureString userName,
                                                       crypto::SecureString password, TokenTiming timing) {
    std::shared_ptr<TokenProlonger> prolonger(new TokenProlonger(
        std::move(context), user, std::move(serverToken), std::move(userName), std::move(password), timing));
    // The hook holds a weak pointer so that the session does not keep the prolonger alive. Nothing
    // is armed yet: start() must follow.
    user->onDestroyed([weak = std::weak_ptr<TokenProlonger>(prolonger)] {
        if (auto self = weak.lock()) {
            ORVO_LOG_PLAIN(info) << "session timer cancel";
            self->cancel();
        } else {
            ORVO_LOG_PLAIN(info) << "session destroyed";
        }
    });
    return prolonger;
}

TokenProlonger::TokenProlonger(std::shared_ptr<ServiceContext> context,
                               const std::shared_ptr<UserSession>& user, crypto::SecureString serverToken,
                               crypto::SecureString userName, crypto::SecureString password,
                               TokenTiming timing)
    : context_(std::move(context)),
      user_(user),
      timing_(timing),
      renewTimer_(context_->ioContext()),
      serverToken_(std::move(serverToken)),
      userName_(std::move(userName)),
      password_(std::move(password)) {}

TokenProlonger::~TokenProlonger() {
    cancel();
}

crypto::SecureString TokenProlonger::serverToken() const {
    std::lock_guard lock(mutex_);
    return serverToken_;
}

// Needs the object to be owned by a shared_ptr, since arm() calls shared_from_this(). The lock
// ends before arm(), which takes mutex_ itself.
void TokenProlonger::start() {
    std::uint64_t lifetime = 0;
    std::chrono::seconds delay;
    {
        std::lock_guard lock(mutex_);
        jwt::JwtToken token(serverToken_.data(), serverToken_.size());
        token.ensurePayloadParsed();
        const auto& payload = token.payload();
        lifetime = payload.exp() > payload.iat() ? payload.exp() - payload.iat() : 0;
        delay = renewalDelay(payload.iat(), payload.exp(), timing_);
    }
    ORVO_LOG_PLAIN(trace) << "server token expired after " << lifetime << " seconds";
    arm(delay, true);
}

void TokenProlonger::cancel() {
    // Asio timers must not be used from several threads at once, so the mutex covers them too. A
    // cancelled wait completes with an error code, on which the handler in arm() returns.
    std::lock_guard lock(mutex_);
    renewTimer_.cancel();
}

void TokenProlonger::arm(std::chrono::seconds delay, bool renewal) {
    std::lock_guard lock(mutex_);
    // Setting a new expiry cancels a wait still pending, so a second arm() replaces the first.
    renewTimer_.expires_after(delay);
    // The handler owns a reference, so the prolonger lives at least until the wait ends or is
    // cancelled.
    renewTimer_.async_wait([self = shared_from_this(), renewal](const boost::system::error_code& ec) {
        if (ec) return;
        auto user = self->user_.lock();
        if (!user) return;
        auto done = [self, renewal](crypto::SecureString token, const std::exception_ptr& error) {
            self->obtained(std::move(token), error, renewal);
        };
        if (renewal) {
            expandToken(*self->context_, user->requestFactory(), std::move(done));
        } else {
            crypto::SecureString name, password;
            {
                // The credentials are copied and the lock dropped before the request:
                // requestNewToken may run `done` before it returns, and obtained() locks mutex_
                // again.
                std::lock_guard lock(self->mutex_);
                name = self->userName_;
                password = self->password_;
            }
            requestNewToken(*self->context_, name, password, std::move(done));
        }
    });
}

void TokenProlonger::obtained(crypto::SecureString token, const std::exception_ptr& error, bool renewal) {
    auto user = user_.lock();
    if (!user) return;
    try {
        // Rethrown so that a failed request, and a new token that start() can't read, share the
        // handler below.
        if (error) std::rethrow_exception(error);
        // Must precede start(), which computes the next delay from the stored token.
        setServerToken(*user, std::move(token));
        {
            std::lock_guard lock(mutex_);
            failures_ = 0;
        }
        start();
        return;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << boost::diagnostic_information(e);
    }
    // Sent when a renewal fails, but not again for each failed sign-in that follows it.
    if (renewal) user->eventBroadcast().broadcast(makeEvent(proto::Event::EXPAND_TOKEN_ERROR));
    std::chrono::seconds delay;
    {
        std::lock_guard lock(mutex_);
        // Counted before use, so the first failure yields the first retry delay.
        delay = retryDelay(++failures_, timing_);
    }
    ORVO_LOG_PLAIN(trace) << "get new token";
    // After a failure the next attempt is a full sign-in; renewals resume once one succeeds.
    arm(delay, false);
}

void TokenProlonger::setServerToken(UserSession& user, crypto::SecureString token) {
    auto event = makeEvent(proto::Event::SERVER_TOKEN_CHANGED);
    event->set_server_token(token.value());
    {
        std::lock_guard lock(mutex_);
        // The headers and the stored token change under one lock, headers first because the next
        // line moves the token away.
        setTokenHeaders(user.requestFactory(), token);
        serverToken_ = std::move(token);
    }
    // Broadcast after the lock is released, so a listener may call serverToken() and gets the new
    // value.
    user.eventBroadcast().broadcast(event);
}

}  // namespace aux
}  // namespace nuvex::orvo::client::core
