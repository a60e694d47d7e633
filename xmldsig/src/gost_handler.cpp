#include "gost_handler.h"

#include "crypto/certificate.h"
#include "crypto/hash.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/oids.h"
#include "utils/base64.h"
#include "xmldsig/gost_algorithms.h"
#include "xmldsig/xml_key.h"

#include <xsec/framework/XSECAlgorithmMapper.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/transformers/TXFMChain.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/utils/XSECSafeBuffer.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace nuvex::orvo::xmldsig {
namespace {

// Keeps threads that sign or check for the first time at once from
// registering twice.
std::mutex registrationMutex;

}  // namespace

const AlgorithmTable& GostAlgorithmUris() {
    static const AlgorithmTable table{
        {softcsp::oids::kGostR3410_2001, {kGost34102001Uri, kGost3411Uri}},
        {softcsp::oids::kGostR3410_2012_256, {kGost34102012_256Uri, kGost34112012_256Uri}},
        {softcsp::oids::kGostR3410_2012_512, {kGost34102012_512Uri, kGost34112012_512Uri}},
    };
    return table;
}

const std::map<std::u16string, std::string>& GostDigestOids() {
    static const std::map<std::u16string, std::string> table{
        {kGost3411Uri, softcsp::oids::kGostR3411_94},
        {kGost3411UrnUri, softcsp::oids::kGostR3411_94},
        {kGost34112012_256Uri, softcsp::oids::kGostR3411_2012_256},
        {kGost34112012_512Uri, softcsp::oids::kGostR3411_2012_512},
    };
    return table;
}

const XSECAlgorithmHandler* registeredHandler(const XMLCh* uri) {
    try {
        return XSECPlatformUtils::g_algorithmMapper->mapURIToHandler(uri);
    } catch (const XSECException&) {
        return nullptr;  // the mapper's way of saying it knows no handler
    }
}

void readAllBytes(TXFMBase& transformer, const std::function<void(const char*, std::size_t)>& consumer) {
    XMLByte buffer[4096];
    for (;;) {
        unsigned int n = transformer.readBytes(buffer, sizeof buffer);
        if (n == 0) break;
        consumer(reinterpret_cast<const char*>(buffer), n);
    }
}

namespace {

// The first chunk of an input is hashed on the reading thread: for an input
// that ends within it, a thread of its own would cost about as much as it
// saves.
constexpr std::size_t kHashChunk = 64 * 1024;
constexpr std::size_t kQueuedChunks = 8;

// Fills `chunk` with up to kHashChunk bytes of `input`; fewer only at its end.
void fill(TXFMBase& input, std::vector<char>& chunk) {
    chunk.resize(kHashChunk);
    std::size_t size = 0;
    while (size < kHashChunk) {
        const unsigned int n = input.readBytes(reinterpret_cast<XMLByte*>(chunk.data() + size),
                                               static_cast<unsigned int>(kHashChunk - size));
        if (n == 0) break;
        size += n;
    }
    chunk.resize(size);
}

// Hashes the chunks handed to it, in order, on a thread of its own. The
// builder is the thread's from the first chunk until finish() returns.
class HashThread {
public:
    explicit HashThread(crypto::CapiHashBuilder& builder) : builder_(builder), thread_([this] { run(); }) {}

    // A failed read leaves the rest of the input unhashed.
    ~HashThread() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            abandoned_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    HashThread(const HashThread&) = delete;
    HashThread& operator=(const HashThread&) = delete;

    // Queues `chunk` and hands back a buffer to fill next. Waits while the
    // queue is full; the hash's own failure is thrown here.
    std::vector<char> push(std::vector<char> chunk) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return queue_.size() < kQueuedChunks || error_; });
        if (error_) std::rethrow_exception(error_);
        queue_.push_back(std::move(chunk));
        std::vector<char> next;
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
        return next;
    }

    // Waits until every queued chunk is hashed; throws the hash's failure.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (error_) std::rethrow_exception(error_);
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
            if (abandoned_ || queue_.empty()) return;
            std::vector<char> chunk = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            changed_.notify_all();
            try {
                builder_.update(chunk.data(), chunk.size());
            } catch (...) {
                lock.lock();
                error_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            lock.lock();
            spare_.push_back(std::move(chunk));
        }
    }

    crypto::CapiHashBuilder& builder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> queue_;
    std::vector<std::vector<char>> spare_;
    bool closed_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: it starts with everything above in place
};

}  // namespace

