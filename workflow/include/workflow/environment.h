// Environment: the run-time's holder of the services and keys that actions
// need but the engine does not own: the log of workflow log lines, the
// session's HTTP request factory and the workflow HTTP server, the crypto
// provider and the private keys chosen for signing, the journal client, the
// core's file storage, the configuration folder, compiled XSLT stylesheets and
// a table of internal parameters.
//
// One environment belongs to each run-time. The core installs the services
// after building the run-time and before starting it, without a lock; the
// person's key is replaced later too, under the exclusive lock. Keys are
// handed out as independent copies, so that an action can sign with its copy
// while the key is replaced. The key getters, the provider and the stylesheet
// cache may be used from any thread.
#pragma once

#include "crypto/fwd.h"

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace nuvex::orvo::xml {
class XsltTransformer;
}
namespace nuvex::orvo::http::client {
class IRequestFactory;
}
namespace nuvex::orvo::journal {
class JournalClient;
}
namespace nuvex::orvo::ftp::client {
struct FtpSettings;
}

namespace nuvex::orvo::workflow {

class ILogger;
class IHttpServer;
class IFileContentStorage;

class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void setLogger(std::shared_ptr<ILogger> logger) { logger_ = std::move(logger); }
    void setHttpServer(std::shared_ptr<IHttpServer> server) { httpServer_ = std::move(server); }
    void setConfigDirectory(std::filesystem::path folder) { configDirectory_ = std::move(folder); }
    void setFileStorage(std::shared_ptr<IFileContentStorage> storage) { fileStorage_ = std::move(storage); }
    void setRequestFactory(std::shared_ptr<http::client::IRequestFactory> factory) {
        requestFactory_ = std::move(factory);
    }
    void setJournalClient(std::shared_ptr<journal::JournalClient> client) {
        journalClient_ = std::move(client);
    }
    void setCryptoProvider(crypto::ProviderPtr provider);
    // Under the exclusive lock; null clears the slot.
    void setSmevPrivateKey(crypto::PrivateKeyPtr key);
    void setCurrentPersonPrivateKey(crypto::PrivateKeyPtr key);
    void setXsdUnitPersonPrivateKey(crypto::PrivateKeyPtr key);
    // Installed before workflows run, like the services.
    void setFtpSettings(const ftp::client::FtpSettings& settings);
    // Filled before workflows run; read without a lock afterwards.
    void setInternalParam(const std::string& name, std::any value);

    // None installed: workflow error 3 "no crypto provider".
    crypto::ProviderPtr cryptoProvider() const;
    // Copies of the keys; an empty slot: workflow error 1 (SMEV) or 2.
    crypto::PrivateKeyPtr smevPrivateKey() const;
    crypto::PrivateKeyPtr currentPersonPrivateKey() const;
    crypto::PrivateKeyPtr xsdUnitPersonPrivateKey() const;
    bool hasSmevPrivateKey() const;
    bool hasCurrentPersonPrivateKey() const;
    bool hasXsdUnitPersonPrivateKey() const;

    // The compiled stylesheet of `path`, compiled on first use with the
    // service's two UUID extension functions; valid as long as the
    // environment. A file that cannot be read or compiled throws and is
    // tried again on the next call.
    xml::XsltTransformer& xsltTransformer(const std::filesystem::path& path);

    // The stored value, or an empty value for an unknown name.
    std::any internalParam(const std::string& name) const;

    const std::filesystem::path& configDirectory() const { return configDirectory_; }
    const std::shared_ptr<ILogger>& logger() const { return logger_; }
    const std::shared_ptr<IHttpServer>& httpServer() const { return httpServer_; }
    const std::shared_ptr<IFileContentStorage>& fileStorage() const { return fileStorage_; }
    const std::shared_ptr<http::client::IRequestFactory>& requestFactory() const { return requestFactory_; }
    const std::shared_ptr<journal::JournalClient>& journalClient() const { return journalClient_; }
    // The defaults until settings are installed.
    ftp::client::FtpSettings ftpSettings() const;

private:
    struct NameHash {
        std::size_t operator()(const std::string& name) const noexcept;
    };

    mutable std::shared_mutex lock_;
    std::filesystem::path configDirectory_;
    std::shared_ptr<ILogger> logger_;
    std::map<std::filesystem::path, std::shared_ptr<xml::XsltTransformer>> xsltCache_;
    std::shared_ptr<IFileContentStorage> fileStorage_;
    std::shared_ptr<http::client::IRequestFactory> requestFactory_;
    std::shared_ptr<IHttpServer> httpServer_;
    crypto::ProviderPtr cryptoProvider_;
    crypto::PrivateKeyPtr smevPrivateKey_;
    crypto::PrivateKeyPtr currentPersonPrivateKey_;
    crypto::PrivateKeyPtr xsdUnitPersonPrivateKey_;
    std::shared_ptr<journal::JournalClient> journalClient_;
    std::shared_ptr<const ftp::client::FtpSettings> ftpSettings_;
    std::unordered_map<std::string, std::any, NameHash> internalParams_;
};

}  // namespace nuvex::orvo::workflow
