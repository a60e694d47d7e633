#include "softcsp/chain.h"

#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"

#include <gtest/gtest.h>

#include <ctime>

namespace nuvex::orvo::softcsp {
namespace {

using testing::pkiFile;

CertContextHandle cert(const std::string& name) {
    auto der = pkiFile(name + ".cer");
    return CertContext::create(der.data(), der.size());
}

// The trusted root and the published intermediates, with their CRLs; the
// "hidden" intermediate and the other root are in no store.
class Chains : public ::testing::Test {
protected:
    void SetUp() override {
        addStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer"));
        addStoreItem("ROOT", StoreItem::Crl, pkiFile("root.crl"));
        for (const char* ca : {"ca", "nocrlca", "badusageca"})
            addStoreItem("CA", StoreItem::Certificate, pkiFile(std::string(ca) + ".cer"));
        addStoreItem("CA", StoreItem::Crl, pkiFile("ca.crl"));
    }

    testing::ScopedRoot root_;
};

TEST_F(Chains, EachCaseGivesItsBits) {
    using namespace trust;
    struct Case {
        const char* certificate;
        unsigned flags;
        std::uint32_t bits;
        std::size_t length;
    } cases[] = {
        {"user256", kRevocationCheckChainExcludeRoot, 0, 3},
        {"user256", kRevocationCheckChain, 0, 3},
        {"user512", 0, 0, 3},
        {"expired", 0, kNotTimeValid, 3},
        {"notyet", 0, kNotTimeValid, 3},
        {"revoked", kRevocationCheckEndCert, kRevoked, 3},
        {"revoked", 0, 0, 3},
        {"nocrluser", kRevocationCheckChainExcludeRoot, kRevocationStatusUnknown | kOfflineRevocation, 3},
        {"nocrluser", 0, 0, 3},
        {"stranger", 0, kPartialChain, 1},
        {"otherroot", 0, kUntrustedRoot, 1},
        {"orphan", 0, kPartialChain, 1},
        {"badusageuser", 0, kNotValidForUsage, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " flags " + std::to_string(c.flags));
        auto certificate = cert(c.certificate);
        CertChain chain = getCertificateChain(certificate, {nullptr, c.flags, std::nullopt});
        EXPECT_EQ(chain.errorStatus, c.bits);
        ASSERT_EQ(chain.elements.size(), c.length);
        EXPECT_EQ(chain.elements.front().certificate, certificate);
        std::uint32_t all = 0;
        for (const auto& element : chain.elements) all |= element.errorStatus;
        EXPECT_EQ(all, chain.errorStatus);
    }
}

TEST_F(Chains, ElementsCarryTheirOwnBitsRootLast) {
    auto chain = getCertificateChain(cert("revoked"), {nullptr, kRevocationCheckEndCert, std::nullopt});
    ASSERT_EQ(chain.elements.size(), 3u);
    EXPECT_EQ(chain.elements[0].errorStatus, trust::kRevoked);
    EXPECT_EQ(chain.elements[1].certificate->encoded(), pkiFile("ca.cer"));
    EXPECT_EQ(chain.elements[1].errorStatus, 0u);
    EXPECT_EQ(chain.elements[2].certificate->encoded(), pkiFile("root.cer"));

    auto usage = getCertificateChain(cert("badusageuser"), {});
    EXPECT_EQ(usage.elements[1].errorStatus, trust::kNotValidForUsage);
    EXPECT_EQ(usage.elements[0].errorStatus, 0u);
}

TEST_F(Chains, AdditionalStoreTimeAndSeveralProblems) {
    MemoryStore extra;
    extra.addCertificate(cert("hiddenca"));
    EXPECT_EQ(getCertificateChain(cert("orphan"), {&extra, 0, std::nullopt}).errorStatus, 0u);

    // An end entity that issues a certificate breaks the basic constraints.
    extra.addCertificate(cert("user256"));
    EXPECT_EQ(getCertificateChain(cert("leafissued"), {&extra, 0, std::nullopt}).errorStatus,
              trust::kInvalidBasicConstraints | trust::kNotValidForUsage);

    // The valid certificates run for 20 years from the day the PKI was made.
    auto inYears = [](int years) {
        std::int64_t now = std::time(nullptr);
        return FileTime{static_cast<std::uint64_t>((now + years * 31556952LL + 11644473600LL) * 10000000)};
    };
    EXPECT_EQ(getCertificateChain(cert("user256"), {nullptr, 0, inYears(1)}).errorStatus, 0u);
    auto late = getCertificateChain(cert("user256"), {nullptr, 0, inYears(30)});
    EXPECT_EQ(late.errorStatus, trust::kNotTimeValid);
    for (const auto& element : late.elements) EXPECT_EQ(element.errorStatus, trust::kNotTimeValid);
    MemoryStore other;
    other.addCertificate(cert("otherroot"));
    EXPECT_EQ(getCertificateChain(cert("stranger"), {&other, 0, std::nullopt}).elements.size(), 2u);
    EXPECT_EQ(getCertificateChain(cert("stranger"), {&other, 0, inYears(30)}).errorStatus,
              trust::kNotTimeValid | trust::kUntrustedRoot);
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
