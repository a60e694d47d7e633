// TLS settings of a transfer, as a request would read them.
//
// Declared for the users that will bring their own TLS configuration; no
// request reads one yet, so HTTPS transfers keep libcurl's defaults (peer
// and host name verified against the system's CA list). Implementations
// belong to their users and are read from the thread that configures a
// request.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nuvex::orvo::http::client {

class ITlsSettings {
public:
    ITlsSettings() = default;
    ITlsSettings(const ITlsSettings&) = default;
    ITlsSettings& operator=(const ITlsSettings&) = default;
    virtual ~ITlsSettings() = default;

    // Whether the server's certificate chain and its name are checked.
    virtual bool verifyPeer() const = 0;
    virtual bool verifyHost() const = 0;
    // Trusted certificates: a bundle file and a hashed folder; absent: the
    // system's.
    virtual const std::optional<std::filesystem::path>& caInfo() const = 0;
    virtual const std::optional<std::filesystem::path>& caPath() const = 0;
    // Revocation list the server's certificate is checked against.
    virtual const std::optional<std::filesystem::path>& crlFile() const = 0;
    // Client certificate and its key, each with its type ("PEM", "DER" or
    // "ENG" for one that the engine holds).
    virtual const std::optional<std::string>& certificate() const = 0;
    virtual const std::string& certificateType() const = 0;
    virtual const std::optional<std::string>& privateKey() const = 0;
    virtual const std::string& privateKeyType() const = 0;
    // OpenSSL engine for the client key (the GOST engine), absent for none.
    virtual const std::optional<std::string>& engine() const = 0;
};

}  // namespace nuvex::orvo::http::client
