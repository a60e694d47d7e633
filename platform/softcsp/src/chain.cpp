/*
 * Builds a certificate's chain, checks it with OpenSSL and reports the outcome as CryptoAPI trust
 * bits, keeping results for reuse. getCertificateChain first gets a snapshot of the ROOT and CA
 * stores, which is read again only when the folders' stamps differ. It then looks for a kept
 * verdict made with that same snapshot, the same input and a time window that holds the requested
 * second. Failing that, verifyChain runs OpenSSL with a callback that records problems without
 * stopping, and the result is kept. The two caches are process-wide and have a mutex each, which
 * is not held while stores are read or chains verified.
 */
#include "softcsp/chain.h"

#include "asn1_time.h"
#include "engine.h"
#include "failure.h"
#include "store_folder.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace nuvex::orvo::softcsp {
namespace {

struct StoreFree {
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
// sk_X509_free releases the stack alone and not the certificates in it, which belong to their
// contexts. sk_X509_pop_free here would free them twice.
struct CertStackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

// One recorded failure. `certificate` is borrowed from the verification context and may be null;
// `depth` counts from 0 at the end certificate and serves when the certificate cannot be matched.
struct Problem {
    X509* certificate;
    int depth;
    std::uint32_t bits;
};

// Lives on verifyChain's stack and reaches verifyCallback through the context's ex_data. `flags`
// are the caller's chain flags, not OpenSSL's.
struct Collector {
    unsigned flags = 0;
    std::vector<Problem> problems;
};

// Several OpenSSL errors share one bit, so the exact cause is lost here. The result is never 0, so
// a recorded problem makes the chain fail.
std::uint32_t bitsOf(int error) {
    using namespace trust;
    switch (error) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return kNotTimeValid;
        case X509_V_ERR_CERT_REVOKED:
            return kRevoked;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return kNotSignatureValid;
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        case X509_V_ERR_INVALID_PURPOSE:
            return kNotValidForUsage;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return kUntrustedRoot;
        // The CRL is missing, cannot be trusted or is out of date: the
        // revocation status is unknown, as CryptoAPI reports an unreachable
        // revocation server.
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
        case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
        case X509_V_ERR_DIFFERENT_CRL_SCOPE:
        case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
        case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
            return kRevocationStatusUnknown | kOfflineRevocation;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED:
            return kInvalidBasicConstraints;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return kPartialChain;
        case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
        case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
            return kInvalidExtension;
        case X509_V_ERR_INVALID_POLICY_EXTENSION:
        case X509_V_ERR_NO_EXPLICIT_POLICY:
            return kInvalidPolicyConstraints;
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return kInvalidNameConstraints;
        default:
            // Anything else OpenSSL finds wrong still fails the chain.
            return kNotSignatureValid;
    }
}

// The slot number is requested once per process, and C++ makes that first call thread-safe. Setter
// and callback must use the same slot.
int collectorIndex() {
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Compares the certificate with itself as its issuer by names and key identifiers; no signature is
// verified.
bool selfIssued(X509* certificate) {
    return X509_check_issued(certificate, certificate) == X509_V_OK;
}

// Records the problem and lets verification go on, so that every problem of
// the chain is found.
int verifyCallback(int ok, X509_STORE_CTX* ctx) {
    if (ok) return 1;
    auto* collector = static_cast<Collector*>(X509_STORE_CTX_get_ex_data(ctx, collectorIndex()));
    // Without a collector the problem could not be recorded, so verification stops with a failure
    // instead of going on.
    if (!collector) return 0;
    int error = X509_STORE_CTX_get_error(ctx);
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    std::uint32_t bits = bitsOf(error);
    // OpenSSL calls a CA certificate without keyCertSign no CA at all; it is
    // a CA used against its key usage.
    if (error == X509_V_ERR_INVALID_CA && current && (X509_get_extension_flags(current) & EXFLAG_CA))
        bits = trust::kNotValidForUsage;
    // A root is not checked for revocation unless the whole chain is.
    bool rootRevocation = (bits & trust::kRevocationStatusUnknown) && current && selfIssued(current) &&
                          !(collector->flags & kRevocationCheckChain);
    // A root's unknown revocation status is dropped only without kRevocationCheckChain. With
    // kRevocationCheckChainExcludeRoot, OpenSSL still looks for a CRL for the root, and this test
    // removes the complaint.
    if (!rootRevocation) collector->problems.push_back({current, X509_STORE_CTX_get_error_depth(ctx), bits});
    return 1;
}

// --- the system stores, read again only when their files change ----------

struct StoreFileStamp {
    std::string name;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    // The change time (ctime) also catches a file rewritten at the same size whose modification
    // time was then set back.
    std::int64_t changed = 0;
    bool operator==(const StoreFileStamp&) const = default;
};

// What a store's folder held when it was looked at: its own identity and
// every certificate and CRL file's name, inode, size and times.
struct StoreStamp {
    std::string folder;
    bool exists = false;
    ino_t inode = 0;
    std::int64_t modified = 0;
    std::vector<StoreFileStamp> files;
    bool operator==(const StoreStamp&) const = default;
};

std::int64_t chainNanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool storeFileName(std::string_view name) {
    // A name must have something before its extension: ".cer" alone is four characters long and is
    // skipped.
    return name.size() > 4 && (name.ends_with(".cer") || name.ends_with(".crl"));
}

StoreStamp stampOf(std::string_view store) {
    StoreStamp stamp;
    stamp.folder = detail::storeFolder(store).string();
    int folder = ::open(stamp.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing folder gives a stamp with exists == false and no files. Two such stamps are equal,
    // so an absent store is cached like any other until its folder appears.
    if (folder < 0) return stamp;
    struct stat status {};
    if (::fstat(folder, &status) == 0) {
        stamp.exists = true;
        stamp.inode = status.st_ino;
        stamp.modified = chainNanoseconds(status.st_mtim);
    }
    // On success the listing owns the descriptor and closedir closes it; only on failure must it
    // be closed directly. The fstatat calls in the loop need it open.
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return stamp;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!storeFileName(entry->d_name)) continue;
        // Followed as the reader follows it.
        if (::fstatat(folder, entry->d_name, &status, 0) != 0) continue;
        stamp.files.push_back({entry->d_name, status.st_ino, status.st_size, chainNanoseconds(status.st_mtim),
                               chainNanoseconds(status.st_ctim)});
    }
    ::closedir(listing);
    // readdir promises no order, and the stamps' files are compared element by element, so an
    // unsorted list could make an unchanged folder look changed.
    std::sort(stamp.files.begin(), stamp.files.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return stamp;
}

// The moments at which a verdict that depends on `time` may change: the
// second itself and the one after, so that either reading of a bound
// (inclusive or not) is covered.
void addChangePoints(std::vector<std::int64_t>& points, FileTime time) {
    // A zero time stands for no bound and adds no points.
    if (time.ticks == 0) return;
    std::int64_t seconds = detail::unixSeconds(time);
    points.push_back(seconds);
    // A notAfter at second 1000 gives the points 1000 and 1001, so second 1000 gets a window of
    // its own, [1000, 1001).
    points.push_back(seconds + 1);
}

void addCertificatePoints(std::vector<std::int64_t>& points,
                          const std::vector<CertContextHandle>& certificates) {
    for (const auto& certificate : certificates) {
        addChangePoints(points, certificate->info().notBefore);
        addChangePoints(points, certificate->info().notAfter);
    }
}

void addCrlPoints(std::vector<std::int64_t>& points, const std::vector<CrlContextHandle>& crls) {
    for (const auto& crl : crls) {
        addChangePoints(points, crl->thisUpdate());
        addChangePoints(points, crl->nextUpdate());
    }
}

// One reading of both system stores. It is published as pointer to const and replaced as a whole,
// so its address identifies the version, and ChainResultCache compares addresses instead of
// contents.
struct SystemStores {
    StoreStamp rootStamp;
    StoreStamp caStamp;
    std::shared_ptr<MemoryStore> roots;
    std::shared_ptr<MemoryStore> cas;
    std::vector<std::int64_t> certificatePoints;  // of every certificate of both
    std::vector<std::int64_t> crlPoints;          // of every CRL of both
};

class SystemStoreCache {
public:
    std::shared_ptr<const SystemStores> current() {
        // Looked at before reading, so what is read is never older than
        // the stamp it is kept under.
        StoreStamp root = stampOf("ROOT");
        StoreStamp ca = stampOf("CA");
        {
            std::lock_guard lock(mutex_);
            // Both stamps must match, since a snapshot covers both stores; a change in either
            // reads both again. The stamps themselves are taken on each call, so folder changes
            // are noticed without any notification.
            if (stores_ && stores_->rootStamp == root && stores_->caStamp == ca) return stores_;
        }
        // Done outside the lock, so slow file reading does not hold up other threads. Two threads
        // may both read after a change; each uses its own snapshot and the last one stored stays.
        // A thread still working with an older snapshot keeps it alive through its shared_ptr.
        auto fresh = std::make_shared<SystemStores>();
        fresh->rootStamp = std::move(root);
        fresh->caStamp = std::move(ca);
        fresh->roots = MemoryStore::fromSystemStore("ROOT");
        fresh->cas = MemoryStore::fromSystemStore("CA");
        for (const auto* store : {fresh->roots.get(), fresh->cas.get()}) {
            addCertificatePoints(fresh->certificatePoints, store->certificates());
            addCrlPoints(fresh->crlPoints, store->crls());
        }
        std::lock_guard lock(mutex_);
        stores_ = fresh;
        return fresh;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const SystemStores> stores_;
};

// --- verdicts kept for as long as they stay true -------------------------

// The seconds [from, until) through which nothing the verdict rests on
// begins or ends.
struct ChainWindow {
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    std::int64_t until = std::numeric_limits<std::int64_t>::max();
    bool holds(std::int64_t at) const { return from <= at && at < until; }
};

// With points 100, 101, 200, 201 and at = 150 the window is [101, 200). A point equal to `at`
// becomes the start, in line with the half-open range. Without points on one side, that side stays
// unbounded.
ChainWindow windowAround(const std::vector<std::int64_t>& points, std::int64_t at) {
    ChainWindow window;
    for (std::int64_t point : points) {
        if (point <= at)
            window.from = std::max(window.from, point);
        else
            window.until = std::min(window.until, point);
    }
    return window;
}

// Where an element's context came from: the chain's stores (kept as they
// are), the certificate asked about or the caller's additional store (both
// handed back as the caller's own contexts).
enum class ElementOrigin { Stores, Certificate, Additional };

struct KeptChain {
    // Holding the snapshot keeps its address from being reused, which makes comparing bare
    // pointers in find a sound test.
    std::shared_ptr<const SystemStores> stores;
    ChainWindow window;
    // Steady-clock time, used for age and eviction only, so that setting the system clock does not
    // disturb them. The window is in Unix seconds.
    std::chrono::steady_clock::time_point made;
    CertChain chain;
    // Runs parallel to chain.elements, one origin for each element at the same index.
    std::vector<ElementOrigin> origins;
};

// A part is its kind, a four-byte length and the bytes, so a 300-byte certificate adds 305 bytes.
// The length keeps neighbouring items from running together, so different inputs cannot form the
// same key.
void appendChainKeyPart(std::string& key, char kind, const std::vector<char>& bytes) {
    auto size = static_cast<std::uint32_t>(bytes.size());
    key += kind;
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(bytes.data(), bytes.size());
}

// The certificate, the flags and every item of the additional store: all
// a verdict rests on besides the system stores and the time.
std::string chainKeyOf(const CertContext& certificate, const ChainParameters& parameters) {
    // The requested time is not in the key: the window of the entry decides that, which lets one
    // entry serve many nearby moments.
    std::string key(reinterpret_cast<const char*>(&parameters.flags), sizeof parameters.flags);
    appendChainKeyPart(key, 'e', certificate.encoded());
    if (parameters.additionalStore) {
        for (const auto& other : parameters.additionalStore->certificates())
            appendChainKeyPart(key, 'c', other->encoded());
        for (const auto& crl : parameters.additionalStore->crls())
            appendChainKeyPart(key, 'l', crl->encoded());
    }
    return key;
}

// Holds at most one verdict per key. After each keep, the remaining entries rest on the snapshot
// that stores_ points to.
class ChainResultCache {
public:
    static constexpr std::size_t kLimit = 256;
    static constexpr std::chrono::minutes kMaxAge{5};

    std::optional<KeptChain> find(const std::string& key, const SystemStores* stores, std::int64_t at,
                                  std::chrono::steady_clock::time_point now) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(key);
        if (found == entries_.end()) return std::nullopt;
        const KeptChain& kept = found->second;
        // An entry made with another snapshot or older than five minutes cannot serve again and is
        // removed at once.
        if (kept.stores.get() != stores || now - kept.made > kMaxAge) {
            entries_.erase(found);
            return std::nullopt;
        }
        // The entry stays, as it is still right for times inside its window. The caller's new
        // verdict for this key will replace it.
        if (!kept.window.holds(at)) return std::nullopt;
        return kept;
    }

    void keep(std::string key, KeptChain kept) {
        std::lock_guard lock(mutex_);
        // Verdicts on stores that have changed since are of no more use.
        if (kept.stores.get() != stores_) {
            std::erase_if(entries_, [&](const auto& entry) { return entry.second.stores != kept.stores; });
            stores_ = kept.stores.get();
        }
        // Replacing an existing key does not grow the map, so only a new key at the limit evicts.
        // The oldest verdict is found by a scan of at most 256 entries.
        if (entries_.size() >= kLimit && !entries_.contains(key)) {
            auto oldest =
                std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& a, const auto& b) { return a.second.made < b.second.made; });
            entries_.erase(oldest);
        }
        entries_.insert_or_assign(std::move(key), std::move(kept));
    }

private:
    std::mutex mutex_;
    // Only compared, never dereferenced. Remaining entries hold a reference to this snapshot; with
    // no entries left, a reused address does no harm, because there is nothing to drop.
    const SystemStores* stores_ = nullptr;
    std::unordered_map<std::string, KeptChain> entries_;
};

