#include "transferloop/multi.h"

#include "transferloop/easy.h"
#include "transferloop/error.h"
#include "transferloop/global_init.h"
#include "utils/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>
#include <boost/throw_exception.hpp>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nuvex::curl {

// One socket that libcurl wants to be told about. All members are guarded by
// the Multi's lock.
struct SocketInfo {
    SocketInfo(boost::asio::io_context& io, int number) : number(number), socket(io), foreign(io) {}

    bool isOpen() const { return isForeign ? foreign.is_open() : socket.is_open(); }

    template <class Handler>
    void asyncWait(bool read, Handler&& handler) {
        if (isForeign) {
            foreign.async_wait(read ? boost::asio::posix::descriptor_base::wait_read
                                    : boost::asio::posix::descriptor_base::wait_write,
                               std::forward<Handler>(handler));
        } else {
            socket.async_wait(
                read ? boost::asio::socket_base::wait_read : boost::asio::socket_base::wait_write,
                std::forward<Handler>(handler));
        }
    }

    // libcurl's number for the socket.
    const int number;
    // A connection socket that the Multi opened for libcurl and owns.
    boost::asio::ip::tcp::socket socket;
    // A duplicate of a socket that libcurl opened itself; closing it leaves
    // libcurl's socket alone.
    boost::asio::posix::stream_descriptor foreign;
    bool isForeign = false;
    // The file that libcurl's number named when the duplicate was made: a
    // later socket under the same number is another file.
    dev_t device = 0;
    ino_t inode = 0;
    bool wantRead = false;
    bool readPending = false;
    bool wantWrite = false;
    bool writePending = false;
    // A write wait (a connect, a body that did not fit the socket) has added
    // write readiness to the socket's registration with the reactor, which
    // arms it again with every read wait: on a writable socket each request
    // of a kept connection would wake the reactor for nothing.
    bool writeRegistered = false;
    // The socket's registration could not be made again: the number stays
    // open, unwatched, until libcurl closes it.
    bool unwatched = false;
};

namespace {

void checkMultiError(CURLMcode code) {
    if (code != CURLM_OK) BOOST_THROW_EXCEPTION(Exception(std::error_code(code, multiErrorCategory())));
}

// How many Multi locks the thread holds, over every Multi.
thread_local int tMultiLocksHeld = 0;

void runCompletion(const std::function<void(const std::error_code&)>& completion,
                   const std::error_code& result) {
    try {
        completion(result);
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "transfer completion failed: " << e.what();
    } catch (...) {
        ORVO_LOG(error) << "transfer completion failed";
    }
}

bool sameFile(const SocketInfo& info, int socket) {
    struct stat st {};
    return ::fstat(socket, &st) == 0 && st.st_dev == info.device && st.st_ino == info.inode;
}

}  // namespace

Multi::Lock::Lock(std::recursive_mutex& mutex) : lock_(mutex) {
    ++tMultiLocksHeld;
}

Multi::Lock::~Lock() {
    --tMultiLocksHeld;
}

bool Multi::lockHeldHere() {
    return tMultiLocksHeld > 0;
}

void Multi::complete(std::function<void(const std::error_code&)> completion, const std::error_code& result) {
    if (!completion) return;
    if (!lockHeldHere()) {
        runCompletion(completion, result);
        return;
    }
    boost::asio::post(io_,
                      [completion = std::move(completion), result] { runCompletion(completion, result); });
}

std::shared_ptr<Multi> Multi::create(boost::asio::io_context& io) {
    std::shared_ptr<Multi> multi(new Multi(io));
    return multi;
}

Multi::Multi(boost::asio::io_context& io) : hold_(GlobalInit::acquire()), io_(io), timer_(io) {
    handle_ = curl_multi_init();
    if (!handle_)
        BOOST_THROW_EXCEPTION(Exception(std::error_code(CURLM_OUT_OF_MEMORY, multiErrorCategory())));
    try {
        checkMultiError(curl_multi_setopt(handle_, CURLMOPT_SOCKETFUNCTION, &Multi::socketCallback));
        checkMultiError(curl_multi_setopt(handle_, CURLMOPT_SOCKETDATA, this));
        checkMultiError(curl_multi_setopt(handle_, CURLMOPT_TIMERFUNCTION, &Multi::timerCallback));
        checkMultiError(curl_multi_setopt(handle_, CURLMOPT_TIMERDATA, this));
    } catch (...) {
        curl_multi_cleanup(handle_);
        throw;
    }
}

