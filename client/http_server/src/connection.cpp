#include "connection.h"

#include "crypto/secure.h"
#include "utils/errors/client_core.h"
#include "utils/log.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace nuvex::orvo::client::http_server {

namespace asio = boost::asio;
using boost::system::error_code;

std::optional<uid_t> Request::peerOwner(std::error_code& error) const noexcept {
    error.clear();
    std::lock_guard lock(peerOwnerMutex_);
    if (peerOwner_) return *peerOwner_;
    const std::optional<uid_t> uid = platform::localuser::tcpPeerOwner(socketEnds_, error);
    if (!error) peerOwner_ = uid;
    return uid;
}

std::optional<std::string> Request::basicAuthorization() const {
    const std::string* value = headers_.find("Authorization");
    if (value == nullptr || !value->starts_with("Basic ")) return std::nullopt;
    return *value;
}

void replyEmpty(Request& request, unsigned status) {
    request.writeResponseHead(status, Headers{{"Content-Length", "0"}});
    request.send(false);
}

void refuse(Request& request, const Refusal& refusal) {
    request.writeRefusal(refusal);
    request.send(false);
}

namespace aux {

namespace {

constexpr std::string_view kEndOfHead = "\r\n\r\n";
// How long a closing connection waits for the peer to stop sending, so that
// the reply is not lost to a reset caused by unread bytes.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Buffers up to this size are kept for the connection's next request.
constexpr std::size_t kKeptBuffer = 256 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The part of `s` before `separator`, which is consumed from `s` with it; all
// of `s` when there is none.
std::string_view cut(std::string_view& s, std::string_view separator) {
    const std::size_t at = s.find(separator);
    std::string_view part = s.substr(0, at);
    s = at == std::string_view::npos ? std::string_view() : s.substr(at + separator.size());
    return part;
}

}  // namespace

AppendBuffer::int_type AppendBuffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) out_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize AppendBuffer::xsputn(const char* s, std::streamsize n) {
    out_.append(s, static_cast<std::size_t>(n));
    return n;
}

HeadStatus parseHead(std::string_view head, ParsedHead& out, std::size_t maxHeaders) {
    const char* const base = head.data();
    std::string_view line = cut(head, "\r\n");
    out.method = cut(line, " ");
    out.target = cut(line, " ");
    if (line == "HTTP/1.1") {
        out.http11 = true;
    } else if (line == "HTTP/1.0") {
        out.http11 = false;
    } else {
        return HeadStatus::BadVersion;
    }
    std::size_t lines = 0;
    while (!head.empty()) {
        const std::size_t start = static_cast<std::size_t>(head.data() - base);
        line = cut(head, "\r\n");
        if (line.empty()) break;
        if (++lines > maxHeaders) return HeadStatus::TooManyHeaders;
        // A value folded onto a line of its own: a server that dropped the
        // line would read another value than one that joins it.
        if (line.front() == ' ' || line.front() == '\t') return HeadStatus::FoldedHeader;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = trim(line.substr(colon + 1));
        // A name with white space before its colon, or a byte no token
        // has, is read differently by each parser on the way; a NUL or a
        // lone line break in a value ends it early for some of them.
        if (name.empty() || !std::all_of(name.begin(), name.end(), canStartRequest))
            return HeadStatus::BadHeader;
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7f;
            }))
            return HeadStatus::BadHeader;
        // Two lengths leave it open where the body ends; a proxy in front
        // could read the other one and smuggle a request past it.
        if (CaseBlindEqual()(name, "Content-Length") && out.headers.find("Content-Length") != nullptr) {
            return HeadStatus::RepeatedContentLength;
        }
        // Two hosts: which one the request is for depends on who reads it.
        if (CaseBlindEqual()(name, "Host") && out.headers.find("Host") != nullptr)
            return HeadStatus::BadHeader;
        if (CaseBlindEqual()(name, "Authorization") && value.starts_with("Basic ")) {
            out.credentialLines.emplace_back(start, line.size());
        }
        out.headers.set(std::string(name), std::string(value));
    }
    return HeadStatus::Ok;
}

