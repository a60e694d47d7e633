/*
 * Holds what running workflows share: FTP settings, the crypto provider, three private keys, named
 * parameters and a cache of compiled XSLT transformers. The provider, the keys and the cache are
 * guarded by lock_, taken shared to read and exclusive to write. FTP settings and internal
 * parameters are used without that lock, so setting them must not overlap with their use on
 * another thread. Getters for the provider and keys throw when nothing was set, while the other
 * two kinds fall back to an empty or default value.
 */
#include "workflow/environment.h"

#include "abstract_workflow/fnv1a.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "utils/constants/workflow_environment.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/file.h"
#include "utils/uuid.h"
#include "workflow/file_actions.h"
#include "workflow/ftp_client.h"
#include "workflow/http_server.h"
#include "xml_document/xslt_transformer.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <mutex>

namespace nuvex::orvo::workflow {

std::size_t Environment::NameHash::operator()(const std::string& name) const noexcept {
    return abstract_workflow::Fnv1aHash()(name);
}

Environment::Environment() = default;

Environment::~Environment() = default;

void Environment::setFtpSettings(const ftp::client::FtpSettings& settings) {
    // A fresh immutable object replaces the old one instead of being edited in place.
    ftpSettings_ = std::make_shared<const ftp::client::FtpSettings>(settings);
}

ftp::client::FtpSettings Environment::ftpSettings() const {
    return ftpSettings_ ? *ftpSettings_ : ftp::client::FtpSettings();
}

void Environment::setCryptoProvider(crypto::ProviderPtr provider) {
    std::unique_lock lock(lock_);
    cryptoProvider_ = std::move(provider);
}

void Environment::setSmevPrivateKey(crypto::PrivateKeyPtr key) {
    std::unique_lock lock(lock_);
    smevPrivateKey_ = std::move(key);
}

void Environment::setCurrentPersonPrivateKey(crypto::PrivateKeyPtr key) {
    std::unique_lock lock(lock_);
    currentPersonPrivateKey_ = std::move(key);
}

void Environment::setXsdUnitPersonPrivateKey(crypto::PrivateKeyPtr key) {
    std::unique_lock lock(lock_);
    xsdUnitPersonPrivateKey_ = std::move(key);
}

void Environment::setInternalParam(const std::string& name, std::any value) {
    // Setting a name again replaces its earlier value.
    internalParams_[name] = std::move(value);
}

crypto::ProviderPtr Environment::cryptoProvider() const {
    std::shared_lock lock(lock_);
    if (!cryptoProvider_) ORVO_THROW(Exception(Error::NoCryptoProvider));
    return cryptoProvider_;
}

crypto::PrivateKeyPtr Environment::smevPrivateKey() const {
    std::shared_lock lock(lock_);
    if (!smevPrivateKey_) ORVO_THROW(Exception(Error::NoSmevPrivateKey));
    // The clone is made while the shared lock is held, so a setter cannot swap the key halfway;
    // the caller then works on its own object.
    return smevPrivateKey_->clone();
}

crypto::PrivateKeyPtr Environment::currentPersonPrivateKey() const {
    std::shared_lock lock(lock_);
    if (!currentPersonPrivateKey_) ORVO_THROW(Exception(Error::NoPersonPrivateKey));
    return currentPersonPrivateKey_->clone();
}

crypto::PrivateKeyPtr Environment::xsdUnitPersonPrivateKey() const {
    std::shared_lock lock(lock_);
    if (!xsdUnitPersonPrivateKey_) ORVO_THROW(Exception(Error::NoPersonPrivateKey));
    return xsdUnitPersonPrivateKey_->clone();
}

// The has...() answers hold only for the moment of the call: a setter may run before the matching
// getter, which does its own check.
bool Environment::hasSmevPrivateKey() const {
    std::shared_lock lock(lock_);
    return smevPrivateKey_ != nullptr;
}

bool Environment::hasCurrentPersonPrivateKey() const {
    std::shared_lock lock(lock_);
    return currentPersonPrivateKey_ != nullptr;
}

bool Environment::hasXsdUnitPersonPrivateKey() const {
    std::shared_lock lock(lock_);
    return xsdUnitPersonPrivateKey_ != nullptr;
}

// The returned reference stays valid after the lock is gone because the cache owns the transformer
// and no method here removes entries. For the same reason a stylesheet changed on disk is not read
// again. The cache key is the path as passed, before it is made absolute.
xml::XsltTransformer& Environment::xsltTransformer(const std::filesystem::path& path) {
    {
        // This scope must end before the exclusive lock below is taken: a thread that still held
        // the shared lock would block on itself.
        std::shared_lock lock(lock_);
        if (auto it = xsltCache_.find(path); it != xsltCache_.end()) return *it->second;
    }
    // Compiled outside the lock: two threads may compile one file at once,
    // and the first insertion wins.
    // The stylesheet's own folder bounds what document(), xsl:include and
    // xsl:import may read; nothing is fetched from the network.
    // Read, with what it includes, as the run-time's machine user.
    auto transformer = std::make_shared<xml::XsltTransformer>(files::readFile(*userFiles_, path),
                                                              std::filesystem::absolute(path).parent_path(),
                                                              xsltLimits_, files::readerFor(userFiles_));
    const std::string ns(kOrvoXmlNamespaceUri);
    // One generator serves every call from this transformer, and the lambda's shared_ptr keeps it
    // alive as long as the installed function.
    auto generator = std::make_shared<TimeBasedUuidGenerator>();
    transformer->installFunction([generator] { return boost::uuids::to_string((*generator)()); }, ns,
                                 "generate-time-based-uuid");
    transformer->installFunction([] { return boost::uuids::to_string(boost::uuids::random_generator()()); },
                                 ns, "generate-random-uuid");
    std::unique_lock lock(lock_);
    // emplace returns the entry in the map whether or not it inserted, so a thread that lost the
    // race gets the winner's transformer.
    return *xsltCache_.emplace(path, std::move(transformer)).first->second;
}

std::any Environment::internalParam(const std::string& name) const {
    auto it = internalParams_.find(name);
    // An unknown name gives an empty std::any, which callers can test with has_value().
    return it == internalParams_.end() ? std::any() : it->second;
}

}  // namespace nuvex::orvo::workflow
