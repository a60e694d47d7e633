/*
 * Keeps key containers as folders on disk, each with a small text file, the certificate and the
 * private key encrypted with the container's PIN. Importing reads a PKCS#12 file or a separate key
 * and certificate, checks that the two belong together, and builds the folder under a hidden name
 * before renaming it into place. Listing and finding read the text file and the certificate and
 * need no PIN; loadContainerKey() alone decrypts the stored key. Removal also goes through a
 * hidden name, so other calls see a container either whole or not at all.
 */
#include "softcsp/containers.h"

#include "container_store.h"
#include "engine.h"
#include "failure.h"
#include "files.h"

#include "softcsp/certificate.h"
#include "softcsp/context.h"
#include "softcsp/providers.h"
#include "softcsp/random.h"
#include "softcsp/root.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace nuvex::orvo::softcsp {
namespace {

namespace fs = std::filesystem;
using namespace detail;

constexpr const char* kInfoFile = "container";
constexpr const char* kKeyFile = "private.key";
constexpr const char* kCertificateFile = "certificate.cer";
// Opening a key runs PBKDF2 once; this many rounds cost a few tens of
// milliseconds and slow a PIN search down accordingly.
constexpr int kPbkdf2Iterations = 100000;
constexpr int kSaltLength = 16;

fs::path containersFolder() {
    return rootFolder() / "containers";
}

fs::path containerFolder(std::string_view name) {
    // The folder carries the encoded name, which listContainers() turns back with
    // decodeFolderName().
    return containersFolder() / encodeFolderName(name);
}

std::string_view viewOf(const std::vector<char>& bytes) {
    // Borrows the vector's memory, so the vector has to outlive the view.
    return {bytes.data(), bytes.size()};
}

bool isPem(std::string_view bytes) {
    // Looks anywhere in the bytes, since a PEM file may have text in front of its first block.
    return bytes.find("-----BEGIN ") != std::string_view::npos;
}

// A password held for the time of one call and wiped afterwards.
struct Wiped {
    std::string text;
    ~Wiped() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Gives nothing when the text file or the certificate cannot be read, so such a folder does not
// count as a container. The key file is not looked at.
std::optional<ContainerInfo> readContainer(const fs::path& folder, std::string name) {
    auto info = readBytes(folder / kInfoFile);
    auto certificate = readBytes(folder / kCertificateFile);
    if (!info || !certificate) return std::nullopt;
    ContainerInfo c;
    c.name = std::move(name);
    c.certificate = std::move(*certificate);
    std::istringstream lines(std::string(info->begin(), info->end()));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first "=", so a provider name may itself contain one. Lines without it and
        // unknown keys are skipped.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        unsigned number = 0;
        // Tried on each value, whatever its key; text that is no number leaves 0. "type=80" gives
        // 80, while the number made from a provider name is simply not used.
        std::from_chars(value.data(), value.data() + value.size(), number);
        if (key == "provider") c.providerName = value;
        if (key == "type") c.providerType = number;
        if (key == "keyspec") c.keySpec = number;
    }
    return c;
}

PkeyPtr keyFromPkcs8(const PKCS8_PRIV_KEY_INFO* p8) {
    PkeyPtr key(EVP_PKCS82PKEY(p8));
    if (!key) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "the private key cannot be read");
    return key;
}

PkeyPtr decryptPkcs8(const X509_SIG* encrypted, std::string_view password) {
    P8InfoPtr p8(PKCS8_decrypt(encrypted, password.data(), static_cast<int>(password.size())));
    // Whatever the reason the decryption failed, it is reported as a wrong password. Both the
    // import of an encrypted key and loadContainerKey() get this code.
    if (!p8) SOFTCSP_FAIL(crypto_codes::kInvalidPassword);
    return keyFromPkcs8(p8.get());
}