bool canStartRequest(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isLoopbackHost(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    if (!host.ends_with(suffix)) return false;
    host.remove_suffix(suffix.size());
    return host == "127.0.0.1" || host == "[::1]" || CaseBlindEqual()(host, "localhost");
}

void ConnectionRegistry::unlinkIdle(Entry& entry) {
    if (!entry.idle) return;
    idle_.erase(entry.inIdle);
    users_[entry.user].idle.erase(entry.inUserIdle);
    entry.idle = false;
}

void ConnectionRegistry::unlink(Entry& entry) {
    unlinkIdle(entry);
    if (entry.leaving) return;
    users_[entry.user].all.erase(entry.inUser);
    entry.leaving = true;
}

std::shared_ptr<Connection> ConnectionRegistry::takeFirst(Order& order) {
    while (!order.empty()) {
        Entry& entry = entries_.at(order.front());
        unlink(entry);
        // Null for a connection that is going already: it frees its slot.
        if (auto connection = entry.weak.lock()) return connection;
    }
    return nullptr;
}

bool ConnectionRegistry::admit(const std::shared_ptr<Connection>& connection, UserKey user) {
    std::shared_ptr<Connection> making;
    {
        std::lock_guard lock(mutex_);
        User& own = users_[user];
        const auto dropEmpty = [&] {
            if (own.count == 0) users_.erase(user);
        };
        if (own.count >= maxPerUser_) {
            making = takeFirst(own.idle);
            if (!making) {
                dropEmpty();
                return false;
            }
        } else if (open_ >= maxConnections_) {
            // Few users hold connections at once: a walk over them is cheap.
            User* most = &own;
            for (auto& [key, other] : users_)
                if (other.count > most->count) most = &other;
            if (most->count > own.count + 1) {
                making = takeFirst(most->idle);
                if (!making) making = takeFirst(most->all);
            } else {
                making = takeFirst(own.idle);
            }
            if (!making) {
                dropEmpty();
                return false;
            }
        }
        Entry entry;
        entry.weak = connection;
        entry.user = user;
        entry.inUser = own.all.insert(own.all.end(), connection.get());
        entries_.emplace(connection.get(), std::move(entry));
        ++own.count;
        ++open_;
    }
    // Counted until it has gone, so the count may pass the cap for as long
    // as the closes take.
    if (making) making->closeSoon();
    return true;
}

void ConnectionRegistry::release(const Connection* connection) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(connection);
    if (it == entries_.end()) return;
    unlink(it->second);
    const auto user = users_.find(it->second.user);
    if (--user->second.count == 0) users_.erase(user);
    entries_.erase(it);
    --open_;
}

void ConnectionRegistry::markIdle(const Connection* connection) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(connection);
    if (it == entries_.end() || it->second.leaving || it->second.idle) return;
    Entry& entry = it->second;
    entry.inIdle = idle_.insert(idle_.end(), connection);
    Order& userIdle = users_[entry.user].idle;
    entry.inUserIdle = userIdle.insert(userIdle.end(), connection);
    entry.idle = true;
}

void ConnectionRegistry::markBusy(const Connection* connection) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(connection);
    if (it != entries_.end()) unlinkIdle(it->second);
}

bool ConnectionRegistry::closeOldestIdle() {
    std::shared_ptr<Connection> oldest;
    {
        std::lock_guard lock(mutex_);
        oldest = takeFirst(idle_);
    }
    if (!oldest) return false;
    oldest->closeSoon();
    return true;
}

std::size_t ConnectionRegistry::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool parseContentLength(std::string_view text, std::uint32_t& value) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

Connection::Connection(asio::ip::tcp::socket socket, ConfigPtr config,
                       std::shared_ptr<ConnectionRegistry> registry)
    : Request(&bodyBuffer_),
      socket_(std::move(socket)),
      config_(std::move(config)),
      registry_(std::move(registry)),
      timer_(socket_.get_executor()),
      outBuffer_(out_),
      outStream_(&outBuffer_) {
    if (auto ends = platform::localuser::tcpEndsOf(socket_.native_handle())) {
        socketEnds_ = *ends;
        if (const auto uid = platform::localuser::tcpPeerOwner(socketEnds_, ownerUnknown_)) owner_ = *uid;
    }
    // The owner of the peer's socket is fixed when the socket is made: known
    // now, it holds for every request of the connection.
    if (owner_ != ConnectionRegistry::kUnknownUser) peerOwner_.emplace(static_cast<uid_t>(owner_));
}

