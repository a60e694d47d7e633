// Environment: the run-time's holder of the services and keys that actions
// need but the engine does not own: the log of workflow log lines, the
// session's HTTP request factory and the workflow HTTP server, the crypto
// provider and the private keys chosen for signing, the journal client, the
// core's file storage, the configuration folder, compiled XSLT stylesheets, a
// table of internal parameters, the bounds of reading ZIP archives, the pool
// for blocking work and the settings of the signer certificate checks.
//
// One environment belongs to each run-time. The core installs the services
// after building the run-time and before starting it, without a lock; the
// person's key is replaced later too, under the exclusive lock. Keys are
// handed out as independent copies, so that an action can sign with its copy
// while the key is replaced. The key getters, the provider and the stylesheet
// cache may be used from any thread.
#pragma once

#include "crypto/fwd.h"
#include "localuser/trusted_path.h"
#include "localuser/user_file.h"
#include "xml_document/xslt_transformer.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace nuvex::orvo {
class ThreadPool;
}
namespace nuvex::orvo::crypto {
struct CertChainSettings;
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

// Bounds of what workflow HTTP actions hold in memory for peers they do not
// control (settings of the core; these defaults otherwise).
struct HttpLimits {
    // Bytes of one response body a workflow request accepts.
    std::size_t maxResponseBody = 128u * 1024 * 1024;
    // Received requests a workflow listener keeps while no workflow takes
    // them; further ones are answered 503 at once.
    std::size_t maxPendingRequests = 64;
    // Bytes the response bodies of all the run-time's transfers hold at once
    // (two of the largest), counted from their first byte for as long as
    // anything holds the answer (its record, a variable, a list): past it the
    // transfer that would take more ends with a "curl" 63 error that says so.
    std::size_t maxTransferBytes = 256u * 1024 * 1024;
};

class ILogger;
class IHttpServer;
class IFileContentStorage;

// How much reading a ZIP archive may inflate in all, and how many entries it
// may have: a small hostile archive ends with a "zip" error instead of taking
// the memory.
struct ArchiveBounds {
    std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;
    std::uint64_t maxEntries = 100000;
};

class Environment {
public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void setLogger(std::shared_ptr<ILogger> logger) { logger_ = std::move(logger); }
    void setHttpServer(std::shared_ptr<IHttpServer> server) { httpServer_ = std::move(server); }
    void setConfigDirectory(std::filesystem::path folder) { configDirectory_ = std::move(folder); }
    // The machine user whose rights every file a workflow reads, writes or
    // moves is reached with, and the folders never reached; this process's
    // own account until the core installs the person's. Set before
    // workflows run.
    void setUserFiles(std::shared_ptr<const platform::localuser::UserFiles> files) {
        userFiles_ = std::move(files);
    }
    // Who may change the definitions this run-time loads; none: any file
    // is loaded (a run-time of the tests). Set before they are loaded.
    void setDefinitionWriters(std::optional<platform::localuser::TrustedWriters> writers) {
        definitionWriters_ = std::move(writers);
    }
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
    // Set before workflows run; read without a lock afterwards.
    void setArchiveBounds(const ArchiveBounds& bounds) { archiveBounds_ = bounds; }
    void setHttpLimits(const HttpLimits& limits) { httpLimits_ = limits; }
    // The bounds of every transformation of the stylesheets compiled from
    // then on (memory, output, time, nesting).
    void setXsltLimits(const xml::XsltLimits& limits) { xsltLimits_ = limits; }
    // Where signing, certificate checks and journal writes run while the
    // workflow's coroutine waits; without one they run on the strand.
    void setBlockingExecutor(std::shared_ptr<ThreadPool> pool) { blockingExecutor_ = std::move(pool); }
    // Whether signer certificates must chain to a trusted root (on unless
    // turned off), and how chains are built (the local stores when unset).
    void setCertificateChainCheck(bool on) { certificateChainCheck_ = on; }
    void setCertificateChainSettings(std::shared_ptr<const crypto::CertChainSettings> settings) {
        certificateChainSettings_ = std::move(settings);
    }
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
    const std::shared_ptr<const platform::localuser::UserFiles>& userFiles() const { return userFiles_; }
    const std::optional<platform::localuser::TrustedWriters>& definitionWriters() const {
        return definitionWriters_;
    }
    const ArchiveBounds& archiveBounds() const { return archiveBounds_; }
    const std::shared_ptr<ILogger>& logger() const { return logger_; }
    const std::shared_ptr<IHttpServer>& httpServer() const { return httpServer_; }
    const std::shared_ptr<IFileContentStorage>& fileStorage() const { return fileStorage_; }
    const std::shared_ptr<http::client::IRequestFactory>& requestFactory() const { return requestFactory_; }
    const std::shared_ptr<journal::JournalClient>& journalClient() const { return journalClient_; }
    const HttpLimits& httpLimits() const { return httpLimits_; }
    // The bytes the run-time's transfers and the answers they brought hold
    // now (see HttpLimits::maxTransferBytes), shared with each transfer and
    // each answer's buffer.
    const std::shared_ptr<std::atomic<std::size_t>>& transferBytes() const { return transferBytes_; }
    ThreadPool* blockingExecutor() const { return blockingExecutor_.get(); }
    bool certificateChainCheck() const { return certificateChainCheck_; }
    const std::shared_ptr<const crypto::CertChainSettings>& certificateChainSettings() const {
        return certificateChainSettings_;
    }
    // The defaults until settings are installed.
    ftp::client::FtpSettings ftpSettings() const;

private:
    struct NameHash {
        std::size_t operator()(const std::string& name) const noexcept;
    };

    mutable std::shared_mutex lock_;
    std::filesystem::path configDirectory_;
    std::shared_ptr<const platform::localuser::UserFiles> userFiles_ =
        platform::localuser::UserFiles::ofThisProcess();
    std::optional<platform::localuser::TrustedWriters> definitionWriters_;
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
    std::shared_ptr<ThreadPool> blockingExecutor_;
    bool certificateChainCheck_ = true;
    std::shared_ptr<const crypto::CertChainSettings> certificateChainSettings_;
    std::shared_ptr<const ftp::client::FtpSettings> ftpSettings_;
    std::unordered_map<std::string, std::any, NameHash> internalParams_;
    ArchiveBounds archiveBounds_;
    HttpLimits httpLimits_;
    const std::shared_ptr<std::atomic<std::size_t>> transferBytes_ =
        std::make_shared<std::atomic<std::size_t>>(0);
    xml::XsltLimits xsltLimits_;
};

}  // namespace nuvex::orvo::workflow