void hashAllBytes(TXFMBase& input, crypto::CapiHashBuilder& builder,
                  const std::function<void()>& whileHashing) {
    std::vector<char> chunk;
    fill(input, chunk);
    if (!chunk.empty()) builder.update(chunk.data(), chunk.size());
    if (chunk.size() < kHashChunk) {
        if (whileHashing) whileHashing();
        return;
    }
    // A large input: the chain goes on producing on this thread while the
    // hash takes in what it has produced. Without a thread to be had (the
    // process at its limit), all of it is hashed here.
    std::optional<HashThread> hash;
    try {
        hash.emplace(builder);
    } catch (const std::system_error&) {
    }
    for (;;) {
        fill(input, chunk);
        if (chunk.empty()) break;
        const bool last = chunk.size() < kHashChunk;
        if (hash)
            chunk = hash->push(std::move(chunk));
        else
            builder.update(chunk.data(), chunk.size());
        if (last) break;
    }
    if (whileHashing) whileHashing();
    if (hash) hash->finish();
}

// ---------------------------------------------------------------------------

TransformerSignature::TransformerSignature(XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document,
                                           const crypto::ProviderPtr& provider, const char* hashOid,
                                           std::function<void()> whileHashing)
    : TXFMBase(document),
      builder_(std::make_unique<crypto::CapiHashBuilder>(provider, hashOid)),
      whileHashing_(std::move(whileHashing)) {}

TransformerSignature::~TransformerSignature() = default;

void TransformerSignature::setInput(TXFMBase* newInput) {
    // The chain deletes what it holds, so the input is ours before anything
    // can throw.
    input = newInput;
    hashAllBytes(*input, *builder_, whileHashing_);
    value_ = builder_->value();
    unread_ = value_.size();
}

unsigned int TransformerSignature::readBytes(XMLByte* const toFill, const unsigned int maxToFill) {
    std::size_t n = std::min<std::size_t>(unread_, maxToFill);
    std::memcpy(toFill, value_.data() + (value_.size() - unread_), n);
    unread_ -= n;
    return static_cast<unsigned int>(n);
}

// ---------------------------------------------------------------------------

XmlSecAlgorithmHandler::XmlSecAlgorithmHandler(crypto::ProviderPtr provider, const char* hashOid)
    : provider_(std::move(provider)), hashOid_(hashOid) {}

XmlSecAlgorithmHandler::~XmlSecAlgorithmHandler() = default;

const crypto::ProviderPtr& XmlSecAlgorithmHandler::processProvider() {
    // A verify-only context of the process, never released: the library's
    // registered handlers keep it until the process ends.
    static const crypto::ProviderPtr provider = crypto::CapiProvider::create();
    return provider;
}

void XmlSecAlgorithmHandler::registerGostHandlers() {
    // The handlers live in the library's algorithm mapper, which a stop and
    // a new start of the XML libraries replace with an empty one: whether
    // they are registered is asked of the current mapper, not remembered.
    std::lock_guard lock(registrationMutex);
    if (dynamic_cast<const XmlSecAlgorithmHandler*>(registeredHandler(kGost34112012_256Uri)) != nullptr)
        return;
    const auto& provider = processProvider();
    struct Row {
        const char* oid;
        const XMLCh* digest;
        const XMLCh* signature;
    };
    static const Row rows[] = {
        {softcsp::oids::kGostR3411_94, kGost3411Uri, kGost34102001Uri},
        {softcsp::oids::kGostR3411_2012_256, kGost34112012_256Uri, kGost34102012_256Uri},
        {softcsp::oids::kGostR3411_2012_512, kGost34112012_512Uri, kGost34102012_512Uri},
    };
    for (const auto& row : rows) {
        XmlSecAlgorithmHandler handler(provider, row.oid);
        XSECPlatformUtils::registerAlgorithmHandler(row.digest, handler);
        XSECPlatformUtils::registerAlgorithmHandler(row.signature, handler);
    }
}