Connection::~Connection() {
    {
        // Whoever gave the callback has let go of the request: nobody waits.
        std::lock_guard lock(goneMutex_);
        goneCallback_ = nullptr;
    }
    close();
    // An answer whose write never began (the I/O context stopped first).
    notifyWritten(false);
    if (secureClear_) wipeBuffers();
    if (registry_) registry_->release(this);
}

void Connection::start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readNext(true, false); });
}

void Connection::closeSoon() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
}

void Connection::readNext(bool first, bool secureClear) {
    std::string next = std::move(next_);
    next_.clear();
    if (secureClear) wipeBuffers();
    secureClear_ = false;
    answered_ = false;
    // A kept-open connection keeps no large request or answer: buffers of
    // everyday size are reused, a large one goes back at once.
    releaseLargeBuffers();
    in_.clear();
    out_.clear();
    bodyBuffer_.reset(nullptr, nullptr);
    body_.clear();
    outStream_.clear();
    method_.clear();
    target_.clear();
    http11_ = true;
    headers_.clear();
    contentLength_ = 0;
    hasContentLength_ = false;
    keepAlive_ = false;
    if (owner_ == ConnectionRegistry::kUnknownUser) {
        // Not learned when the connection was accepted: each request asks
        // the kernel again (peerOwner).
        std::lock_guard lock(peerOwnerMutex_);
        peerOwner_.reset();
    }

    // Until its head is in, the connection is one that may make room for a
    // new one.
    if (registry_) registry_->markIdle(this);
    armTimer(first ? config_->firstRequestTimeout : config_->nextRequestTimeout);
    if (next.empty()) {
        readHead();
        return;
    }
    // The next request, or its beginning, was read with the last one.
    in_ = std::move(next);
    onHeadBytes(error_code(), 0);
}