// A PKCS#8 key in PEM or DER, encrypted or not.
PkeyPtr readPrivateKey(std::string_view bytes, std::string_view password) {
    std::vector<unsigned char> der;
    bool encrypted = false;
    if (isPem(bytes)) {
        auto bio = memoryBio(bytes.data(), bytes.size());
        char *name = nullptr, *header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        // Takes the first PEM block, whatever its label; the label then tells whether the key is
        // encrypted.
        if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "no PEM block in the key file");
        std::string label = name;
        der.assign(data, data + length);
        OPENSSL_free(name);
        OPENSSL_free(header);
        // The buffer may hold a plain key, so it is wiped before it is freed.
        OPENSSL_clear_free(data, static_cast<std::size_t>(length));
        if (label == "ENCRYPTED PRIVATE KEY")
            encrypted = true;
        else if (label != "PRIVATE KEY")
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "a PKCS#8 key is expected, not " + label);
    } else {
        der.assign(bytes.begin(), bytes.end());
        const unsigned char* p = der.data();
        // DER has no label, so the encrypted form is found by trying it. An encrypted key starts
        // with an algorithm SEQUENCE and a plain one with a version INTEGER, so a plain key does
        // not parse here.
        X509SigPtr probe(d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size())));
        // The parser moves p past what it read; anything left over means the bytes are not just
        // one encrypted key.
        encrypted = probe && p == der.data() + der.size();
        // A failed probe is expected for a plain key and must not leave errors for a later call to
        // report.
        ERR_clear_error();
    }
    struct Cleanse {
        // A reference, so the destructor wipes der itself when the function returns or throws from
        // here on. It has to be declared after der, so that it runs while der still exists.
        std::vector<unsigned char>& bytes;
        ~Cleanse() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } cleanse{der};
    // A new pointer, because the probe above moved its own.
    const unsigned char* p = der.data();
    if (encrypted) {
        X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size())));
        if (!sig) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "malformed encrypted private key");
        return decryptPkcs8(sig.get(), password);
    }
    P8InfoPtr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!p8) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "malformed private key");
    return keyFromPkcs8(p8.get());
}

std::vector<char> certificateDer(std::string_view bytes) {
    // DER is passed on as it is; importContainer() has it parsed by CertContext::create.
    if (!isPem(bytes)) return {bytes.begin(), bytes.end()};
    auto bio = memoryBio(bytes.data(), bytes.size());
    X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!x509) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "no PEM certificate");
    unsigned char* out = nullptr;
    int length = i2d_X509(x509.get(), &out);
    if (length <= 0) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "certificate");
    std::vector<char> der(out, out + length);
    OPENSSL_free(out);
    return der;
}

struct KeyAndCertificate {
    PkeyPtr key;
    std::vector<char> certificate;
};

KeyAndCertificate readPkcs12(std::string_view bytes, std::string_view password) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    if (!p12) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "not a PKCS#12 file");
    // PKCS12_parse takes a C string, and a string_view need not end in a zero, hence the copy.
    Wiped pass{std::string(password)};
    // Checked apart from the parsing, so that a wrong password gets its own code and is not mixed
    // up with a damaged file.
    if (!PKCS12_verify_mac(p12.get(), pass.text.c_str(), static_cast<int>(pass.text.size())))
        SOFTCSP_FAIL(crypto_codes::kInvalidPassword);
    EVP_PKEY* key = nullptr;
    X509* x509 = nullptr;
    if (!PKCS12_parse(p12.get(), pass.text.c_str(), &key, &x509, nullptr))
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "the PKCS#12 file cannot be read");
    // Both are owned before the check below, so if just one was found it is still freed.
    PkeyPtr keyOwner(key);
    X509Ptr x509Owner(x509);
    if (!key || !x509)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "the PKCS#12 file lacks a key or certificate");
    unsigned char* out = nullptr;
    int length = i2d_X509(x509, &out);
    if (length <= 0) SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "certificate");
    std::vector<char> der(out, out + length);
    OPENSSL_free(out);
    return {std::move(keyOwner), std::move(der)};
}