SystemStoreCache& systemStoreCache() {
    static SystemStoreCache cache;
    return cache;
}

ChainResultCache& chainResultCache() {
    static ChainResultCache cache;
    return cache;
}

// Builds and checks the chain against the stores as they are at `at`.
CertChain verifyChain(const CertContextHandle& certificate, const ChainParameters& parameters,
                      const SystemStores& stores, std::int64_t at) {
    const MemoryStore& roots = *stores.roots;
    // CA and additional certificates are only candidates for building the path. Trust comes from
    // the ROOT store alone, so a self-signed certificate in the additional store does not become
    // an anchor.
    MemoryStore others;
    others.addAll(*stores.cas);
    if (parameters.additionalStore) others.addAll(*parameters.additionalStore);

    // Every context the chain may hold, so that elements come back as the
    // callers' own contexts.
    std::map<X509*, CertContextHandle> known;
    // Entered first, and the emplace calls below do not overwrite, so the caller's own handle wins
    // if the same X509 object also comes from a store.
    known[certificate->x509()] = certificate;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), CertStackFree> untrusted(sk_X509_new_null());
    if (!store || !untrusted) SOFTCSP_FAIL(crypto_codes::kNoMemory);
    for (const auto& root : roots.certificates()) {
        known.emplace(root->x509(), root);
        X509_STORE_add_cert(store.get(), root->x509());
    }
    for (const auto& other : others.certificates()) {
        known.emplace(other->x509(), other);
        // The push takes no reference. `known` holds the contexts and is declared before the
        // stack, so it outlives both the stack and the verification context.
        sk_X509_push(untrusted.get(), other->x509());
    }
    bool revocation = parameters.flags &
                      (kRevocationCheckEndCert | kRevocationCheckChain | kRevocationCheckChainExcludeRoot);
    if (revocation) {
        for (const auto& crl : roots.crls()) X509_STORE_add_crl(store.get(), crl->x509Crl());
        for (const auto& crl : others.crls()) X509_STORE_add_crl(store.get(), crl->x509Crl());
    }
    ERR_clear_error();

    // Declared after the store and the stack, so it is destroyed before them; it uses both without
    // owning the stack.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), certificate->x509(), untrusted.get()) != 1)
        SOFTCSP_FAIL(crypto_codes::kNoMemory);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    unsigned long verifyFlags = 0;
    // CRL_CHECK alone checks the end certificate only. CRL_CHECK_ALL extends that to the whole
    // chain and has effect only together with CRL_CHECK, so both are set for the chain flags.
    if (revocation) verifyFlags |= X509_V_FLAG_CRL_CHECK;
    if (parameters.flags & (kRevocationCheckChain | kRevocationCheckChainExcludeRoot))
        verifyFlags |= X509_V_FLAG_CRL_CHECK_ALL;
    X509_VERIFY_PARAM_set_flags(param, verifyFlags);
    // The current time too is fixed once, so that the verdict belongs to
    // the moment it is kept for.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(at));
    Collector collector;
    collector.flags = parameters.flags;
    // Must be set before X509_verify_cert, because the callback finds the collector only through
    // this slot.
    X509_STORE_CTX_set_ex_data(ctx.get(), collectorIndex(), &collector);
    X509_STORE_CTX_set_verify_cb(ctx.get(), verifyCallback);
    // The callback answers 1 to recorded problems, so a result of 1 does not mean the chain is
    // good. The verdict comes from the collector.
    int verified = X509_verify_cert(ctx.get());
    ERR_clear_error();

    CertChain chain;
    STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
    int count = built ? sk_X509_num(built) : 0;
    for (int i = 0; i < count; ++i) {
        X509* x = sk_X509_value(built, i);
        auto found = known.find(x);
        ChainElement element;
        if (found != known.end()) {
            element.certificate = found->second;
        } else {
            unsigned char* der = nullptr;
            int length = i2d_X509(x, &der);
            if (length > 0) element.certificate = CertContext::create(der, static_cast<std::size_t>(length));
            OPENSSL_free(der);
        }
        chain.elements.push_back(std::move(element));
    }
    // Callers get at least one element even when OpenSSL built no chain, and the code below relies
    // on that for front() and for size() - 1.
    if (chain.elements.empty()) chain.elements.push_back({certificate, 0});
    for (const auto& problem : collector.problems) {
        // The size serves as "not found". The same certificate may exist as two X509 objects, so
        // contents are compared when the pointers differ.
        std::size_t at = chain.elements.size();
        for (std::size_t i = 0; i < chain.elements.size(); ++i)
            if (chain.elements[i].certificate->x509() == problem.certificate ||
                (problem.certificate &&
                 X509_cmp(chain.elements[i].certificate->x509(), problem.certificate) == 0)) {
                at = i;
                break;
            }
        if (at == chain.elements.size())
            at = std::min<std::size_t>(problem.depth < 0 ? 0 : static_cast<std::size_t>(problem.depth),
                                       chain.elements.size() - 1);
        // Bits are combined, as one certificate may have several problems, such as being both
        // expired and revoked.
        chain.elements[at].errorStatus |= problem.bits;
    }
    // A failure that reached no callback still fails the chain.
    if (verified != 1 && collector.problems.empty())
        chain.elements.front().errorStatus |= trust::kNotSignatureValid;
    // The chain's status is the union of its elements' bits, so 0 means that no element has a
    // problem.
    for (const auto& element : chain.elements) chain.errorStatus |= element.errorStatus;
    return chain;
}

}  // namespace