void Connection::armTimer(std::chrono::nanoseconds limit) {
    if (limit == std::chrono::nanoseconds::max()) {
        deadline_.reset();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    deadline_ = deadline;
    // A pending wait that ends no later serves: it waits again for the rest.
    if (timerWaiting_ && timer_.expiry() <= deadline) return;
    waitTimer(deadline);
}

void Connection::waitTimer(std::chrono::steady_clock::time_point deadline) {
    timer_.expires_at(deadline);
    timerWaiting_ = true;
    timer_.async_wait([weak = weak_from_this()](const error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        // A wait cancelled by a later one leaves the flag to that one.
        if (ec) return;
        self->timerWaiting_ = false;
        if (!self->deadline_) return;
        if (std::chrono::steady_clock::now() < *self->deadline_) {
            self->waitTimer(*self->deadline_);
            return;
        }
        self->close();
    });
}

void Connection::readHead() {
    // Never more than the head may hold: the last read that leaves no room
    // and no end of the head is a head too long.
    constexpr std::size_t kChunk = 4096;
    const std::size_t have = in_.size();
    const std::size_t room = std::min(kChunk, config_->maxHeadSize - have);
    in_.resize(have + room);
    socket_.async_read_some(asio::buffer(in_.data() + have, room),
                            [self = shared_from_this(), have](const error_code& ec, std::size_t size) {
                                self->in_.resize(have + (ec ? 0 : size));
                                self->onHeadBytes(ec, have);
                            });
}

void Connection::onHeadBytes(const error_code& ec, std::size_t before) {
    if (ec) {
        close();
        return;
    }
    if (before == 0) {
        // Empty lines before a request line are skipped (RFC 9112, 2.2):
        // some clients end a body with a line break they do not count, a
        // bare LF or CRLF, sent with the next request or on its own.
        std::size_t blank = 0;
        while (blank < in_.size() && (in_[blank] == '\n' || in_.compare(blank, 2, "\r\n") == 0))
            blank += in_[blank] == '\n' ? 1 : 2;
        in_.erase(0, blank);
        if (in_.empty()) {
            readHead();
            return;
        }
        // A client that speaks another protocol (TLS to the plain port, for
        // one) hears nothing it could read: the connection ends at once.
        if (!canStartRequest(in_.front())) {
            close();
            return;
        }
    }
    const std::size_t from = before < kEndOfHead.size() ? 0 : before - (kEndOfHead.size() - 1);
    const std::size_t end = in_.find(kEndOfHead, from);
    if (end != std::string::npos) {
        onHead(end + kEndOfHead.size());
        return;
    }
    if (in_.size() >= config_->maxHeadSize) {
        refuse({431, "the request head is longer than " + std::to_string(config_->maxHeadSize) + " bytes"});
        return;
    }
    readHead();
}

void Connection::onHead(std::size_t headSize) {
    if (registry_) registry_->markBusy(this);
    // The head is in: the handler may take its time over the answer.
    armTimer(std::chrono::nanoseconds::max());

    ParsedHead head;
    switch (parseHead(std::string_view(in_.data(), headSize), head, config_->maxHeaders)) {
        case HeadStatus::Ok:
            break;
        case HeadStatus::BadVersion:
            refuse({505, "the request line does not end in HTTP/1.0 or HTTP/1.1"});
            return;
        case HeadStatus::RepeatedContentLength:
            refuse({400, "more than one Content-Length"});
            return;
        case HeadStatus::BadHeader:
            refuse({400,
                    "a malformed header: a second Host, a name that is no token (a space before the colon, a "
                    "NUL), "
                    "or a control character in a value"});
            return;
        case HeadStatus::FoldedHeader:
            refuse({400, "a header line folded onto the next (a line that begins with white space)"});
            return;
        case HeadStatus::TooManyHeaders:
            refuse({431, "more than " + std::to_string(config_->maxHeaders) + " header lines"});
            return;
    }
    for (const auto& [start, size] : head.credentialLines)
        crypto::secureWipe(size, in_.data() + start, nullptr);
    method_ = std::move(head.method);
    target_ = std::move(head.target);
    http11_ = head.http11;
    headers_ = std::move(head.headers);

    if (config_->keepAlive) {
        const std::string* connection = headers_.find("Connection");
        keepAlive_ = connection == nullptr ? http11_ : !CaseBlindEqual()(*connection, "Close");
    }
    // Chunked bodies are not read: left in the stream they would be taken
    // for the next request.
    if (headers_.find("Transfer-Encoding") != nullptr) {
        refuse({501, "a body in Transfer-Encoding (chunked) is not read: send it with Content-Length"});
        return;
    }
    if (config_->loopbackHostOnly) {
        const std::string* host = headers_.find("Host");
        error_code ignored;
        const auto local = socket_.local_endpoint(ignored);
        if (host == nullptr || !isLoopbackHost(*host, local.port())) {
            // The "http" category has no text of its own for 421.
            refuse({421,
                    "the Host header does not name 127.0.0.1, [::1] or localhost with the port " +
                        std::to_string(local.port()),
                    {},
                    make_error_code(core::Error::BadRequest)});
            return;
        }
    }

    const std::string* length = headers_.find("Content-Length");
    if (length != nullptr) {
        if (!parseContentLength(*length, contentLength_)) {
            refuse({400, "Content-Length is not a decimal number below 4294967296"});
            return;
        }
        hasContentLength_ = true;
    }
    std::uint32_t maxBody = config_->maxBodySize;
    if (config_->headCheck) {
        Admission admission;
        try {
            admission = config_->headCheck(*this);
        } catch (...) {
            ORVO_LOG(error) << boost::current_exception_diagnostic_information();
            admission.status = 500;
            admission.reason = "the request could not be judged (the log says why)";
        }
        if (admission.status != 0) {
            refuse({admission.status, std::move(admission.reason), std::move(admission.headers)});
            return;
        }
        maxBody = std::min(maxBody, admission.maxBodySize);
    }
    if (!hasContentLength_) {
        // A client may send its next request without waiting for this
        // answer: what came after the head is that request.
        next_.assign(in_, headSize);
        in_.clear();
        dispatch();
        return;
    }
    if (contentLength_ > maxBody) {
        refuse({413, "the body of " + std::to_string(contentLength_) + " bytes is longer than the " +
                         std::to_string(maxBody) + " bytes this request takes"});
        return;
    }
    in_.erase(0, headSize);
    if (in_.size() >= contentLength_) {
        next_.assign(in_, contentLength_);
        in_.resize(contentLength_);
        dispatch();
        return;
    }
    armTimer(config_->bodyTimeout);
    asio::async_read(socket_, asio::dynamic_buffer(in_, contentLength_),
                     asio::transfer_exactly(contentLength_ - in_.size()),
                     [self = shared_from_this()](const error_code& ec, std::size_t) { self->onBody(ec); });
}

void Connection::onBody(const error_code& ec) {
    if (ec) return;
    armTimer(std::chrono::nanoseconds::max());
    dispatch();
}

void Connection::dispatch() {
    bodyBuffer_.reset(in_.data(), in_.data() + contentLength_);
    bodyBytes_ = std::string_view(in_.data(), contentLength_);
    body_.clear();
    watch();
    try {
        config_->handler(shared_from_this());
    } catch (...) {
        // Nothing a handler throws may reach the I/O context's run.
        ORVO_LOG(error) << boost::current_exception_diagnostic_information();
        if (!answered_) refuse({500, "the request failed in the server (the log says why)"});
    }
}

void Connection::refuse(const Refusal& refusal) {
    keepAlive_ = false;
    writeRefusal(refusal);
    send(false);
}

void Connection::writeRefusal(const Refusal& refusal) {
    const std::string body = refusal.reason.empty() ? std::string() : refusal.reason + "\n";
    HeaderLines lines = refusal.headers;
    const HeaderLines error = errorHeaders(refusal);
    lines.insert(lines.end(), error.begin(), error.end());
    lines.emplace_back("Content-Type", "text/plain; charset=utf-8");
    lines.emplace_back("Content-Length", std::to_string(body.size()));
    appendHead(refusal.status, lines);
    out_.append(body);
}

std::ostream& Connection::writeResponseHead(unsigned status, const Headers& headers) {
    appendHead(status, headers);
    return outStream_;
}

template <class Lines>
void Connection::appendHead(unsigned status, const Lines& headers) {
    out_.clear();
    outStream_.clear();
    out_.append(http11_ ? "HTTP/1.1 " : "HTTP/1.0 ");
    out_.append(std::to_string(status));
    // No reason phrase, but the space before it is part of the status line:
    // strict parsers refuse the line without it.
    out_.append(" \r\n");
    for (const auto& [name, value] : headers) {
        out_.append(name);
        out_.append(": ");
        out_.append(value);
        out_.append("\r\n");
    }
    out_.append("Connection: ");
    out_.append(keepAlive_ ? "Keep-Alive" : "Close");
    out_.append("\r\n\r\n");
}

void Connection::send(bool secureClear) {
    {
        std::lock_guard lock(goneMutex_);
        goneCallback_ = nullptr;
    }
    outStream_.flush();
    secureClear_ = secureClear;
    answered_ = true;
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->startWrite(); });
}

