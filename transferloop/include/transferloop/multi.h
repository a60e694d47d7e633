// Multi: runs any number of Easy transfers at once on a Boost.Asio I/O
// context through libcurl's socket interface.
//
// libcurl says which sockets it wants to read or write and when it next needs
// a time-out action; the Multi turns those wishes into readiness waits and
// one steady timer on the I/O context, and hands every finished transfer to
// its Easy's completion. It starts no thread: its handlers, and with them the
// completions, run on whatever threads run the context, concurrently; one
// recursive lock serialises every call into libcurl's multi handle.
//
// No completion runs under that lock: a completion may start the next
// transfer or take a lock of its caller's that a thread holds while it starts
// a transfer, and either would otherwise wait on the lock's holder for good.
// A completion that becomes due on a thread that holds the lock (a transfer
// started from inside a libcurl callback) is posted to the context instead.
// The read, write, header and progress functions of an Easy run inside
// libcurl's calls, under the lock: they must not wait on anything.
//
// Held only through std::shared_ptr (create); every bound Easy and every
// outstanding socket wait holds it, so the last of them may destroy it on an
// I/O thread. A timer wait left pending when no transfer needs it any more is
// not counted as work of the I/O context: it keeps no run() from returning. The I/O context must outlive it.
// No exception leaves a handler: failures there are logged.
//
// Connection sockets are opened by the Multi, IPv4 only. Sockets that libcurl
// opens itself (the name resolver's wake-up socket) are waited on through a
// duplicate descriptor of the Multi's own and are never closed by it.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace nuvex::curl {

class Easy;
class GlobalInit;
struct SocketInfo;

class Multi : public std::enable_shared_from_this<Multi> {
public:
    static std::shared_ptr<Multi> create(boost::asio::io_context& io);

    Multi(const Multi&) = delete;
    Multi& operator=(const Multi&) = delete;
    ~Multi();

private:
    friend class Easy;
    explicit Multi(boost::asio::io_context& io);

    void add(Easy* easy);
    void remove(Easy* easy);
    int openSocket(int purpose, const void* address);
    void closeSocket(int socket);
    // The lock, counted per thread, so that completions can tell whether
    // their thread holds the lock of any Multi.
    class Lock {
    public:
        explicit Lock(std::recursive_mutex& mutex);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> lock_;
    };
    Lock lock() { return Lock(mutex_); }
    // Whether the calling thread holds the lock of any Multi.
    static bool lockHeldHere();
    // Runs `completion` with `result` here, or posted to the context when the
    // calling thread holds a Multi's lock.
    void complete(std::function<void(const std::error_code&)> completion, const std::error_code& result);

    static int socketCallback(void* easy, int s, int what, void* self, void* socketp);
    static int timerCallback(void* multi, long timeoutMs, void* self);

    // REQUIRES: the lock is held. Waits on timer_ until `expiry`, then
    // runs the time-out action once deadline_ has come.
    void armTimer(std::chrono::steady_clock::time_point expiry);
    // REQUIRES: the lock is held. Forgets the deadline; a pending wait stays,
    // no longer counted as work of the I/O context.
    void disarm();
    // REQUIRES: the lock is held. Counts a pending wait that disarm took off
    // the count again.
    void countTimerWait();
    void socketAction(int socket, int events);
    void processMessages();
    // The time-out action: one socket action for the time-out and a drain of
    // finished transfers.
    void go();
    // The posted form of go() for libcurl's "time out now".
    void runDueAction();
    void doSocketOperation(const std::shared_ptr<SocketInfo>& info, int what);
    void doWait(const std::shared_ptr<SocketInfo>& info, bool read);
    // REQUIRES: the lock is held, no write wait pending. Registers the
    // connection socket with the reactor again, for reads only.
    void watchReadsOnly(SocketInfo& info);
    void onReady(const std::shared_ptr<SocketInfo>& info, bool read, const boost::system::error_code& ec);
    std::shared_ptr<SocketInfo> watchForeign(int socket);
    // REQUIRES: the lock is held. Forgets the entry under `number`, closing
    // only what the Multi owns under another number (a duplicate).
    void dropStale(int number);

    std::shared_ptr<GlobalInit> hold_;
    boost::asio::io_context& io_;
    boost::asio::steady_timer timer_;
    void* handle_ = nullptr;
    std::recursive_mutex mutex_;
    std::unordered_map<int, std::shared_ptr<SocketInfo>> sockets_;
    // libcurl asked for a time-out action at once and none has run since;
    // guarded by the lock.
    bool dueNow_ = false;
    bool actionPosted_ = false;
    // add() is handing a transfer to libcurl and runs the time-out action
    // itself right after: a "time out now" then needs no posted action.
    bool adding_ = false;
    // A wait on timer_ is pending; guarded by the lock.
    bool timerArmed_ = false;
    // The pending wait on timer_ is off the I/O context's count of work
    // (disarm); guarded by the lock.
    bool timerUncounted_ = false;
    // Counts the waits armed on timer_; guarded by the lock.
    std::uint64_t timerWaits_ = 0;
    // The deadline libcurl last named, which it names only once; none when
    // it wants no time-out action. Guarded by the lock.
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace nuvex::curl
