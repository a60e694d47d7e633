/*
 * Keeps certificates and CRLs as one DER file each in a folder per named store, and splits import
 * data into such items. A file is named by the SHA-1 of its bytes with an extension for its kind,
 * so adding, spotting a duplicate and removing need no index: the same bytes lead to the same
 * path. storeFolder gives all of these functions the same folder for a name. Nothing is cached
 * here, so each call sees the files as they are at that moment.
 */
#include "softcsp/store.h"

#include "engine.h"
#include "failure.h"
#include "files.h"
#include "openssl_ptr.h"
#include "store_folder.h"

#include "softcsp/root.h"

#include <boost/algorithm/hex.hpp>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace nuvex::orvo::softcsp {
namespace {

namespace fs = std::filesystem;

using detail::storeFolder;

const char* extensionOf(StoreItem kind) {
    return kind == StoreItem::Certificate ? ".cer" : ".crl";
}

bool decodes(StoreItem kind, const std::vector<char>& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    long size = static_cast<long>(der.size());
    bool ok;
    if (kind == StoreItem::Certificate) {
        detail::X509Ptr x(d2i_X509(nullptr, &p, size));
        ok = x != nullptr;
    } else {
        detail::X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, size));
        ok = crl != nullptr;
    }
    // d2i moves p past what it has read, so this refuses bytes after the object: with 500 bytes of
    // certificate and one extra, p stops at 500 of 501.
    ok = ok && p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
    // A failed attempt is normal here, as when parseCertificatesAndCrls tries a CRL as a
    // certificate first, so its errors must not stay in the queue.
    ERR_clear_error();
    return ok;
}

std::string sha1Hex(const std::vector<char>& der) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    std::string out;
    boost::algorithm::hex(std::begin(digest), std::end(digest), std::back_inserter(out));
    return out;
}

}  // namespace

fs::path detail::storeFolder(std::string_view store) {
    std::string upper(store);
    // Folding the case before encoding gives "Root" and "ROOT" one folder. toupper is undefined
    // for negative values other than EOF, which bytes above 127 can be as plain char, hence the
    // cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return rootFolder() / "stores" / encodeFolderName(upper);
}

std::vector<std::vector<char>> storeItems(std::string_view store, StoreItem kind) {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code forms do not throw for a missing folder, so it gives an empty result; an
    // error on the way ends the listing with what was found so far.
    for (fs::directory_iterator it(storeFolder(store), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == extensionOf(kind)) files.push_back(it->path());
    // Directory order is unspecified; sorting returns the items in the same order for the same
    // files.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<char>> out;
    // A file that was removed after the listing, or cannot be read, is left out without an error.
    for (const auto& file : files)
        if (auto bytes = detail::readBytes(file)) out.push_back(std::move(*bytes));
    return out;
}

bool storeExists(std::string_view store) {
    std::error_code ec;
    return fs::is_directory(storeFolder(store), ec);
}

// The path comes from the bytes alone, so they must be the exact encoding that was added. False
// means that nothing was removed, whether the file was absent or the removal failed.
bool removeStoreItem(std::string_view store, StoreItem kind, const std::vector<char>& der) {
    std::error_code ec;
    return fs::remove(storeFolder(store) / (sha1Hex(der) + extensionOf(kind)), ec);
}

bool addStoreItem(std::string_view store, StoreItem kind, const std::vector<char>& der) {
    detail::gostEngine();
    if (!decodes(kind, der))
        SOFTCSP_FAIL_DETAIL(crypto_codes::kAsn1BadTag,
                            kind == StoreItem::Certificate ? "not an X.509 certificate" : "not an X.509 CRL");
    fs::path file = storeFolder(store) / (sha1Hex(der) + extensionOf(kind));
    std::error_code ec;
    // The name is derived from the content, so an existing file counts as this item and is not
    // written again.
    if (fs::exists(file, ec)) return false;
    detail::writeFileAtomically(file, der.data(), der.size(), 0644);
    return true;
}

std::vector<ParsedItem> parseCertificatesAndCrls(const std::vector<char>& bytes) {
    detail::gostEngine();
    std::string_view text(bytes.data(), bytes.size());
    std::vector<ParsedItem> out;
    // One marker anywhere makes the input PEM, because text may stand before the first block.
    // Otherwise the bytes must be exactly one DER object.
    if (text.find("-----BEGIN ") != std::string_view::npos) {
        auto bio = detail::memoryBio(bytes.data(), bytes.size());
        for (;;) {
            char *name = nullptr, *header = nullptr;
            unsigned char* data = nullptr;
            long length = 0;
            // Running out of blocks also shows as a failed read, which is the normal way out; the
            // error it leaves is cleared after the loop.
            if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
            std::string label = name;
            std::vector<char> der(data, data + length);
            // The label and bytes have been copied, so the buffers go before the label is judged,
            // and neither the continue nor the failure below can leak them.
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(data);
            StoreItem kind;
            if (label == "CERTIFICATE")
                kind = StoreItem::Certificate;
            else if (label == "X509 CRL")
                kind = StoreItem::Crl;
            else
                continue;
            if (!decodes(kind, der))
                SOFTCSP_FAIL_OWN(crypto_codes::kAsn1BadTag, "a " + label + " block that does not decode");
            out.push_back({kind, std::move(der)});
        }
        ERR_clear_error();
    } else if (decodes(StoreItem::Certificate, bytes)) {
        out.push_back({StoreItem::Certificate, bytes});
    } else if (decodes(StoreItem::Crl, bytes)) {
        out.push_back({StoreItem::Crl, bytes});
    }
    // Also reached by PEM input whose blocks all have other labels, such as a file with only a
    // private key.
    if (out.empty()) SOFTCSP_FAIL_OWN(crypto_codes::kBadData, "no certificate or CRL found");
    return out;
}

}  // namespace nuvex::orvo::softcsp