CertChain getCertificateChain(const CertContextHandle& certificate, const ChainParameters& parameters) {
    if (!certificate) SOFTCSP_FAIL(crypto_codes::kInvalidParameter);
    // Needed before any verification, as GOST keys and signatures work only with the engine's
    // methods.
    detail::gostEngine();
    // Fixed once and used for the cache lookup, the verification and the window alike, so all
    // three speak of the same second.
    const std::int64_t at = parameters.time ? detail::unixSeconds(*parameters.time)
                                            : static_cast<std::int64_t>(std::time(nullptr));
    const auto now = std::chrono::steady_clock::now();
    auto stores = systemStoreCache().current();
    std::string key = chainKeyOf(*certificate, parameters);
    // Taken once, so that recording the origins and replacing contexts work on the same handles.
    std::vector<CertContextHandle> additional;
    if (parameters.additionalStore) additional = parameters.additionalStore->certificates();

    if (auto kept = chainResultCache().find(key, stores.get(), at, now)) {
        CertChain chain = std::move(kept->chain);
        // The kept contexts may belong to an earlier caller. They are exchanged for this caller's
        // own, so that data attached to a context, such as its key provider information, is not
        // mixed between callers.
        for (std::size_t i = 0; i < chain.elements.size(); ++i) {
            auto& element = chain.elements[i];
            if (kept->origins[i] == ElementOrigin::Certificate) {
                element.certificate = certificate;
            } else if (kept->origins[i] == ElementOrigin::Additional) {
                // Matched by encoding, since the handles differ from call to call. The key
                // contains every additional certificate's bytes, so equal keys mean a match
                // exists.
                for (const auto& other : additional)
                    if (other->encoded() == element.certificate->encoded()) {
                        element.certificate = other;
                        break;
                    }
            }
        }
        return chain;
    }

    CertChain chain = verifyChain(certificate, parameters, *stores, at);
    KeptChain kept;
    // Points of all candidate certificates count, not just those in the chain, because another one
    // becoming valid could change the path. Extra points only narrow the window.
    std::vector<std::int64_t> points = stores->certificatePoints;
    addCertificatePoints(points, additional);
    if (parameters.flags &
        (kRevocationCheckEndCert | kRevocationCheckChain | kRevocationCheckChainExcludeRoot)) {
        // CRL times matter only when revocation was checked; leaving them out otherwise gives
        // longer windows.
        points.insert(points.end(), stores->crlPoints.begin(), stores->crlPoints.end());
        if (parameters.additionalStore) addCrlPoints(points, parameters.additionalStore->crls());
    }
    addCertificatePoints(points, {certificate});
    kept.window = windowAround(points, at);
    kept.made = now;
    kept.chain = chain;
    for (const auto& element : chain.elements) {
        ElementOrigin origin = ElementOrigin::Stores;
        // Handles are compared, not contents: an element counts as the caller's only if it is that
        // very context. The certificate is tested first, in case it is in the additional store
        // too.
        if (element.certificate == certificate)
            origin = ElementOrigin::Certificate;
        else if (std::find(additional.begin(), additional.end(), element.certificate) != additional.end())
            origin = ElementOrigin::Additional;
        kept.origins.push_back(origin);
    }
    kept.stores = std::move(stores);
    chainResultCache().keep(std::move(key), std::move(kept));
    return chain;
}

}  // namespace nuvex::orvo::softcsp