void Connection::respond(unsigned status, HeaderLines headers, std::string body) {
    {
        std::lock_guard lock(goneMutex_);
        goneCallback_ = nullptr;
    }
    asio::dispatch(socket_.get_executor(),
                   [self = shared_from_this(), status, headers = std::move(headers), body = std::move(body)] {
                       self->appendHead(status, headers);
                       self->out_.append(body);
                       self->secureClear_ = false;
                       self->answered_ = true;
                       self->startWrite();
                   });
}

void Connection::startWrite() {
    // A client that does not read its answer has it for this long.
    writing_ = true;
    armTimer(config_->sendTimeout);
    asio::async_write(
        socket_, asio::buffer(out_),
        [self = shared_from_this()](const error_code& ec, std::size_t) { self->onWritten(ec); });
}

void Connection::onWritten(const error_code& ec) {
    writing_ = false;
    armTimer(std::chrono::nanoseconds::max());
    // Before the next request of this connection is read.
    notifyWritten(!ec);
    if (ec) {
        close();
        return;
    }
    // The next read begins once the watch's read is over.
    const AfterWatch next = keepAlive_ && !peerClosed_ ? AfterWatch::ReadNext : AfterWatch::Linger;
    if (watching_) {
        afterWatch_ = next;
        error_code ignored;
        socket_.cancel(ignored);
        return;
    }
    if (next == AfterWatch::ReadNext) {
        readNext(false, secureClear_);
    } else {
        linger();
    }
}

