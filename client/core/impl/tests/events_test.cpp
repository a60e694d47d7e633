/*
 * Tests how events are queued for a client and handed to its pulls, first on an EventList alone
 * and then through a running HTTP server. An event enters by a push or a user's broadcast and
 * stays queued until a pull takes it. A held pull keeps its events in flight until written()
 * reports on the answer: true drops them, false leaves them for the next pull. A session receives
 * broadcasts only after its eventList() has been called, so the service tests call that before
 * they broadcast. The list tests check what a callback recorded, while the service tests read
 * replies from real sockets.
 */
#include "core_fixture.h"

#include "core/auth_service.h"
#include "core/event_service.h"
#include "pbconvert/json.h"
#include "testing/log_capture.h"
#include "testing/loopback_http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::httpRequest;
using ::testing::HasSubstr;

// The number becomes the message text, so a test can tell which events arrived and in what order.
std::shared_ptr<proto::Event> loggerEvent(int n) {
    auto event = makeEvent(proto::Event::WORKFLOW_LOGGER);
    event->mutable_workflow_logger()->set_message(std::to_string(n));
    return event;
}

// The call count tells an unanswered pull from one answered with no events, which the empty list
// alone would not show.
struct Pulled {
    int calls = 0;
    Events events;
    bool full = false;
};

// The callback writes through a reference, so the Pulled must still exist whenever the callback
// runs.
EventList::PullCallback recordInto(Pulled& pulled) {
    return [&pulled](Events events, bool full) {
        ++pulled.calls;
        pulled.events = std::move(events);
        pulled.full = full;
    };
}

// A pull on an empty list is kept, and the next push runs its callback before push returns; that
// is why the count can be checked with no waiting.
TEST(EventListTest, AWaitingPullGetsTheNextEvent) {
    EventList list;
    Pulled pulled;
    list.pull(recordInto(pulled));
    EXPECT_EQ(pulled.calls, 0);
    list.push(loggerEvent(1));
    ASSERT_EQ(pulled.calls, 1);
    ASSERT_EQ(pulled.events.size(), 1u);
    EXPECT_EQ(pulled.events[0]->workflow_logger().message(), "1");
    // The queue is empty again: the next pull waits.
    Pulled next;
    list.pull(recordInto(next));
    EXPECT_EQ(next.calls, 0);
}

// The default capacity is 5000, and a list counts as full on reaching it, not on passing it. 4999
// events come back whole, while 5000 already give full although none was turned away.
TEST(EventListTest, FullListsAreInvalidatedAtTheBoundary) {
    for (int count : {4999, 5000, 5007}) {
        SCOPED_TRACE(count);
        // Made before the pushes, since the overflow warnings are logged while pushing.
        nuvex::orvo::testing::LogCapture log;
        EventList list;
        for (int i = 0; i < count; ++i) list.push(loggerEvent(i));
        Pulled pulled;
        list.pull(recordInto(pulled));
        ASSERT_EQ(pulled.calls, 1);
        EXPECT_EQ(pulled.full, count >= 5000);
        if (count < 5000) {
            ASSERT_EQ(pulled.events.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(pulled.events.front()->workflow_logger().message(), "0");
            EXPECT_EQ(pulled.events.back()->workflow_logger().message(), std::to_string(count - 1));
        }
        const auto lines = log.lines();
        const auto overflows = std::count(lines.begin(), lines.end(), "warning EventList overflow");
        // One warning for each event past the capacity: 5007 pushes give 7, and exactly 5000 give
        // none.
        EXPECT_EQ(overflows, std::max(0, count - 5000));
        Pulled after;
        list.pull(recordInto(after));
        EXPECT_EQ(after.calls, 0) << "the list is empty after the pull";
    }
}

// A list keeps one waiting pull. A second one takes its place, and the first is answered at once
// with no events, so its caller is not left hanging; the next push then goes to the second alone.
TEST(EventListTest, AReplacedPullIsAnsweredEmpty) {
    EventList list;
    Pulled first, second;
    list.pull(recordInto(first));
    list.pull(recordInto(second));
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.events.empty());
    list.push(loggerEvent(1));
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(second.events.size(), 1u);
}