std::vector<char> encryptKey(EVP_PKEY* key, std::string_view pin) {
    P8InfoPtr p8(EVP_PKEY2PKCS8(key));
    if (!p8) SOFTCSP_FAIL_DETAIL(crypto_codes::kFail, "the key cannot be encoded");
    // The -1 together with a cipher selects PBES2, and the null salt makes OpenSSL draw a random
    // one of the given length. The result is the same structure loadContainerKey() parses.
    X509SigPtr sig(PKCS8_encrypt_ex(-1, EVP_aes_256_cbc(), pin.data(), static_cast<int>(pin.size()), nullptr,
                                    kSaltLength, kPbkdf2Iterations, p8.get(), nullptr, nullptr));
    if (!sig) SOFTCSP_FAIL_DETAIL(crypto_codes::kFail, "the key cannot be encrypted");
    unsigned char* out = nullptr;
    int length = i2d_X509_SIG(sig.get(), &out);
    if (length <= 0) SOFTCSP_FAIL_DETAIL(crypto_codes::kFail, "the key cannot be encoded");
    std::vector<char> der(out, out + length);
    OPENSSL_free(out);
    return der;
}

std::string randomSuffix() {
    unsigned char bytes[8];
    randomBytes(bytes, sizeof bytes);
    // Random bytes may hold a "/" or a zero, so they are encoded like a container's name before
    // they go into a path.
    return encodeFolderName(std::string_view(reinterpret_cast<char*>(bytes), sizeof bytes));
}

}  // namespace

ContainerInfo importContainer(const ContainerImport& request) {
    if (request.name.empty() || request.name.find('\0') != std::string::npos)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kInvalidParameter, "container name");
    if (request.keySpec != kAtKeyExchange && request.keySpec != kAtSignature)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kInvalidParameter, "key specification");
    gostEngine();

    ProviderRow provider;
    // With neither a name nor a type given, the first installed provider is taken; otherwise
    // selectProvider() decides.
    if (request.providerName.empty() && request.providerType == 0) {
        auto rows = installedProviders();
        if (rows.empty()) SOFTCSP_FAIL_DETAIL(crypto_codes::kProvTypeNotDefined, "no provider is installed");
        provider = rows.front();
    } else {
        provider = selectProvider(request.providerName, request.providerType);
    }

    KeyAndCertificate material;
    // PKCS#12 data takes precedence, and the separate key and certificate are then ignored. The
    // password opens the source, while the PIN encrypts what is stored.
    if (!request.pkcs12.empty()) {
        material = readPkcs12(viewOf(request.pkcs12), request.password);
    } else {
        material.key = readPrivateKey(viewOf(request.privateKey), request.password);
        material.certificate = certificateDer(viewOf(request.certificate));
    }
    keyAlgorithm(material.key.get());
    auto certificate = CertContext::create(material.certificate.data(), material.certificate.size());
    // EVP_PKEY_eq returns 0 for different keys and negative values for keys it cannot compare;
    // both are refused.
    if (EVP_PKEY_eq(X509_get0_pubkey(certificate->x509()), material.key.get()) != 1)
        SOFTCSP_FAIL_OWN(crypto_codes::kBadPublicKey, "the private key is not the certificate's");

    fs::path target = containerFolder(request.name);
    std::error_code ec;
    // An early answer before the slow key encryption. Another import may still come in between,
    // and the rename below settles that.
    if (fs::exists(target, ec)) SOFTCSP_FAIL_OWN(crypto_codes::kKeysetExists, request.name);

    std::vector<char> key = encryptKey(material.key.get(), request.pin);
    std::ostringstream info;
    info << "provider=" << provider.name << "\ntype=" << provider.type << "\nkeyspec=" << request.keySpec
         << "\n";
    std::string infoText = info.str();

    // The leading dot keeps listContainers() from showing an unfinished import. Being in the same
    // parent folder, it can be moved into place by a single rename.
    fs::path building = containersFolder() / (".import-" + randomSuffix());
    // The error is not looked at here: if the parent folder is missing, the mkdir below fails and
    // reports it.
    fs::create_directories(containersFolder(), ec);
    if (::mkdir(building.c_str(), 0700) != 0)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, building.string() + ": " + std::strerror(errno));
    try {
        // The key file is for the owner alone, while the certificate and the text file may be read
        // by others as far as the folder's 0700 lets them in.
        writeNewFile(building / kKeyFile, key.data(), key.size(), 0600);
        writeNewFile(building / kCertificateFile, material.certificate.data(), material.certificate.size(),
                     0644);
        writeNewFile(building / kInfoFile, infoText.data(), infoText.size(), 0644);
        // rename(2) onto an existing, non-empty folder fails, so two imports
        // of one name cannot both succeed.
        if (::rename(building.c_str(), target.c_str()) != 0) {
            // Kept at once, because building the message may change errno.
            int error = errno;
            if (error == EEXIST || error == ENOTEMPTY)
                SOFTCSP_FAIL_DETAIL(crypto_codes::kKeysetExists, request.name);
            SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, target.string() + ": " + std::strerror(error));
        }
    } catch (...) {
        // Runs for a failed write and a failed rename alike, then passes on the first error; ec
        // keeps the cleanup from throwing one of its own.
        fs::remove_all(building, ec);
        throw;
    }
    return ContainerInfo{request.name, provider.name, provider.type, request.keySpec, material.certificate};
}

