// Keys of the test PKI in key containers, the way the service opens them,
// and the openssl command as a peer for CMS messages.
#pragma once

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvex::orvo::crypto::testing {

// Base of the CMS tests. Each test gets freshly imported keys and its own temporary directory. The
// helpers keep their files there under the names message.p7s, trusted.pem, print.p7s and out, so
// tests should not use these for their own data.
class CmsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* user : {"user256", "user512", "nousage", "keyperiod"}) {
            softcsp::ContainerImport request;
            // The container takes the user's name, and key() finds it again by that name. The pin
            // has to be the same in both places.
            request.name = user;
            request.certificate = softcsp::testing::pkiFile(std::string(user) + ".pem");
            request.privateKey = softcsp::testing::pkiFile(std::string(user) + ".key");
            request.pin = "1234";
            softcsp::importContainer(request);
        }
        provider_ = CapiProvider::create();
    }

    PrivateKeyPtr key(const std::string& user) {
        auto certificate = createCapiCert(softcsp::testing::pkiFile(user + ".cer"));
        // Links the certificate read from the file to the imported container; getPrivateKey() then
        // opens the key through the certificate.
        certificate->setPrivateKeyInfo(user, "", 2, 1);
        return provider_->getPrivateKey(certificate, "1234", 4);
    }

    std::filesystem::path write(const std::string& name, const std::vector<char>& bytes) {
        auto path = dir_.path() / name;
        softcsp::testing::writeBinary(path, bytes);
        return path;
    }

    // openssl cms -verify -binary against the test root and intermediate;
    // `content` names the detached content's file.
    orvo::testing::PeerResult opensslVerify(const std::vector<char>& message, const std::string& content = {},
                                            const std::string& options = {}) {
        auto trusted = softcsp::testing::pkiFile("root.pem");
        auto ca = softcsp::testing::pkiFile("ca.pem");
        // -CAfile takes a single file, so the intermediate is appended to the root in the same PEM
        // text.
        trusted.insert(trusted.end(), ca.begin(), ca.end());
        std::string command = "openssl cms -engine gost -verify -binary -purpose any -inform DER -in " +
                              write("message.p7s", message).string() + " -CAfile " +
                              write("trusted.pem", trusted).string() + " -out " +
                              (dir_.path() / "out").string() + " " + options;
        // An empty string means that the content is in the message. Detached content of zero
        // length still needs the path of an empty file.
        if (!content.empty()) command += " -content " + content;
        return orvo::testing::runShell(command);
    }

    // Returns only the printed text, without the exit code; callers search it for fragments with
    // openssl's exact spacing.
    std::string opensslPrint(const std::vector<char>& message) {
        return orvo::testing::runShell("openssl cms -engine gost -cmsout -print -inform DER -in " +
                                       write("print.p7s", message).string())
            .out;
    }

    softcsp::testing::ScopedRoot root_;
    orvo::testing::TempDir dir_;
    ProviderPtr provider_;
};

}  // namespace nuvex::orvo::crypto::testing