// As Pulled, with the number that must be given to written() once the answer is sent. A held of 0
// means that nothing is in flight for this answer and no report is due.
struct HeldPull {
    int calls = 0;
    Events events;
    bool full = false;
    std::uint64_t held = 0;
};

// Like recordInto, this keeps a reference to its argument, which has to outlive the pull.
EventList::HeldPullCallback holdInto(HeldPull& pulled) {
    return [&pulled](Events events, bool full, std::uint64_t held) {
        ++pulled.calls;
        pulled.events = std::move(events);
        pulled.full = full;
        pulled.held = held;
    };
}

std::vector<std::string> messagesOf(const Events& events) {
    std::vector<std::string> messages;
    for (const EventPtr& event : events) messages.push_back(event->workflow_logger().message());
    return messages;
}

// Handed events stay in the list until their answer is written; a newer
// pull waits for that answer, then gets what is left, oldest first, each
// event once.
TEST(EventListTest, EventsInFlightGoToTheNextPullWhenTheirAnswerIsNotWritten) {
    // The report made for the first answer, and the messages that the pull waiting behind it must
    // then get.
    struct Row {
        bool written;
        std::vector<std::string> next;
    };
    // Event 1 is in flight when event 2 is pushed. Written, 1 is gone and the next pull gets only
    // 2; not written, 1 goes back in front of 2.
    for (const Row& row : {Row{true, {"2"}}, Row{false, {"1", "2"}}}) {
        SCOPED_TRACE(row.written);
        EventList list;
        HeldPull first;
        list.pullHeld(holdInto(first));
        list.push(loggerEvent(1));
        ASSERT_EQ(first.calls, 1);
        EXPECT_EQ(messagesOf(first.events), std::vector<std::string>{"1"});
        ASSERT_NE(first.held, 0u);
        // The event has been handed over but still belongs to the list until the report.
        EXPECT_EQ(list.inFlight(), 1u);

        // A newer pull, and the one that replaces it, wait while the first
        // answer is written, even with an event queued.
        HeldPull replaced, next;
        // A nonzero return is the ticket of a pull that is waiting.
        EXPECT_NE(list.pullHeld(holdInto(replaced)), 0u);
        list.push(loggerEvent(2));
        EXPECT_EQ(replaced.calls, 0);
        list.pullHeld(holdInto(next));
        EXPECT_EQ(replaced.calls, 1);
        EXPECT_TRUE(replaced.events.empty());
        // The replaced pull took nothing, so it has nothing to report.
        EXPECT_EQ(replaced.held, 0u);
        EXPECT_EQ(next.calls, 0);

        // The report itself releases the waiting pull: its callback runs before written() returns.
        list.written(first.held, row.written);
        ASSERT_EQ(next.calls, 1);
        EXPECT_EQ(messagesOf(next.events), row.next);
        // A second report of the first answer changes nothing.
        list.written(first.held, false);
        // The number of the first answer is spent. Were it still accepted, the false report would
        // disturb the events now in flight for the next pull, 1 or 2 of them by row.
        EXPECT_EQ(list.inFlight(), row.next.size());
        list.written(next.held, true);
        EXPECT_EQ(list.inFlight(), 0u);
        HeldPull after;
        // A pull that has to wait shows that no event was left queued.
        EXPECT_NE(list.pullHeld(holdInto(after)), 0u);
        EXPECT_EQ(after.calls, 0);
    }
}