Multi::~Multi() {
    // libcurl closes its remaining connections through closeSocket here.
    curl_multi_cleanup(handle_);
    std::lock_guard guard(mutex_);
    // The timer's destruction cancels a wait left pending, whose handler then
    // finds no Multi to count it again: the work it was taken off comes back
    // here, to be finished with that handler.
    if (timerUncounted_) io_.get_executor().on_work_started();
    for (auto& [number, info] : sockets_) {
        if (info->isForeign) {
            boost::system::error_code ignored;
            info->foreign.close(ignored);
        }
    }
    sockets_.clear();
}

void Multi::add(Easy* easy) {
    auto guard = lock();
    adding_ = true;
    const CURLMcode added = curl_multi_add_handle(handle_, easy->native());
    adding_ = false;
    checkMultiError(added);
    // The finished transfers are handed on by the caller once it has let go
    // of the lock (Easy::perform).
    socketAction(CURL_SOCKET_TIMEOUT, 0);
}

void Multi::remove(Easy* easy) {
    auto guard = lock();
    checkMultiError(curl_multi_remove_handle(handle_, easy->native()));
}

int Multi::openSocket(int purpose, const void* address) {
    const auto* socketAddress = static_cast<const curl_sockaddr*>(address);
    // Connection sockets over IPv4 only; libcurl tries its next address on
    // CURL_SOCKET_BAD.
    if (purpose != CURLSOCKTYPE_IPCXN || !socketAddress || socketAddress->family != AF_INET) {
        return CURL_SOCKET_BAD;
    }
    const int number = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (number < 0) return CURL_SOCKET_BAD;
    auto info = std::make_shared<SocketInfo>(io_, number);
    auto guard = lock();
    // An entry under a number that the system hands out again is stale; it
    // goes before the new socket is registered with the reactor.
    dropStale(number);
    boost::system::error_code ec;
    info->socket.assign(boost::asio::ip::tcp::v4(), number, ec);
    // libcurl makes the socket non-blocking anyway; saying so up front spares
    // the reactor a system call on every wait.
    if (!ec) info->socket.non_blocking(true, ec);
    struct stat st {};
    if (ec || ::fstat(number, &st) != 0) {
        ::close(number);
        return CURL_SOCKET_BAD;
    }
    info->device = st.st_dev;
    info->inode = st.st_ino;
    sockets_[number] = std::move(info);
    return number;
}

void Multi::dropStale(int number) {
    const auto it = sockets_.find(number);
    if (it == sockets_.end()) return;
    auto info = it->second;
    sockets_.erase(it);
    boost::system::error_code ignored;
    if (info->isForeign) {
        info->foreign.close(ignored);
    } else if (info->socket.is_open()) {
        // The number names another file now: forget it without closing.
        info->socket.release(ignored);
    }
}

void Multi::closeSocket(int socket) {
    auto guard = lock();
    const auto it = sockets_.find(socket);
    if (it == sockets_.end()) return;
    auto info = it->second;
    sockets_.erase(it);
    // Closing cancels the outstanding waits; their handlers see the closed
    // socket and do nothing.
    if (info->isForeign) {
        boost::system::error_code ignored;
        info->foreign.close(ignored);
    } else if (info->unwatched) {
        ::close(socket);
    } else {
        info->socket.close();
    }
}

std::shared_ptr<SocketInfo> Multi::watchForeign(int socket) {
    struct stat st {};
    if (::fstat(socket, &st) != 0) return nullptr;
    const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        ORVO_LOG(error) << "cannot watch socket " << socket << ": " << std::strerror(errno);
        return nullptr;
    }
    auto info = std::make_shared<SocketInfo>(io_, socket);
    info->isForeign = true;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    boost::system::error_code ec;
    info->foreign.assign(copy, ec);
    if (ec) {
        ::close(copy);
        ORVO_LOG(error) << "cannot watch socket " << socket << ": " << ec.message();
        return nullptr;
    }
    sockets_[socket] = info;
    return info;
}

