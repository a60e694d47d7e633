/*
 * Starts real server programs as child processes and returns from each peer's constructor only
 * when the server can be used. The Python peers report their port as the first line on a stdout
 * pipe, while nginx and tinyproxy are given a port from freePort() in a generated configuration
 * and are then probed with waitForPort(), for up to five attempts. A missing program raises
 * PeerUnavailable before the server is spawned; other failures raise a plain runtime_error.
 * Process owns the child and its pipe ends, so dropping it stops the server.
 */
#include "peers.h"

#include "testing/peer.h"
#include "testing/tree_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace nuvex::orvo::transfer_testing {
namespace {

namespace fs = std::filesystem;

fs::path peerScript(const char* name) {
    return orvo::testing::sourcePath("transferloop/tests/peers") / name;
}

// PeerUnavailable derives from runtime_error, so a caller that tells the two apart must catch it
// first.
void requireProgram(const fs::path& program) {
    if (!fs::exists(program)) throw PeerUnavailable(program.string() + " is not installed");
}

// For commands that finish by themselves, unlike the servers held in a Process. Merging stderr
// puts the program's own diagnostics into the exception text.
void run(const std::vector<std::string>& argv) {
    const auto result = orvo::testing::runPeer(argv, {.mergeStderr = true});
    if (result.exitCode != 0) throw std::runtime_error("failed: " + argv.at(0) + "\n" + result.out);
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// argv must not be empty and argv[0] must be a full path, because posix_spawn does not search
// PATH. The pointer array borrows the strings of argv, which outlive the call, and needs the
// closing null.
Process::Process(const std::vector<std::string>& argv, bool pipeStdio) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (pipeStdio) {
        // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies on 0 and 1 lose
        // the flag and survive. If the child inherited the write end of its own stdin, it would
        // never see end-of-file there.
        if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    } else {
        // Without pipes the child reads end-of-file at once and its stdout is discarded; stderr
        // stays inherited in both modes.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Holding on to the stdout write end would keep readLine()
    // from seeing end-of-file when the child dies.
    if (pipeStdio) {
        ::close(inPipe[0]);
        ::close(outPipe[1]);
        in_ = inPipe[1];
        out_ = outPipe[0];
    }
    // posix_spawn returns the error number instead of setting errno, so the message is built from
    // rc.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
    }
}

// Closing stdin comes first, so a child that watches for end-of-file can already leave. The pid
// check matters because kill() with 0 or -1 addresses whole groups of processes.
Process::~Process() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Grants 100 polls of 20 ms, about two seconds, for an orderly exit before SIGKILL; the last
    // waitpid blocks, so no zombie remains.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

bool Process::running() {
    return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
}

// Reads one byte at a time so that nothing after the newline is consumed and a later call
// continues there. The limit covers the whole line, not each byte. Needs a Process made with
// pipeStdio.
std::string Process::readLine(int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Recomputed on each round, so a child that trickles out bytes cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("peer did not answer");
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c;
        const ssize_t n = ::read(out_, &c, 1);
        if (n <= 0) throw std::runtime_error("peer ended before it was ready");
        if (c == '\n') return line;
        line += c;
    }
}

// The port field stays zero, which makes the kernel pick an unused port at bind; getsockname then
// reads back the choice in network byte order.
std::uint16_t freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

void waitForPort(std::uint16_t port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try takes a new socket, since one whose connect failed cannot portably be used
        // again.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        if (ok) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
}

// Blocks until the script prints its port, so the constructor needs no connection probe. Text that
// does not start with a number makes stoi throw.
PythonHttpPeer::PythonHttpPeer(const std::string& bindAddress) : address_(bindAddress) {
    requireProgram("/usr/bin/python3");
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", peerScript("http_peer.py").string(), bindAddress}, true);
    port_ = static_cast<std::uint16_t>(std::stoi(process_->readLine()));
}

std::string PythonHttpPeer::url(const std::string& pathQuery) const {
    return "http://" + address_ + ":" + std::to_string(port_) + pathQuery;
}