// Events in flight count against the capacity, and a full list whose
// EVENTS_INVALIDATED was not written is still full for the next pull.
TEST(EventListTest, EventsInFlightCountAgainstTheCapacity) {
    nuvex::orvo::testing::LogCapture log;
    // A capacity of 3 lets four pushes reach the limit and go one past it.
    EventList list(3);
    list.push(loggerEvent(0));
    list.push(loggerEvent(1));
    HeldPull first;
    list.pullHeld(holdInto(first));
    ASSERT_EQ(first.calls, 1);
    // Two of three places are taken, so the list is not yet full.
    EXPECT_FALSE(first.full);
    // Events 0 and 1 are in flight and still take up places. Event 2 fills the third, and event 3
    // finds none: it is dropped with the one warning.
    list.push(loggerEvent(2));
    list.push(loggerEvent(3));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "warning EventList overflow"), 1);
    list.written(first.held, false);
    HeldPull next;
    list.pullHeld(holdInto(next));
    ASSERT_EQ(next.calls, 1);
    EXPECT_TRUE(next.full);
    EXPECT_EQ(messagesOf(next.events), (std::vector<std::string>{"0", "1", "2"}));
    // The fullness was told in an answer that did not arrive, so it must be told again; only the
    // written report further down clears it.
    list.written(next.held, false);
    HeldPull last;
    list.pullHeld(holdInto(last));
    EXPECT_TRUE(last.full);
    list.written(last.held, true);
    list.push(loggerEvent(4));
    HeldPull fresh;
    // A plain pull has no held number, and its events leave the list as they are handed over. That
    // is why inFlight() is 0 at the end with no report made.
    list.pull([&fresh](Events events, bool full) {
        ++fresh.calls;
        fresh.events = std::move(events);
        fresh.full = full;
    });
    EXPECT_FALSE(fresh.full);
    EXPECT_EQ(messagesOf(fresh.events), std::vector<std::string>{"4"});
    EXPECT_EQ(list.inFlight(), 0u);
}

// Pushes from one thread, pulls of two callers, and reports of their
// answers made on the callers' threads, some not written: every event
// reaches one written answer, and they come in the order pushed.
TEST(EventListTest, ConcurrentPullsDeliverEveryEventOnceInOrder) {
    constexpr int kEvents = 3000;
    // One more than the number of events, because a list is full on reaching its capacity. Even
    // with all 3000 undelivered, nothing is dropped.
    EventList list(kEvents + 1);
    std::mutex mutex;
    std::vector<std::string> delivered;
    // Atomic because both consumers read it without taking the mutex, which guards only the
    // delivered list.
    std::atomic<bool> done{false};
    const auto consume = [&](unsigned seed) {
        // Each consumer has a fixed seed, so its series of written and failed answers repeats
        // between runs, though the interleaving of the threads does not.
        std::minstd_rand random(seed);
        while (!done) {
            // Shared with the callback, which may run on the pushing thread or inside the other
            // consumer's report. The waiting side can wake and go on while set_value is still
            // returning, and the callback's share keeps the promise alive until then.
            auto answer = std::make_shared<std::promise<std::pair<Events, std::uint64_t>>>();
            auto future = answer->get_future();
            const std::uint64_t ticket = list.pullHeld([answer](Events events, bool, std::uint64_t held) {
                answer->set_value({std::move(events), held});
            });
            // Waits in short steps so that done is noticed. After the last event no push would
            // answer a waiting pull, and the cancel is what makes the future ready and lets the
            // thread end.
            while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
                if (done) list.cancel(ticket);
            }
            auto [events, held] = future.get();
            // Replaced by the other consumer's pull or cancelled: there are no events to record
            // and no report to make.
            if (held == 0) continue;
            // About one answer in three is reported as not written; its events are not recorded
            // here and must come again in a later answer.
            const bool written = random() % 3 != 0;
            if (written) {
                // Before the report: the next answer is handed over after it.
                std::lock_guard lock(mutex);
                for (const std::string& message : messagesOf(events)) delivered.push_back(message);
                if (delivered.size() >= static_cast<std::size_t>(kEvents)) done = true;
            }
            // Reached also by the answer that set done. Without this report its events would stay
            // in flight and the last check would fail.
            list.written(held, written);
        }
    };
    std::thread first(consume, 1u), second(consume, 2u);
    for (int i = 0; i < kEvents; ++i) {
        list.push(loggerEvent(i));
        // Lets the consumers in now and then, so that pulls mix with the pushes instead of finding
        // everything queued.
        if (i % 64 == 0) std::this_thread::yield();
    }
    // Both threads must have ended before delivered is read below without the mutex.
    first.join();
    second.join();
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kEvents));
    // With the size already checked, a match at every index rules out lost, repeated and reordered
    // events at once.
    for (int i = 0; i < kEvents; ++i) ASSERT_EQ(delivered[i], std::to_string(i));
    EXPECT_EQ(list.inFlight(), 0u);
}

