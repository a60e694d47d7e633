// Real HTTP peers for the transfer tests, each started by the test on a free
// loopback port with its own configuration in a temporary folder, and stopped
// by its destructor: nginx (plain and TLS with a test CA made on the spot),
// tinyproxy with Basic authentication, Python's http.server with canned and
// slow replies, and pyftpdlib.
//
// A peer that cannot start (its program is missing) throws PeerUnavailable,
// which the tests turn into a skip with the reason.
#pragma once

#include "testing/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuvex::orvo::transfer_testing {

class PeerUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A child process, stopped (SIGTERM, then SIGKILL) and reaped on destruction.
class Process {
public:
    // With `pipeStdio`, the child's stdin and stdout are pipes to us: the
    // child sees end-of-file on stdin when we go.
    Process(const std::vector<std::string>& argv, bool pipeStdio);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    // One line of the child's stdout (without its line end); throws when the
    // child ends first or nothing comes within the limit.
    std::string readLine(int timeoutMs = 20000);
    bool running();

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

// A free TCP port on 127.0.0.1 (bound and released; a peer that then cannot
// bind it fails to start and is retried by the callers).
std::uint16_t freePort();
// Waits until 127.0.0.1:`port` accepts connections.
void waitForPort(std::uint16_t port, int timeoutMs = 20000);

// /usr/bin/python3 with transferloop/tests/peers/http_peer.py.
class PythonHttpPeer {
public:
    explicit PythonHttpPeer(const std::string& bindAddress = "127.0.0.1");
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& pathQuery = "") const;

private:
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
    std::string address_;
};

// The test CA and a server certificate for 127.0.0.1 and `host` (nginx uses
// "orvo-test.invalid", so that "localhost" is a name the certificate lacks).
struct TestPki {
    explicit TestPki(const std::filesystem::path& folder, const std::string& host = "localhost");
    std::filesystem::path caCert;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
};

// nginx with a plain and a TLS listener:
//   /ok            200 "ok"           /status/N  status N
//   /redirect-to-plain  302 to the plain listener's /ok (from the TLS one)
//   /bench         200 (for the benchmark)
class NginxPeer {
public:
    NginxPeer();
    ~NginxPeer();
    std::uint16_t port() const { return port_; }
    std::uint16_t tlsPort() const { return tlsPort_; }
    std::string url(const std::string& pathQuery = "") const;
    std::string tlsUrl(const std::string& pathQuery = "") const;
    const TestPki& pki() const { return *pki_; }

private:
    testing::TempDir dir_;
    std::unique_ptr<TestPki> pki_;
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
};

// tinyproxy with Basic authentication.
class ProxyPeer {
public:
    ProxyPeer(const std::string& user, const std::string& password);
    std::uint16_t port() const { return port_; }

private:
    testing::TempDir dir_;
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

// pyftpdlib with one user whose home is `root`.
class FtpPeer {
public:
    FtpPeer(const std::filesystem::path& root, const std::string& user, const std::string& password);
    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

// A host name other than "localhost" that the system resolver maps to one
// IPv4 loopback address (the machine's own name from /etc/hosts, usually),
// with that address; both empty when there is none.
struct LoopbackName {
    std::string host;
    std::string address;
};
LoopbackName loopbackHostName();

}  // namespace nuvex::orvo::transfer_testing
