// The software provider's containers and stores for the signing tests: the
// test PKI's users as containers "container-<user>" with PIN "1234", its root
// and CA with their CRLs in the ROOT and CA stores. REQUIRES: a
// softcsp::testing::ScopedRoot is alive.
#pragma once

#include "softcsp/containers.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"

#include <initializer_list>
#include <string>

namespace nuvex::orvo::workflow::test {

inline void importTestKeys(std::initializer_list<const char*> users) {
    namespace pki = softcsp::testing;
    for (const char* user : users) {
        softcsp::ContainerImport request;
        request.name = std::string("container-") + user;
        request.certificate = pki::pkiFile(std::string(user) + ".pem");
        request.privateKey = pki::pkiFile(std::string(user) + ".key");
        request.pin = "1234";
        softcsp::importContainer(request);
    }
    softcsp::addStoreItem("ROOT", softcsp::StoreItem::Certificate, pki::pkiFile("root.cer"));
    softcsp::addStoreItem("ROOT", softcsp::StoreItem::Crl, pki::pkiFile("root.crl"));
    softcsp::addStoreItem("CA", softcsp::StoreItem::Certificate, pki::pkiFile("ca.cer"));
    softcsp::addStoreItem("CA", softcsp::StoreItem::Crl, pki::pkiFile("ca.crl"));
}

}  // namespace nuvex::orvo::workflow::test