std::vector<ContainerInfo> listContainers() {
    std::vector<ContainerInfo> out;
    std::error_code ec;
    // A missing containers folder sets ec and gives an empty list rather than an error. An error
    // while stepping ends the loop with what was found so far.
    for (fs::directory_iterator it(containersFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string folder = it->path().filename().string();
        // Names with a dot are imports and removals in progress, or what an interrupted one left
        // behind.
        if (folder.empty() || folder[0] == '.') continue;
        std::string name = decodeFolderName(folder);
        if (name.empty()) continue;
        if (auto c = readContainer(it->path(), name)) out.push_back(std::move(*c));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

std::optional<ContainerInfo> findContainer(std::string_view name) {
    // importContainer() refuses empty names, so none can exist.
    if (name.empty()) return std::nullopt;
    return readContainer(containerFolder(name), std::string(name));
}

void removeContainer(std::string_view name) {
    if (name.empty()) SOFTCSP_FAIL_DETAIL(crypto_codes::kInvalidParameter, "container name");
    const fs::path target = containerFolder(name);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) SOFTCSP_FAIL_OWN(crypto_codes::kKeysetNotDefined, std::string(name));
    // A folder that cannot be emptied is left where it is, not half removed.
    if (::access(target.c_str(), R_OK | W_OK | X_OK) != 0)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, target.string() + ": " + std::strerror(errno));
    // Folders starting with "." are never read as containers.
    const fs::path doomed = containersFolder() / (".remove-" + randomSuffix());
    // The container disappears in this one step, before any of its files is deleted.
    if (::rename(target.c_str(), doomed.c_str()) != 0)
        SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, target.string() + ": " + std::strerror(errno));
    fs::remove_all(doomed, ec);
    // By now the container is gone from the list, and its name is free again. The error says that
    // files remain under the hidden name.
    if (ec) SOFTCSP_FAIL_DETAIL(crypto_codes::kPermission, doomed.string() + ": " + ec.message());
}

namespace detail {

// Three failures are told apart: no readable key file gives kKeysetNotDefined, a file that does
// not parse gives kKeysetEntryBad, and a PIN that does not decrypt it gives kInvalidPassword from
// decryptPkcs8().
SharedPkey loadContainerKey(std::string_view container, std::string_view pin) {
    auto bytes = readBytes(containerFolder(container) / kKeyFile);
    if (!bytes) SOFTCSP_FAIL_DETAIL(crypto_codes::kKeysetNotDefined, std::string(container));
    // Needed before the decryption, as turning the decoded key into an EVP_PKEY requires its GOST
    // algorithm to be known.
    gostEngine();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes->data());
    X509SigPtr sig(d2i_X509_SIG(nullptr, &p, static_cast<long>(bytes->size())));
    if (!sig) SOFTCSP_FAIL_DETAIL(crypto_codes::kKeysetEntryBad, "the container's key file is damaged");
    // release() gives up the unique ownership, and the shared pointer takes it over.
    return sharePkey(decryptPkcs8(sig.get(), pin).release());
}

}  // namespace detail

}  // namespace nuvex::orvo::softcsp
