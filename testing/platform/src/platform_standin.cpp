/*
 * Runs a Python child process and talks to it over two channels: pipes on its standard input and
 * output govern its life, and loopback HTTP carries everything else. The constructor forks the
 * child and reads the port from the output pipe; the control methods need that port, turn their
 * arguments into JSON and send it to "/__control/" routes. The destructor closes the input pipe
 * and waits for end of file on the output pipe, with signals as the fallback. The object holds
 * just the process id, two descriptors and the port, while replies, log, users and files live in
 * the child.
 */
#include "testing/platform_standin.h"

#include "testing/tree_paths.h"
#include "utils/base64.h"

#include <boost/json.hpp>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <unistd.h>

namespace nuvex::orvo::testing {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

// The text is kept unparsed here; setReply() is where malformed JSON is found.
StandinReply StandinReply::message(std::string json) {
    StandinReply r;
    r.messageJson = std::move(json);
    return r;
}

StandinReply StandinReply::bytes(std::string raw) {
    StandinReply r;
    r.bodyBytes = std::move(raw);
    return r;
}

StandinReply StandinReply::text(std::string text) {
    StandinReply r;
    r.bodyText = std::move(text);
    return r;
}

// std::to_string selects the overload below, so the code 3 travels as the text "3", like a code
// that is no number.
StandinReply StandinReply::error(int code, std::string category, std::optional<std::string> message) {
    return error(std::to_string(code), std::move(category), std::move(message));
}

StandinReply StandinReply::error(std::string code, std::string category, std::optional<std::string> message) {
    StandinReply r;
    r.errorTriple = Error{std::move(code), std::move(category), std::move(message)};
    return r;
}

// The with... functions return a reference to the same object. Chained on a temporary, as in
// error(...).withDelay(...), the result has to be copied or used within the same full expression.
StandinReply& StandinReply::withStatus(int s) {
    status = s;
    return *this;
}

// Appends and does not replace: a second call with the same name adds a second entry.
StandinReply& StandinReply::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

StandinReply& StandinReply::withContentType(std::string type) {
    contentType = std::move(type);
    return *this;
}

StandinReply& StandinReply::withDelay(std::chrono::milliseconds d) {
    delay = d;
    return *this;
}

namespace {

// Reports errno as it stands, so code between the failed call and this one must preserve it.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::runtime_error("platform stand-in: " + what + ": " + std::strerror(errno));
}

// Waits until `fd` is readable or `deadline` passes; false on time-out.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        // Computed anew in each round, so signals that interrupt poll() don't lengthen the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        // A deadline already passed becomes a timeout of 0, with which poll() still reports data
        // that is waiting.
        const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // A closed pipe counts as readable too (POLLHUP); the read that follows then returns 0.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) throwErrno("poll");
    }
}

// Reads what is there; 0 at end of file.
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        // Any failure but EINTR comes back as -1, with errno left for the caller.
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::string exitText(int status) {
    // The child leaves with 127 when dup2 or execv fails, so "exit status 127" usually means that
    // Python could not be started.
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// An absent key and a JSON null both give nullopt. A string is returned without its quotes, any
// other value as JSON text: "abc" gives abc, while the object {"a":1} gives {"a":1}. requests()
// relies on the latter for "message".
std::optional<std::string> optionalString(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    if (v->is_string()) return std::string(v->get_string());
    return json::serialize(*v);
}

}  // namespace

PlatformStandin::PlatformStandin(std::chrono::milliseconds startTimeout)
    : PlatformStandin(std::vector<std::string>{}, startTimeout) {}

