// Named certificate stores ("MY", "ROOT", "CA", "AddressBook", ...): folders
// of DER certificates ("<SHA-1>.cer") and CRLs ("<SHA-1>.crl") under
// "<root>/stores". Names are compared without regard to ASCII letter case,
// as system store names are. A store that does not exist is empty.
//
// Enumeration is in the order of the files' SHA-1 names, which is stable.
// Adding an item that is already there (the same DER) keeps the existing
// one. Writers are the administration tool and test set-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {

enum class StoreItem { Certificate, Crl };

// The DER of every item of that kind in the store.
std::vector<std::vector<char>> storeItems(std::string_view store, StoreItem kind);

// Whether the store's folder exists (an item was ever added to it).
bool storeExists(std::string_view store);

// Adds one item; returns false when it was already there. The DER must
// decode as an X.509 certificate or CRL (CRYPT_E_ASN1_BADTAG otherwise).
bool addStoreItem(std::string_view store, StoreItem kind, const std::vector<char>& der);

// Removes one item; returns false when it was not there.
bool removeStoreItem(std::string_view store, StoreItem kind, const std::vector<char>& der);

struct ParsedItem {
    StoreItem kind;
    std::vector<char> der;
};

// The certificates and CRLs of a file's contents: every "CERTIFICATE" and
// "X509 CRL" block of a PEM text, or one DER certificate or CRL. Nothing
// recognisable: NTE_BAD_DATA; a PEM block that does not decode as what its
// label says: CRYPT_E_ASN1_BADTAG. What it returns, addStoreItem takes.
std::vector<ParsedItem> parseCertificatesAndCrls(const std::vector<char>& bytes);

}  // namespace nuvex::orvo::softcsp