int Multi::socketCallback(void*, int s, int what, void* self, void*) {
    auto* multi = static_cast<Multi*>(self);
    try {
        auto guard = multi->lock();
        std::shared_ptr<SocketInfo> info;
        const auto it = multi->sockets_.find(s);
        if (it != multi->sockets_.end()) info = it->second;
        // Numbers of the Multi's own sockets are freed only through closeSocket
        // (openSocket drops any stale entry); a number of libcurl's own may
        // come back naming another file without that.
        if (info && info->isForeign && (what == CURL_POLL_REMOVE || !sameFile(*info, s))) {
            // A duplicate of libcurl's own socket that libcurl is done with,
            // or an entry whose number names another file by now.
            multi->dropStale(s);
            info.reset();
        }
        if (what == CURL_POLL_REMOVE) {
            if (info) {
                info->wantRead = info->wantWrite = false;
                // A wait on a connection that libcurl keeps idle might never
                // end, and it holds the Multi: cancel it.
                boost::system::error_code ignored;
                info->socket.cancel(ignored);
            }
            return 0;
        }
        // A socket that libcurl opened itself, such as the wake-up socket of
        // its threaded name resolver: without a wait on it the transfer
        // would sit until its time-out.
        if (!info) info = multi->watchForeign(s);
        if (info) multi->doSocketOperation(info, what);
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "socket " << s << ": " << e.what();
    } catch (...) {
        // libcurl is C: nothing may unwind through it.
        ORVO_LOG(error) << "socket " << s << ": unknown exception";
    }
    return 0;
}

void Multi::doSocketOperation(const std::shared_ptr<SocketInfo>& info, int what) {
    info->wantRead = false;
    info->wantWrite = false;
    if (!info->isOpen()) return;
    info->wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    info->wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (!info->wantWrite && info->writeRegistered && !info->writePending && !info->isForeign) {
        watchReadsOnly(*info);
        if (!info->isOpen()) return;
    }
    if (info->wantRead && !info->readPending) doWait(info, true);
    if (info->wantWrite && !info->writePending) doWait(info, false);
}

void Multi::doWait(const std::shared_ptr<SocketInfo>& info, bool read) {
    // Null while the Multi is being destroyed: no new waits then.
    auto self = weak_from_this().lock();
    if (!self) return;
    (read ? info->readPending : info->writePending) = true;
    if (!read) info->writeRegistered = true;
    info->asyncWait(
        read, [self, info, read](const boost::system::error_code& ec) { self->onReady(info, read, ec); });
}

void Multi::watchReadsOnly(SocketInfo& info) {
    // Registered anew, the socket is watched for what reads need only. A
    // read wait still pending ends as cancelled and is armed again by its
    // handler.
    info.writeRegistered = false;
    boost::system::error_code ec;
    const int number = info.socket.release(ec);
    if (ec) {
        ORVO_LOG(error) << "socket " << info.number << ": " << ec.message();
        return;
    }
    info.socket.assign(boost::asio::ip::tcp::v4(), number, ec);
    if (!ec) info.socket.non_blocking(true, ec);
    if (ec) {
        boost::system::error_code ignored;
        if (info.socket.is_open()) info.socket.release(ignored);
        info.unwatched = true;
        ORVO_LOG(error) << "socket " << info.number << " is no longer watched: " << ec.message();
    }
}

void Multi::onReady(const std::shared_ptr<SocketInfo>& info, bool read, const boost::system::error_code& ec) {
    try {
        int events = read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        {
            // One hold for the check, the action and the next wait.
            auto guard = lock();
            bool& pending = read ? info->readPending : info->writePending;
            if (!info->isOpen()) {
                pending = false;
                return;
            }
            if (ec) {
                pending = false;
                if (ec == boost::asio::error::operation_aborted) {
                    // The wait was cancelled when libcurl parked the
                    // connection; a transfer that reuses it may have asked for
                    // it again before this handler ran, and found the wait
                    // still pending.
                    const bool want = read ? info->wantRead : info->wantWrite;
                    if (want) doWait(info, read);
                    return;
                }
                events = CURL_CSELECT_ERR;
            }
            socketAction(info->number, events);
            // What libcurl wants of the socket after the action; a transfer
            // that a completion below starts on it finds the wait pending.
            if (events != CURL_CSELECT_ERR) {
                const bool want = read ? info->wantRead : info->wantWrite;
                if (want && info->isOpen()) {
                    doWait(info, read);
                } else {
                    pending = false;
                }
            }
        }
        processMessages();
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "socket " << info->number << ": " << e.what();
        auto guard = lock();
        (read ? info->readPending : info->writePending) = false;
    }
}