// Runs both services on one shared context: AuthService is there for the logout and prolong calls,
// which must act on the same sessions as the pulls.
class EventServiceTest : public testing::CoreFixture {
protected:
    EventServiceTest() {
        http_server::Routes routes;
        registerService(std::make_shared<EventService>(context_), context_, routes);
        registerService(std::make_shared<AuthService>(context_), context_, routes);
        // The routes are moved into the server, so both services have to be registered before
        // this.
        startServer(std::move(routes), 4);
    }

    // Blocks until the server answers. Call it with an event already queued or an error expected;
    // a pull meant to wait needs its own thread.
    nuvex::orvo::testing::HttpReply pull(const AppSession& session) {
        return httpRequest(port_, "POST",
                           "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json", "",
                           testing::withJson({{"Authorization", bearer(session.id())}}));
    }

    // Malformed JSON makes the conversion throw, which fails the calling test.
    proto::PullResponse parse(const std::string& json) {
        proto::PullResponse response;
        jsonToProtobuf3(json, response);
        return response;
    }
};

TEST_F(EventServiceTest, BroadcastsReachThePersonsPullingSessionsOnly) {
    auto user = makeUser();
    auto pulling = openSession(user);
    // Belongs to the same user but never asks for its event list, so the broadcasts meet a session
    // that is not subscribed.
    auto silent = openSession(user);
    auto stranger = openSession(makeUser());
    stranger->eventList();
    // Not yet subscribed: this event reaches no one.
    user->eventBroadcast().broadcast(loggerEvent(0));
    pulling->eventList();

    auto token = makeEvent(proto::Event::SERVER_TOKEN_CHANGED);
    token->set_server_token("new-token");
    user->eventBroadcast().broadcast(token);

    // The token event was queued by the broadcast, so this pull is answered without waiting.
    // Exactly one event shows that the earlier broadcast was not kept for late subscribers.
    const auto reply = pull(*pulling);
    ASSERT_EQ(reply.status, 200u);
    const auto response = parse(reply.body);
    ASSERT_EQ(response.events_size(), 1);
    EXPECT_EQ(response.events(0).type(), proto::Event::SERVER_TOKEN_CHANGED);
    EXPECT_EQ(response.events(0).server_token(), "new-token");

    Pulled strangerPull;
    // This session is subscribed but belongs to another user, so its pull finds nothing and waits.
    stranger->eventList()->pull(recordInto(strangerPull));
    EXPECT_EQ(strangerPull.calls, 0);
    // Closed while `strangerPull` still exists: the closing answers the pull.
    {
        // The mutex guards the session map. The test's own pointer keeps the session alive through
        // the erase, so its closing, which answers the pull, happens at the reset below, after the
        // lock is released.
        std::unique_lock lock(context_->appSessionsMutex());
        context_->appSessions().erase(stranger->id());
    }
    stranger.reset();
    EXPECT_EQ(strangerPull.calls, 1);
    (void)silent;
}

TEST_F(EventServiceTest, PullOfAnUnknownSessionIsUnauthorized) {
    // Built directly instead of by openSession, so the server does not know its id. The failure
    // comes back as status 500 with its code and category in headers.
    AppSession gone(makeUser());
    const auto reply = pull(gone);
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.header("X-ORVO-Error-Code"), "2");
    EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "client_core");
}

TEST_F(EventServiceTest, ClosingTheSessionAnswersItsWaitingPull) {
    auto session = openSession(makeUser());
    session->eventList();
    const std::string token = bearer(session->id());
    // The call blocks until the pull is answered, so it runs on a thread of its own, with the
    // token copied in.
    auto waiting = std::async(std::launch::async, [this, token] {
        return httpRequest(port_, "POST",
                           "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json", "",
                           testing::withJson({{"Authorization", token}}));
    });
    // The pull waits until the session is gone.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto logout = httpRequest(port_, "POST", "/nuvex/orvo/client/core/proto/AuthService?method=logout",
                                    "", testing::withJson({{"Authorization", bearer(session->id())}}));
    EXPECT_EQ(logout.status, 200u);
    // The test holds a reference too. Without dropping it the session would live on after the
    // logout, and the get() below could wait in vain.
    session.reset();
    const auto reply = waiting.get();
    ASSERT_EQ(reply.status, 200u);
    const auto response = parse(reply.body);
    ASSERT_EQ(response.events_size(), 1);
    EXPECT_EQ(response.events(0).type(), proto::Event::APP_SESSION_DESTROYED);
}

