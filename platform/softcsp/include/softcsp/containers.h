// Key containers: one folder per container name under "<root>/containers",
// holding the private key as PKCS#8 encrypted with the container's PIN
// (PBES2: PBKDF2 with HMAC-SHA-256 and AES-256-CBC, readable by the openssl
// command), the certificate bound to it and its provider name, type and key
// specification. Files with keys are created with mode 0600, the folder
// with 0700. An empty PIN is allowed.
//
// Containers are written only by importContainer, which builds a container
// in a temporary folder and renames it into place, so readers never see a
// half-made one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {

struct ContainerInfo {
    std::string name;
    std::string providerName;
    unsigned providerType = 0;
    unsigned keySpec = 0;
    std::vector<char> certificate;  // DER
};

struct ContainerImport {
    std::string name;
    // Either a PKCS#12 file (with its password in `password`) ...
    std::vector<char> pkcs12;
    // ... or a certificate (PEM or DER) and a PKCS#8 private key (PEM or
    // DER, encrypted with `password` or not).
    std::vector<char> certificate;
    std::vector<char> privateKey;
    std::string password;
    std::string pin;
    // Empty name and type 0: the first installed provider.
    std::string providerName;
    unsigned providerType = 0;
    unsigned keySpec = 1;  // AT_KEYEXCHANGE, as GOST keys are usually kept
};

// Creates the container. Failures (category "crypto"): NTE_EXISTS when the
// name is taken, 86 for a wrong key or PKCS#12 password, NTE_BAD_PUBLIC_KEY
// when the key is not the certificate's, NTE_BAD_ALGID for a key that is no
// GOST key, NTE_BAD_DATA for unreadable input, 87 for an empty name or a key
// specification other than 1 and 2, the provider selection's errors for a
// provider that is not installed.
ContainerInfo importContainer(const ContainerImport& request);

// Every container, by name.
std::vector<ContainerInfo> listContainers();
std::optional<ContainerInfo> findContainer(std::string_view name);

// Deletes the container with its key. It is first renamed aside, so a
// reader finds it whole or not at all. Failures (category "crypto"):
// NTE_KEYSET_NOT_DEF for a name without container, NTE_PERM when its folder
// cannot be moved or removed.
void removeContainer(std::string_view name);

}  // namespace nuvex::orvo::softcsp