bool XmlSecAlgorithmHandler::encryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                                 XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*,
                                                 safeBuffer&) const {
    return false;
}

unsigned int XmlSecAlgorithmHandler::decryptToSafeBuffer(TXFMChain*, XENCEncryptionMethod*,
                                                         const XSECCryptoKey*,
                                                         XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*,
                                                         safeBuffer&) const {
    return 0;
}

bool XmlSecAlgorithmHandler::appendDecryptCipherTXFM(TXFMChain*, XENCEncryptionMethod*, const XSECCryptoKey*,
                                                     XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument*) const {
    return false;
}

std::vector<char> XmlSecAlgorithmHandler::hashChain(TXFMChain* chain,
                                                    std::function<void()> whileHashing) const {
    auto* hasher = new TransformerSignature(chain->getLastTxfm()->getDocument(), provider_, hashOid_,
                                            std::move(whileHashing));
    chain->appendTxfm(hasher);
    return hasher->value();
}

void XmlSecAlgorithmHandler::appendHashTxfmWith(TXFMChain* inputBytes,
                                                std::function<void()> whileHashing) const {
    hashChain(inputBytes, std::move(whileHashing));
}

unsigned int XmlSecAlgorithmHandler::signToSafeBuffer(TXFMChain* inputBytes, const XMLCh*,
                                                      const XSECCryptoKey* key, unsigned int,
                                                      safeBuffer& result) const {
    const auto* privateKey = dynamic_cast<const XmlPrivateKey*>(key);
    if (privateKey == nullptr)
        throw XSECException(XSECException::AlgorithmMapperError,
                            "GOST signing needs the program's private key");
    auto hash = hashChain(inputBytes);
    auto signature = privateKey->key().signHash(hash);
    // XML signature values carry the bytes in the reverse of the provider's
    // order (which is OpenSSL's order).
    std::reverse(signature.begin(), signature.end());
    std::string text = toBase64(signature);
    result.sbStrcpyIn(text.c_str());
    return static_cast<unsigned int>(text.size());
}

bool XmlSecAlgorithmHandler::verifyBase64Signature(TXFMChain* inputBytes, const XMLCh*, const char* signature,
                                                   unsigned int, const XSECCryptoKey* key) const {
    const auto* publicKey = dynamic_cast<const XmlPublicKey*>(key);
    if (publicKey == nullptr)
        throw XSECException(XSECException::AlgorithmMapperError,
                            "GOST checking needs the signer's certificate");
    auto hash = hashChain(inputBytes);
    auto bytes = fromBase64(signature, std::strlen(signature));
    // A value of another length, or a certificate whose key goes with
    // another hash, cannot have made this signature: that is a wrong
    // signature of outside input, not a failure of the provider.
    if (bytes.size() != 2 * hash.size() ||
        std::strcmp(publicKey->certificate()->hashAlgorithmOid(), hashOid_) != 0)
        return false;
    std::reverse(bytes.begin(), bytes.end());
    return provider_->verifySignature(publicKey->certificate(), bytes, hash);
}

bool XmlSecAlgorithmHandler::appendSignatureHashTxfm(TXFMChain* inputBytes, const XMLCh*,
                                                     const XSECCryptoKey*) const {
    hashChain(inputBytes);
    return true;
}

bool XmlSecAlgorithmHandler::appendHashTxfm(TXFMChain* inputBytes, const XMLCh*) const {
    hashChain(inputBytes);
    return true;
}

XSECCryptoKey* XmlSecAlgorithmHandler::createKeyForURI(const XMLCh*, const unsigned char*,
                                                       unsigned int) const {
    return nullptr;
}

XSECAlgorithmHandler* XmlSecAlgorithmHandler::clone() const {
    return new XmlSecAlgorithmHandler(provider_, hashOid_);
}

}  // namespace nuvex::orvo::xmldsig