// Reads until both the end of the head and the awaited event name have arrived, since the server
// may keep the connection open. On 10 seconds of silence, an error or a close it returns what it
// has, and the caller judges that.
std::string readReply(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
        // Searches the whole reply and not just the last piece, as either mark may be split
        // between two reads.
        if (reply.find("\r\n\r\n") != std::string::npos &&
            reply.find("SERVER_TOKEN_CHANGED") != std::string::npos)
            break;
    }
    return reply;
}

TEST_F(EventServiceTest, WaitingPullsHoldNoThread) {
    // Four I/O threads and 500 waiting pulls: the other calls are still served.
    auto user = makeUser();
    std::vector<std::shared_ptr<AppSession>> sessions;
    std::vector<int> sockets;
    for (int i = 0; i < 500; ++i) {
        sessions.push_back(openSession(user));
        // Subscribed beforehand, so a pull that arrives after the broadcast
        // finds the event queued.
        sessions.back()->eventList();
        const std::string request =
            "POST /nuvex/orvo/client/core/proto/EventService?method=pull&format=json HTTP/1.1\r\n"
            "Authorization: " +
            bearer(sessions.back()->id()) + "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";
        // Sends the request and leaves the reply unread; the test owns the socket and closes it
        // after reading.
        sockets.push_back(testing::sendUnread(port_, request));
    }
    // If a waiting pull held a thread, four of the 500 would take them all, and these calls would
    // run into their 5 second limit.
    for (int i = 0; i < 20; ++i) {
        const auto prolong = httpRequest(
            port_, "POST", "/nuvex/orvo/client/core/proto/AuthService?method=prolong", "",
            testing::withJson({{"Authorization", bearer(sessions[i]->id())}}), std::chrono::seconds(5));
        EXPECT_EQ(prolong.status, 200u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto event = makeEvent(proto::Event::SERVER_TOKEN_CHANGED);
    event->set_server_token("t");
    // One broadcast has to answer all the pulls, as the sessions belong to the same user.
    user->eventBroadcast().broadcast(event);
    int answered = 0;
    for (int fd : sockets) {
        // The sockets are read one after another; replies to the later ones wait in their buffers
        // meanwhile.
        const std::string reply = readReply(fd);
        if (reply.starts_with("HTTP/1.1 200") && reply.find("SERVER_TOKEN_CHANGED") != std::string::npos)
            ++answered;
        close(fd);
    }
    EXPECT_EQ(answered, 500);
}

// A pull whose client has gone (closed, half-closed or reset its
// connection) ends without taking events: the next event waits for the
// session's next pull.
TEST_F(EventServiceTest, AnEventForAPullWhoseClientLeftGoesToTheNextPull) {
    auto user = makeUser();
    auto session = openSession(user);
    // Kept so that the test can watch, from outside the server, whether a pull is waiting.
    const auto list = session->eventList();
    const std::string request =
        "POST /nuvex/orvo/client/core/proto/EventService?method=pull&format=json HTTP/1.1\r\n"
        "Authorization: " +
        bearer(session->id()) + "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";
    // Polls every 10 ms for up to 3000 rounds, about 30 seconds of sleep, and ends early once the
    // condition holds.
    const auto eventually = [](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    enum class Leave { Close, HalfClose, Reset };
    // All three rounds use the same session, so each has to leave the list empty for the next.
    for (const Leave leave : {Leave::Close, Leave::HalfClose, Leave::Reset}) {
        SCOPED_TRACE(static_cast<int>(leave));
        const int fd = testing::sendUnread(port_, request);
        // The client may leave only once its pull is waiting; otherwise the server could see the
        // connection end before the pull had begun.
        ASSERT_TRUE(eventually([&] { return list->waiting(); }));
        if (leave == Leave::HalfClose) {
            ::shutdown(fd, SHUT_WR);
        } else {
            if (leave == Leave::Reset) {
                // Lingering switched on with a time of zero makes close() send a reset instead of
                // an orderly end.
                const linger reset{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            close(fd);
        }
        // The broadcast below must come after the server has noticed the leaving, or the event
        // could still be handed to the abandoned pull.
        ASSERT_TRUE(eventually([&] { return !list->waiting(); }));
        // Closed only now, so that the half-closed state alone is what ended the pull.
        if (leave == Leave::HalfClose) close(fd);

        auto token = makeEvent(proto::Event::SERVER_TOKEN_CHANGED);
        // The round number makes each token different, so an event left over from an earlier round
        // would not pass for this one.
        token->set_server_token("renewed-" + std::to_string(static_cast<int>(leave)));
        user->eventBroadcast().broadcast(token);
        const auto reply = pull(*session);
        ASSERT_EQ(reply.status, 200u);
        const auto response = parse(reply.body);
        ASSERT_EQ(response.events_size(), 1);
        EXPECT_EQ(response.events(0).type(), proto::Event::SERVER_TOKEN_CHANGED);
        EXPECT_EQ(response.events(0).server_token(), token->server_token());
    }
}

// A pull whose client resets its connection while its answer is written
// (after the head, before the body is all in) leaves its events to the
// session's next pull, in order.
TEST_F(EventServiceTest, EventsOfAnAnswerThatWasNotWrittenGoToTheNextPull) {
    auto user = makeUser();
    auto session = openSession(user);
    const auto list = session->eventList();
    // More than the socket buffers of both ends hold.
    constexpr int kEvents = 64;
    // 64 messages of 256 KiB make 16 MiB of text.
    for (int i = 0; i < kEvents; ++i) {
        auto event = makeEvent(proto::Event::WORKFLOW_LOGGER);
        // The x directly after the number also ends it: a check for "1x" does not match the
        // message of event 10 or 11.
        event->mutable_workflow_logger()->set_message(std::to_string(i) + std::string(256 << 10, 'x'));
        user->eventBroadcast().broadcast(event);
    }
    const std::string request =
        "POST /nuvex/orvo/client/core/proto/EventService?method=pull&format=json HTTP/1.1\r\n"
        "Authorization: " +
        bearer(session->id()) + "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";
    const int fd = testing::sendUnread(port_, request, 4096);
    std::string head;
    char buffer[4096];
    // A complete head proves that the events were taken and the answer begun. Reading then stops,
    // so most of the body is still to come when the connection is reset.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 10000), 0);
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        head.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_THAT(head, ::testing::StartsWith("HTTP/1.1 200 "));
    // As above, a zero linger time turns the close into a reset, which makes the server's
    // remaining writes fail.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);

    // Calls httpRequest itself instead of pull() to set its own limit of 10 seconds.
    const auto reply =
        httpRequest(port_, "POST", "/nuvex/orvo/client/core/proto/EventService?method=pull&format=json", "",
                    testing::withJson({{"Authorization", bearer(session->id())}}), std::chrono::seconds(10));
    ASSERT_EQ(reply.status, 200u);
    const auto response = parse(reply.body);
    // The full count, with the order checked below, shows that the failed answer used up none of
    // its events, not even those whose bytes had partly gone out.
    ASSERT_EQ(response.events_size(), kEvents);
    for (int i = 0; i < kEvents; ++i)
        EXPECT_TRUE(response.events(i).workflow_logger().message().starts_with(std::to_string(i) + "x")) << i;
    // That answer was read: nothing is left in flight or queued.
    EXPECT_TRUE([&] {
        // The client can have the whole reply before the server has reported it written, so the
        // count is given up to 1000 * 10 ms to reach 0.
        for (int i = 0; i < 1000 && list->inFlight() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return list->inFlight() == 0;
    }());
    Pulled after;
    const std::uint64_t waiting = list->pull(recordInto(after));
    EXPECT_NE(waiting, 0u);
    EXPECT_EQ(after.calls, 0);
    // The callback refers to the local variable after, so the pull is withdrawn before that goes
    // out of scope.
    list->cancel(waiting);
}

}  // namespace
}  // namespace nuvex::orvo::client::core