void Connection::linger() {
    // Half-close and read what the peer still sends until it closes or the
    // linger time is over: closing a socket with unread bytes resets the
    // connection, and the peer could lose the reply.
    error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (secureClear_) wipeBuffers();
    secureClear_ = false;
    in_.assign(4096, '\0');
    armTimer(kLingerTime);
    drain();
}

void Connection::watch() {
    // A peer that has sent a whole head more is not gone, and it is read no
    // further until its turn.
    if (watching_ || !socket_.is_open() || next_.size() >= config_->maxHeadSize) return;
    watching_ = true;
    socket_.async_read_some(
        asio::buffer(watchBuffer_),
        [self = shared_from_this()](const error_code& ec, std::size_t size) { self->onWatch(ec, size); });
}

void Connection::onWatch(const error_code& ec, std::size_t size) {
    watching_ = false;
    const AfterWatch after = std::exchange(afterWatch_, AfterWatch::Nothing);
    if (!ec || ec == asio::error::operation_aborted) {
        next_.append(watchBuffer_.data(), ec ? 0 : size);
        if (!socket_.is_open()) return;
        switch (after) {
            case AfterWatch::Nothing:
                watch();
                return;
            case AfterWatch::ReadNext:
                readNext(false, secureClear_);
                return;
            case AfterWatch::Linger:
                linger();
                return;
        }
        return;
    }
    // The peer closed or reset the connection: nobody reads an answer. One
    // being written goes on (it may be all there, the peer has read it and
    // closed) and then the connection closes; otherwise it closes now.
    peerClosed_ = true;
    if (ec == asio::error::eof && (writing_ || after != AfterWatch::Nothing)) {
        notifyGone();
        if (after != AfterWatch::Nothing) linger();
        return;
    }
    close();
}

void Connection::whenPeerGone(std::function<void()> callback) {
    {
        std::lock_guard lock(goneMutex_);
        if (!gone_) {
            goneCallback_ = std::move(callback);
            return;
        }
    }
    if (callback) callback();
}

bool Connection::peerGone() const {
    std::lock_guard lock(goneMutex_);
    return gone_;
}

void Connection::notifyGone() noexcept {
    std::function<void()> callback;
    {
        std::lock_guard lock(goneMutex_);
        gone_ = true;
        callback = std::move(goneCallback_);
        goneCallback_ = nullptr;
    }
    if (!callback) return;
    try {
        callback();
    } catch (...) {
        ORVO_LOG(error) << boost::current_exception_diagnostic_information();
    }
}

void Connection::whenWritten(std::function<void(bool written)> callback) {
    writtenCallback_ = std::move(callback);
}

void Connection::notifyWritten(bool written) noexcept {
    const std::function<void(bool)> callback = std::exchange(writtenCallback_, nullptr);
    if (!callback) return;
    try {
        callback(written);
    } catch (...) {
        ORVO_LOG(error) << boost::current_exception_diagnostic_information();
    }
}

void Connection::drain() {
    socket_.async_read_some(asio::buffer(in_),
                            [self = shared_from_this()](const error_code& ec, std::size_t) {
                                if (ec) {
                                    self->close();
                                    return;
                                }
                                self->drain();
                            });
}

void Connection::close() noexcept {
    // A handler that waits learns that nobody will read its answer (before
    // the peer can see the close).
    notifyGone();
    if (!socket_.is_open()) return;
    error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    if (ec && ec != asio::error::not_connected) ORVO_LOG(error) << "socket shutdown: " << ec.message();
    socket_.close(ec);
    deadline_.reset();
    timer_.cancel();
    timerWaiting_ = false;
}

void Connection::releaseLargeBuffers() noexcept {
    for (std::string* buffer : {&in_, &out_}) {
        if (buffer->capacity() > kKeptBuffer) std::string().swap(*buffer);
    }
}

void Connection::wipeBuffers() noexcept {
    crypto::secureWipe(in_.size(), in_.data(), nullptr);
    crypto::secureWipe(next_.size(), next_.data(), nullptr);
    crypto::secureWipe(out_.size(), out_.data(), nullptr);
}

}  // namespace aux

}  // namespace nuvex::orvo::client::http_server