int Multi::timerCallback(void*, long timeoutMs, void* self) {
    auto* multi = static_cast<Multi*>(self);
    try {
        if (timeoutMs < 0) {
            multi->disarm();
            multi->dueNow_ = false;
            return 0;
        }
        if (timeoutMs == 0) {
            // "Time out now": libcurl must not be re-entered from inside its
            // own callback, so the action runs as a handler of its own. One
            // posted action serves any number of such requests, and a time-out
            // action that runs first makes it unnecessary. A deadline named
            // before stays, with its wait, until libcurl names another.
            multi->dueNow_ = true;
            if (!multi->actionPosted_ && !multi->adding_) {
                auto keep = multi->weak_from_this().lock();
                if (!keep) return 0;
                multi->actionPosted_ = true;
                boost::asio::post(multi->io_, [keep] { keep->runDueAction(); });
            }
            return 0;
        }
        // libcurl rounds the time left down to the millisecond; a wait that
        // ended before its deadline would run an action with nothing due.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 1);
        multi->deadline_ = deadline;
        multi->countTimerWait();
        // An armed wait that ends no later keeps running and waits again for
        // the rest when it ends: re-arming on every call would cost a timer
        // system call for nearly every event of every transfer.
        if (multi->timerArmed_ && multi->timer_.expiry() <= deadline) return 0;
        multi->armTimer(deadline);
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "timer: " << e.what();
    } catch (...) {
        ORVO_LOG(error) << "timer: unknown exception";
    }
    return 0;
}

void Multi::armTimer(std::chrono::steady_clock::time_point expiry) {
    // Expired while the Multi is being destroyed: no new waits then.
    if (weak_from_this().expired()) return;
    timer_.expires_at(expiry);
    timerArmed_ = true;
    const std::uint64_t wait = ++timerWaits_;
    // The wait does not hold the Multi: with no transfer left it may be
    // pending long after its owner let the Multi go (see disarm), and while
    // a transfer runs its Easy holds it.
    timer_.async_wait([weak = weak_from_this(), wait](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        {
            auto guard = self->lock();
            // A wait that had ended before a later one replaced it, or a
            // cancelled one: whoever replaced or cancelled it has the state.
            if (ec || wait != self->timerWaits_) return;
            self->countTimerWait();
            self->timerArmed_ = false;
            if (!self->deadline_) return;
            if (std::chrono::steady_clock::now() < *self->deadline_) {
                // Armed for an earlier deadline that libcurl has since moved
                // on from: it names the later one once, so the rest is
                // waited for here.
                self->armTimer(*self->deadline_);
                return;
            }
            self->deadline_.reset();
        }
        self->go();
    });
}

void Multi::disarm() {
    deadline_.reset();
    if (!timerArmed_ || timerUncounted_) return;
    // Cancelling would hand the wait's handler to an idle I/O thread: a
    // wake-up at the end of nearly every transfer. The wait stays instead,
    // taken off the context's count of work so that it keeps no run() from
    // returning, and serves the next transfer's deadline if that comes no
    // earlier; ending with nothing due, it does nothing.
    io_.get_executor().on_work_finished();
    timerUncounted_ = true;
}

void Multi::countTimerWait() {
    if (!timerUncounted_) return;
    io_.get_executor().on_work_started();
    timerUncounted_ = false;
}

void Multi::runDueAction() {
    {
        auto guard = lock();
        actionPosted_ = false;
        if (!dueNow_) return;
    }
    go();
}

void Multi::go() {
    try {
        socketAction(CURL_SOCKET_TIMEOUT, 0);
        processMessages();
    } catch (const std::exception& e) {
        ORVO_LOG(error) << "time-out action: " << e.what();
    }
}

void Multi::socketAction(int socket, int events) {
    auto guard = lock();
    int running = 0;
    if (socket == CURL_SOCKET_TIMEOUT) dueNow_ = false;
    checkMultiError(curl_multi_socket_action(handle_, socket, events, &running));
    // A time-out action that ends the last transfer leaves libcurl nothing
    // to tell the timer function: a wait left pending would hold the I/O
    // context.
    if (running == 0) disarm();
}

void Multi::processMessages() {
    if (lockHeldHere()) {
        // Completions never run under a lock of the driver: the drain runs
        // as a handler of its own.
        if (auto keep = weak_from_this().lock()) boost::asio::post(io_, [keep] { keep->processMessages(); });
        return;
    }
    for (;;) {
        Easy::Completion completion;
        std::error_code result;
        {
            auto guard = lock();
            int left = 0;
            CURLMsg* message = curl_multi_info_read(handle_, &left);
            if (!message) return;
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode code = message->data.result;
            Easy* easy = Easy::fromNative(message->easy_handle);
            if (!easy) continue;
            result = code == CURLE_OK ? std::error_code() : std::error_code(code, errorCategory());
            // Taken under the lock: a cancel on another thread either got
            // the transfer first or finds it finished.
            try {
                completion = easy->finishTransfer();
            } catch (const std::exception& e) {
                ORVO_LOG(error) << "cannot remove a finished transfer: " << e.what();
            }
        }
        if (completion) runCompletion(completion, result);
    }
}

}  // namespace nuvex::curl