PlatformStandin::PlatformStandin(const std::vector<std::string>& moreHosts,
                                 std::chrono::milliseconds startTimeout) {
    // -B keeps Python from writing .pyc files, -E ignores the PYTHON* environment variables and -s
    // leaves out the user's site directory, so the developer's own setup has little influence.
    // execv() does not search PATH, so ORVO_PYTHON3 has to be a path.
    std::vector<std::string> args = {ORVO_PYTHON3,
                                     "-B",
                                     "-E",
                                     "-s",
                                     sourcePath("testing/platform/server/run.py").string(),
                                     "--source-root",
                                     sourcePath().string(),
                                     "--protoc",
                                     ORVO_PROTOC,
                                     "--proto-include",
                                     ORVO_PROTOBUF_INCLUDE_DIR,
                                     "--watch-stdin",
                                     "--host",
                                     "127.0.0.1"};
    for (const std::string& host : moreHosts) {
        args.push_back("--host");
        args.push_back(host);
    }
    // The pointers lead into the strings of `args`, which must not change from here on. The array
    // is built before the fork because allocating memory is not allowed between fork and exec.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throwErrno("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throwErrno("pipe");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Saved because the close calls may change errno. Closing out[1] here is essential: while this
    // process held a write end, fromChild_ would never reach end of file.
    const int forkErrno = errno;
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    // With pid_ at -1, stop() has no process to wait for and just closes the two pipe ends.
    if (pid_ < 0) {
        errno = forkErrno;
        stop();
        throwErrno("fork");
    }

    // The stand-in prints "port=<number>" once it listens.
    const auto deadline = Clock::now() + startTimeout;
    std::string line;
    // The destructor does not run for an object whose constructor throws, so the handler below has
    // to stop the child itself. The line may arrive in pieces; one deadline covers them all.
    try {
        while (line.find('\n') == std::string::npos) {
            if (!waitReadable(fromChild_, deadline)) {
                throw std::runtime_error("platform stand-in did not listen within " +
                                         std::to_string(startTimeout.count()) + " ms");
            }
            char buffer[256];
            const ssize_t n = readSome(fromChild_, buffer, sizeof buffer);
            if (n < 0) throwErrno("read");
            // End of file before a full line: the child is reaped here for its exit status.
            // Setting pid_ to -1 then keeps stop() from signalling or awaiting a process id that
            // is no longer ours.
            if (n == 0) {
                int status = 0;
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                throw std::runtime_error("platform stand-in ended (" + exitText(status) +
                                         ") before it listened; its messages are above");
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
        line.resize(line.find('\n'));
        constexpr std::string_view prefix = "port=";
        std::size_t used = 0;
        int port = 0;
        // `used` tells how many characters stoi took. "port=8080" takes 4 of 4 and passes;
        // "port=80x" takes 2 of 3 and is refused. Without the prefix `used` stays 0, and that test
        // comes first, so the subtraction below cannot wrap around. Text without a leading number
        // makes stoi itself throw.
        if (line.starts_with(prefix)) port = std::stoi(line.substr(prefix.size()), &used);
        if (used == 0 || used != line.size() - prefix.size() || port <= 0 || port > 65535) {
            throw std::runtime_error("platform stand-in said \"" + line + "\" in place of its port");
        }
        port_ = static_cast<std::uint16_t>(port);
    } catch (...) {
        stop();
        throw;
    }
}

PlatformStandin::~PlatformStandin() {
    stop();
}

// Each member goes back to -1 once released, so this works on a half-built object as well, and a
// second call does nothing.
void PlatformStandin::stop() noexcept {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        // Closing its standard input asks it to stop; its standard output
        // reaching end of file shows it has. SIGTERM, then SIGKILL, if not.
        auto ended = [this](std::chrono::seconds limit) {
            // What the child still writes is read and dropped. Left in the pipe, it would hide the
            // end of file and could block a child that is writing to a full pipe.
            const auto deadline = Clock::now() + limit;
            char buffer[256];
            try {
                while (waitReadable(fromChild_, deadline)) {
                    // A read error counts as ended too, as nothing more can be learned from the
                    // pipe.
                    if (readSome(fromChild_, buffer, sizeof buffer) <= 0) return true;
                }
            } catch (const std::exception&) {
            }
            return false;
        };
        // Up to 10 seconds for a voluntary exit, then up to 5 more after SIGTERM, so SIGKILL comes
        // after about 15 seconds. A failing poll() skips the rest of its wait.
        if (!ended(std::chrono::seconds(10))) {
            ::kill(pid_, SIGTERM);
            if (!ended(std::chrono::seconds(5))) ::kill(pid_, SIGKILL);
        }
        int status = 0;
        // Reaps the child so that no zombie stays behind; only an interrupted wait is repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    // Closed last, because the lambda above reads from it.
    if (fromChild_ >= 0) ::close(fromChild_);
    fromChild_ = -1;
}

std::string PlatformStandin::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// The common path of the control calls: any status but 200 becomes std::runtime_error, while a
// failed connection or time-out passes through as the boost::system::system_error of
// httpRequest().
HttpReply PlatformStandin::control(std::string_view verb, std::string_view target,
                                   std::string_view body) const {
    HttpReply reply = httpRequest(port_, verb, target, body, {{"Content-Type", "application/json"}});
    if (reply.status != 200) {
        // The raw body is the fallback when the answer is not a JSON object with a string under
        // "error". A 400 with {"error":"no such method"} ends in "(400): no such method".
        std::string reason = reply.body;
        try {
            const json::value v = json::parse(reply.body);
            if (const auto* e = v.as_object().if_contains("error")) reason = std::string(e->as_string());
        } catch (const std::exception&) {
        }
        throw std::runtime_error("platform stand-in refused " + std::string(target) + " (" +
                                 std::to_string(reply.status) + "): " + reason);
    }
    return reply;
}

void PlatformStandin::setReply(std::string_view path, std::string_view method, const StandinReply& reply) {
    json::object o;
    o["path"] = path;
    o["method"] = method;
    if (reply.status != 0) o["status"] = reply.status;
    if (reply.messageJson) {
        boost::system::error_code ec;
        // Parsed so that the message is nested as JSON and not as a quoted string; malformed text
        // throws here, before anything is sent.
        json::value message = json::parse(*reply.messageJson, ec);
        if (ec)
            throw std::runtime_error("reply message is not JSON (" + ec.message() +
                                     "): " + *reply.messageJson);
        o["message"] = std::move(message);
    }
    // Base64, because a JSON string has to be valid UTF-8 and raw bytes need not be.
    if (reply.bodyBytes) o["body_base64"] = toBase64(*reply.bodyBytes);
    if (reply.bodyText) o["body_text"] = *reply.bodyText;
    if (reply.errorTriple) {
        json::object e;
        e["code"] = reply.errorTriple->code;
        e["category"] = reply.errorTriple->category;
        if (reply.errorTriple->message) e["message"] = *reply.errorTriple->message;
        o["error"] = std::move(e);
    }
    if (!reply.headers.empty()) {
        json::object h;
        for (const auto& [name, value] : reply.headers) h[name] = value;
        o["headers"] = std::move(h);
    }
    if (reply.contentType) o["content_type"] = *reply.contentType;
    if (reply.delay.count() != 0) o["delay_ms"] = reply.delay.count();
    control("POST", "/__control/reply", json::serialize(o));
}

std::vector<ReceivedRequest> PlatformStandin::requests() const {
    const json::value log = json::parse(control("GET", "/__control/requests").body);
    std::vector<ReceivedRequest> result;
    // at() and the as_... calls throw on a missing field or a wrong type, so an unexpected log
    // fails the test instead of giving half-filled entries.
    for (const auto& item : log.at("requests").as_array()) {
        const auto& e = item.as_object();
        ReceivedRequest r;
        r.httpMethod = e.at("http_method").as_string();
        r.path = e.at("path").as_string();
        r.query = e.at("query").as_string();
        r.method = optionalString(e, "method");
        for (const auto& h : e.at("headers").as_array()) {
            // Each header is an array [name, value], which preserves order and repeated names
            // where a JSON object could not.
            r.headers.emplace_back(h.at(0).as_string(), h.at(1).as_string());
        }
        const auto body = fromBase64(std::string_view(e.at("body_base64").as_string()));
        r.body.assign(body.begin(), body.end());
        r.messageType = optionalString(e, "message_type");
        r.messageJson = optionalString(e, "message");
        r.messageError = optionalString(e, "message_error");
        result.push_back(std::move(r));
    }
    return result;
}

void PlatformStandin::reset() {
    control("POST", "/__control/reset");
}

void PlatformStandin::addUser(const StandinUser& user) {
    json::object o;
    o["name"] = user.name;
    o["password"] = user.password;
    o["role"] = user.role;
    o["lifetime_s"] = user.lifetime.count();
    // An id that is absent is left out, not sent as null or empty text.
    if (user.personId) o["person_id"] = *user.personId;
    if (user.groupId) o["group_id"] = *user.groupId;
    o["access"] = user.access;
    if (user.loginDelay.count() > 0) o["delay_ms"] = user.loginDelay.count();
    // Every state other than Ok and Blocked is sent as "denied", so a new enumerator needs a
    // branch of its own.
    o["state"] = user.state == StandinUser::State::Ok        ? "ok"
                 : user.state == StandinUser::State::Blocked ? "blocked"
                                                             : "denied";
    control("POST", "/__control/user", json::serialize(o));
}

void PlatformStandin::putFile(std::string_view id, std::string_view content) {
    json::object o;
    o["id"] = id;
    o["body_base64"] = toBase64(content);
    control("POST", "/__control/file", json::serialize(o));
}

std::optional<std::string> PlatformStandin::file(std::string_view id) const {
    // Does not go through control(), which would throw on the 404 that means "no such file" here.
    // The id enters the query without escaping, so it must be plain text such as a UUID.
    const HttpReply reply = httpRequest(port_, "GET", "/__control/file?id=" + std::string(id));
    if (reply.status == 404) return std::nullopt;
    if (reply.status != 200)
        throw std::runtime_error("stand-in: reading a file answered " + std::to_string(reply.status));
    const auto body = fromBase64(std::string_view(json::parse(reply.body).at("body_base64").as_string()));
    return std::string(body.begin(), body.end());
}

StandinTokens PlatformStandin::tokens() const {
    const json::value v = json::parse(control("GET", "/__control/auth").body);
    StandinTokens tokens;
    for (const auto& t : v.at("issued").as_array()) tokens.issued.emplace_back(t.as_string());
    for (const auto& t : v.at("revoked").as_array()) tokens.revoked.emplace_back(t.as_string());
    return tokens;
}

void PlatformStandin::setFault(std::string_view path, std::string_view method,
                               const std::optional<StandinFault>& fault) {
    json::object o;
    o["path"] = path;
    o["method"] = method;
    if (!fault) {
        // An explicit null asks for the fault to be dropped.
        o["fault"] = nullptr;
    } else {
        // Indexed by the value of StandinFault::Kind, so the order has to match the enumerators:
        // Reset is 3 and picks "reset". A new kind needs its name at the same position.
        static const char* const kinds[] = {"delay", "malformed", "unknown_category", "reset"};
        o["fault"] = kinds[static_cast<int>(fault->kind)];
        if (fault->delay.count() != 0) o["delay_ms"] = fault->delay.count();
        o["category"] = fault->category;
        if (fault->times) o["times"] = *fault->times;
        if (fault->every != 1) o["every"] = fault->every;
    }
    control("POST", "/__control/fault", json::serialize(o));
}

void PlatformStandin::setPerson(const StandinPerson& person) {
    json::object o;
    o["person_id"] = person.personId;
    if (person.certificate)
        o["certificate_base64"] =
            toBase64(std::string_view(person.certificate->data(), person.certificate->size()));
    if (person.pkiCertificateId) o["pki_certificate_id"] = *person.pkiCertificateId;
    if (person.keyPem) o["key_pem"] = *person.keyPem;
    if (person.certPem) o["cert_pem"] = *person.certPem;
    control("POST", "/__control/person", json::serialize(o));
}

void PlatformStandin::setCertificateValid(const std::vector<char>& der, bool valid) {
    json::object o;
    // The whole certificate is sent to identify it, not a serial number or a hash.
    o["certificate_base64"] = toBase64(std::string_view(der.data(), der.size()));
    o["valid"] = valid;
    control("POST", "/__control/certificate", json::serialize(o));
}

void PlatformStandin::setWorkflowVersions(const std::vector<std::pair<std::string, std::string>>& versions) {
    // An array, since the order of the pairs matters; an empty list is sent as an empty array.
    json::array list;
    for (const auto& [type, version] : versions)
        list.push_back(json::object{{"workflow_type", type}, {"workflow_version", version}});
    control("POST", "/__control/versions",
            json::serialize(json::object{{"workflow_versions", std::move(list)}}));
}

}  // namespace nuvex::orvo::testing

namespace nuvex::orvo::testing {

void PlatformStandin::configureWorkflowStore(std::string_view json) {
    control("POST", "/__control/workflows", json);
}

std::string PlatformStandin::workflowStore() const {
    return control("GET", "/__control/workflows").body;
}

}  // namespace nuvex::orvo::testing