// The steps depend on each other: the CA and the server's request must exist before the CA can
// sign. The folder must already exist and must outlast every use of the three public paths.
TestPki::TestPki(const fs::path& folder, const std::string& host) {
    requireProgram("/usr/bin/openssl");
    caCert = folder / "ca.crt";
    serverCert = folder / "server.crt";
    serverKey = folder / "server.key";
    const auto caKey = folder / "ca.key";
    const auto request = folder / "server.csr";
    const auto extensions = folder / "server.ext";
    writeFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:" + host + "\nbasicConstraints=CA:FALSE\n");
    run({"/usr/bin/openssl",
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:prime256v1",
         "-nodes",
         "-keyout",
         caKey.string(),
         "-out",
         caCert.string(),
         "-days",
         "2",
         "-subj",
         "/CN=Orvo Transfer Test CA",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
    // Leaves the server key unencrypted (-nodes), so nginx can load it without a passphrase
    // prompt.
    run({"/usr/bin/openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", serverKey.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
    // A new CA has no serial file yet, so -CAcreateserial makes one.
    run({"/usr/bin/openssl", "x509", "-req", "-in", request.string(), "-CA", caCert.string(), "-CAkey",
         caKey.string(), "-CAcreateserial", "-out", serverCert.string(), "-days", "2", "-extfile",
         extensions.string()});
}

// The certificates are made once, as they do not depend on the port; the ports, configuration and
// process are renewed on each attempt.
NginxPeer::NginxPeer() {
    requireProgram("/usr/sbin/nginx");
    pki_ = std::make_unique<TestPki>(dir_.path(), "orvo-test.invalid");
    const auto root = dir_.path();
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        tlsPort_ = freePort();
        // The first port is already released when the second is chosen, so both calls may return
        // the same one. That uses up an attempt.
        if (port_ == tlsPort_) continue;
        std::ostringstream conf;
        // Running in the foreground without a master makes the spawned pid the server itself, so
        // Process can signal and reap it. The pid file, logs and temp paths point into the test's
        // folder, so nginx needs no write access to system directories. One server block has both
        // listeners, so each location answers over plain HTTP and TLS alike.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << (root / "nginx.pid").string() << ";\n"
             << "error_log " << (root / "error.log").string() << " error;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n  access_log off;\n  keepalive_requests 1000000;\n"
             << "  client_body_temp_path " << (root / "body").string() << ";\n"
             << "  proxy_temp_path " << (root / "proxy").string() << ";\n"
             << "  fastcgi_temp_path " << (root / "fastcgi").string() << ";\n"
             << "  uwsgi_temp_path " << (root / "uwsgi").string() << ";\n"
             << "  scgi_temp_path " << (root / "scgi").string() << ";\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port_ << ";\n"
             << "    listen 127.0.0.1:" << tlsPort_ << " ssl;\n"
             << "    ssl_certificate " << pki_->serverCert.string() << ";\n"
             << "    ssl_certificate_key " << pki_->serverKey.string() << ";\n"
             << "    location = /ok { return 200 \"ok\"; }\n"
             << "    location = /bench { return 200; }\n"
             << "    location = /status/404 { return 404 \"not here\"; }\n"
             << "    location = /status/500 { return 500 \"broken\"; }\n"
             << "    location = /redirect-to-plain { return 302 http://127.0.0.1:" << port_ << "/ok; }\n"
             << "    location = /redirect-to-tls { return 302 https://127.0.0.1:" << tlsPort_ << "/ok; }\n"
             << "  }\n}\n";
        writeFile(root / "nginx.conf", conf.str());
        process_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/sbin/nginx", "-p", root.string(), "-c",
                                     (root / "nginx.conf").string(), "-e", (root / "error.log").string()},
            false);
        // A port that never opens ends this child before the next attempt picks new ports.
        try {
            waitForPort(port_, 5000);
            waitForPort(tlsPort_, 5000);
            return;
        } catch (const std::exception&) {
            process_.reset();
        }
    }
    throw std::runtime_error("nginx did not start");
}

// nginx must be gone before dir_ is destroyed, since its files live there.
NginxPeer::~NginxPeer() {
    process_.reset();
}

std::string NginxPeer::url(const std::string& pathQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathQuery;
}

std::string NginxPeer::tlsUrl(const std::string& pathQuery) const {
    return "https://127.0.0.1:" + std::to_string(tlsPort_) + pathQuery;
}

// The user and password go into the configuration as bare words, so they must not contain spaces.
// The -d option keeps tinyproxy in the foreground, where Process can stop it.
ProxyPeer::ProxyPeer(const std::string& user, const std::string& password) {
    requireProgram("/usr/bin/tinyproxy");
    const auto root = dir_.path();
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = freePort();
        std::ostringstream conf;
        conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
             << "Allow 127.0.0.1\nBasicAuth " << user << " " << password << "\n"
             << "LogLevel Critical\nLogFile \"" << (root / "tinyproxy.log").string() << "\"\n"
             << "PidFile \"" << (root / "tinyproxy.pid").string() << "\"\n";
        writeFile(root / "tinyproxy.conf", conf.str());
        process_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", (root / "tinyproxy.conf").string()},
            false);
        try {
            waitForPort(port_, 5000);
            return;
        } catch (const std::exception&) {
            process_.reset();
        }
    }
    throw std::runtime_error("tinyproxy did not start");
}

FtpPeer::FtpPeer(const fs::path& root, const std::string& user, const std::string& password) {
    requireProgram("/usr/bin/python3");
    // Probed separately, because otherwise a missing module would surface as a child that ended
    // early, a plain runtime_error instead of PeerUnavailable.
    if (orvo::testing::runPeer({"/usr/bin/python3", "-c", "import pyftpdlib"}).exitCode != 0) {
        throw PeerUnavailable("python3-pyftpdlib is not installed");
    }
    process_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", peerScript("ftp_peer.py").string(), root.string(), user,
                                 password},
        true);
    port_ = static_cast<std::uint16_t>(std::stoi(process_->readLine()));
}

// Gathers names from the machine's host name and /etc/hosts, then lets the resolver decide. The
// set drops duplicates and sorts, so the first fitting name in byte order wins.
LoopbackName loopbackHostName() {
    std::set<std::string> candidates;
    // The zeroed last byte is never offered to gethostname, so a truncated name still ends in a
    // null.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) candidates.insert(name);
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string address, host;
        if (!(fields >> address) || address.rfind("127.", 0) != 0) continue;
        while (fields >> host) candidates.insert(host);
    }
    for (const auto& candidate : candidates) {
        if (candidate == "localhost" || candidate.find("localhost") != std::string::npos) continue;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        if (::getaddrinfo(candidate.c_str(), nullptr, &hints, &result) != 0) continue;
        std::set<std::string> addresses;
        bool loopback = result != nullptr;
        for (auto* ai = result; ai; ai = ai->ai_next) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
            if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) loopback = false;
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            addresses.insert(text);
        }
        ::freeaddrinfo(result);
        // The set counts a repeated address once, so only names with several distinct addresses
        // fail here.
        if (loopback && addresses.size() == 1) return {candidate, *addresses.begin()};
    }
    return {};
}

}  // namespace nuvex::orvo::transfer_testing
