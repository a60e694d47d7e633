/*
 * Checks the error bits and elements that getCertificateChain gives for certificates with
 * different problems, and that the verdicts it keeps follow changes in the stores, the additional
 * store and the time asked for. For each test the Chains fixture points the layer at a fresh root
 * folder and fills its ROOT and CA stores before the body runs. cert loads a new context from the
 * test PKI on each call, and bitsOf reduces a chain to its error bits where the elements do not
 * matter.
 */
#include "softcsp/chain.h"

#include "softcsp/crl.h"
#include "softcsp/store.h"
#include "softcsp/testing/test_pki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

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
    // root_ is constructed before SetUp runs, so these items land in the temporary folder and not
    // in the real stores.
    void SetUp() override {
        addStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer"));
        addStoreItem("ROOT", StoreItem::Crl, pkiFile("root.crl"));
        for (const char* ca : {"ca", "nocrlca", "badusageca"})
            addStoreItem("CA", StoreItem::Certificate, pkiFile(std::string(ca) + ".cer"));
        // No CRL is stored for nocrlca, which is what leaves the revocation status of nocrluser
        // unknown in the tests.
        addStoreItem("CA", StoreItem::Crl, pkiFile("ca.crl"));
    }

    // A member, so that SOFTCSP_ROOT gets its former value back when the fixture is destroyed
    // after each test.
    testing::ScopedRoot root_;
};

TEST_F(Chains, EachCaseGivesItsBits) {
    using namespace trust;
    // bits is the status of the whole chain and length its number of elements. The revoked
    // certificate appears twice: without a revocation flag its CRL does not count and the result
    // is 0. A certificate whose issuer is not found stands alone with kPartialChain, while
    // otherroot, also alone, is a root and gets kUntrustedRoot.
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
    // The second round is answered from the kept verdicts, for contexts
    // of their own.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.certificate) + " flags " + std::to_string(c.flags) + " round " +
                         std::to_string(round));
            auto certificate = cert(c.certificate);
            CertChain chain = getCertificateChain(certificate, {nullptr, c.flags, std::nullopt});
            EXPECT_EQ(chain.errorStatus, c.bits);
            // Has to stop the test when it fails, since front() below needs at least one element.
            ASSERT_EQ(chain.elements.size(), c.length);
            // Compares handles and not encodings: also in the second round the first element must
            // be the context passed in, not one remembered from the first round.
            EXPECT_EQ(chain.elements.front().certificate, certificate);
            // The chain's status must be exactly the union of its elements' bits, so an error can
            // be traced to an element and none is lost.
            std::uint32_t all = 0;
            for (const auto& element : chain.elements) all |= element.errorStatus;
            EXPECT_EQ(all, chain.errorStatus);
        }
}

TEST_F(Chains, ElementsCarryTheirOwnBitsRootLast) {
    auto chain = getCertificateChain(cert("revoked"), {nullptr, kRevocationCheckEndCert, std::nullopt});
    ASSERT_EQ(chain.elements.size(), 3u);
    EXPECT_EQ(chain.elements[0].errorStatus, trust::kRevoked);
    // Index 0 is the certificate asked about and each further element is the issuer of the one
    // before it.
    EXPECT_EQ(chain.elements[1].certificate->encoded(), pkiFile("ca.cer"));
    EXPECT_EQ(chain.elements[1].errorStatus, 0u);
    EXPECT_EQ(chain.elements[2].certificate->encoded(), pkiFile("root.cer"));

    auto usage = getCertificateChain(cert("badusageuser"), {});
    // The bit belongs to the CA at index 1, whose usage is wrong; the certificate it issued stays
    // at 0 although the chain as a whole fails.
    EXPECT_EQ(usage.elements[1].errorStatus, trust::kNotValidForUsage);
    EXPECT_EQ(usage.elements[0].errorStatus, 0u);
}

TEST_F(Chains, AdditionalStoreTimeAndSeveralProblems) {
    MemoryStore extra;
    extra.addCertificate(cert("hiddenca"));
    // The issuer of orphan is in neither system store, so only the additional store can complete
    // this chain.
    EXPECT_EQ(getCertificateChain(cert("orphan"), {&extra, 0, std::nullopt}).errorStatus, 0u);
    // The additional store's items are part of what a verdict is kept
    // under, and its elements are the caller's contexts.
    MemoryStore none;
    EXPECT_EQ(getCertificateChain(cert("orphan"), {&none, 0, std::nullopt}).errorStatus,
              trust::kPartialChain);
    MemoryStore same;
    auto hidden = same.addCertificate(cert("hiddenca"));
    auto again = getCertificateChain(cert("orphan"), {&same, 0, std::nullopt});
    ASSERT_EQ(again.elements.size(), 3u);
    // Compares handles: the verdict may be known from the first question, asked with extra, but
    // the element has to be the context held by same.
    EXPECT_EQ(again.elements[1].certificate, hidden);

    // An end entity that issues a certificate breaks the basic constraints.
    extra.addCertificate(cert("user256"));
    // user256 fails as an issuer in two ways, and both bits have to be reported together.
    EXPECT_EQ(getCertificateChain(cert("leafissued"), {&extra, 0, std::nullopt}).errorStatus,
              trust::kInvalidBasicConstraints | trust::kNotValidForUsage);

    // The valid certificates run for 20 years from the day the PKI was made.
    auto inYears = [](int years) {
        // FileTime counts ticks of 100 nanoseconds since 1601. 11644473600 seconds lie between
        // 1601 and 1970, a second has 10000000 ticks, and 31556952 seconds are an average
        // Gregorian year, so one year adds 315569520000000 ticks.
        std::int64_t now = std::time(nullptr);
        return FileTime{static_cast<std::uint64_t>((now + years * 31556952LL + 11644473600LL) * 10000000)};
    };
    EXPECT_EQ(getCertificateChain(cert("user256"), {nullptr, 0, inYears(1)}).errorStatus, 0u);
    // Thirty years lie beyond the twenty for which the certificates run, so every element has
    // ended and carries the bit itself.
    auto late = getCertificateChain(cert("user256"), {nullptr, 0, inYears(30)});
    EXPECT_EQ(late.errorStatus, trust::kNotTimeValid);
    for (const auto& element : late.elements) EXPECT_EQ(element.errorStatus, trust::kNotTimeValid);
    MemoryStore other;
    other.addCertificate(cert("otherroot"));
    EXPECT_EQ(getCertificateChain(cert("stranger"), {&other, 0, std::nullopt}).elements.size(), 2u);
    // An additional store supplies the root but does not make it trusted, so kUntrustedRoot joins
    // the time bit.
    EXPECT_EQ(getCertificateChain(cert("stranger"), {&other, 0, inYears(30)}).errorStatus,
              trust::kNotTimeValid | trust::kUntrustedRoot);
}

std::uint32_t bitsOf(const char* name, unsigned flags = 0, std::optional<FileTime> time = std::nullopt) {
    return getCertificateChain(cert(name), {nullptr, flags, time}).errorStatus;
}

// The one certificate file of a store's folder.
std::filesystem::path onlyCertificateOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".cer") files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    // EXPECT_EQ lets the function go on, and front() on an empty vector is undefined, so that case
    // returns an empty path. ASSERT_EQ cannot be used in a function that returns a value.
    return files.empty() ? std::filesystem::path() : files.front();
}

TEST_F(Chains, KeptVerdictsGoStaleWhenAStoreChanges) {
    using namespace trust;
    // Asks once before each change, so that there is a verdict that can go stale.
    EXPECT_EQ(bitsOf("user256"), 0u);
    ASSERT_TRUE(removeStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer")));
    // Only some error is required here; which bits a missing root gives is not part of this test.
    EXPECT_NE(bitsOf("user256"), 0u);
    addStoreItem("ROOT", StoreItem::Certificate, pkiFile("root.cer"));
    EXPECT_EQ(bitsOf("user256"), 0u);

    // The other direction: a kept failure has to give way once the missing issuer arrives.
    EXPECT_EQ(bitsOf("orphan"), kPartialChain);
    addStoreItem("CA", StoreItem::Certificate, pkiFile("hiddenca.cer"));
    EXPECT_EQ(bitsOf("orphan"), 0u);

    // A CRL added: the revocation is found.
    ASSERT_TRUE(removeStoreItem("CA", StoreItem::Crl, pkiFile("ca.crl")));
    // Without the CRL the answer is that the status is unknown, which must not be confused with
    // either good or revoked.
    EXPECT_EQ(bitsOf("revoked", kRevocationCheckEndCert), kRevocationStatusUnknown | kOfflineRevocation);
    addStoreItem("CA", StoreItem::Crl, pkiFile("ca.crl"));
    EXPECT_EQ(bitsOf("revoked", kRevocationCheckEndCert), kRevoked);

    // A file rewritten where it lies, not through the store.
    auto rootFile = onlyCertificateOf(root_.path() / "stores" / "ROOT");
    {
        std::vector<char> der = pkiFile("otherroot.cer");
        // Rewriting in place keeps the file's name and the folder's list of entries, so a check of
        // the names alone would miss this change. The stream closes at the end of the block,
        // before the next question is asked.
        std::ofstream out(rootFile, std::ios::binary | std::ios::trunc);
        out.write(der.data(), static_cast<std::streamsize>(der.size()));
    }
    EXPECT_NE(bitsOf("user256"), 0u);
}

TEST_F(Chains, KeptVerdictsGoStaleWhenAValidityOrNextUpdatePasses) {
    using namespace trust;
    // Converts Unix seconds to ticks, and unixOf converts back: second 0 gives 116444736000000000
    // ticks and returns as 0.
    auto seconds = [](std::int64_t unix) {
        return FileTime{static_cast<std::uint64_t>((unix + 11644473600LL) * 10000000)};
    };
    auto unixOf = [](FileTime time) {
        return static_cast<std::int64_t>(time.ticks / 10000000 - 11644473600ULL);
    };
    // The first of the chain's certificates to end.
    std::int64_t end = std::numeric_limits<std::int64_t>::max();
    // A chain is valid only as long as all its certificates are, so the earliest end decides when
    // the verdict changes.
    for (const char* name : {"user256", "ca", "root"})
        end = std::min(end, unixOf(cert(name)->info().notAfter));
    EXPECT_EQ(bitsOf("user256"), 0u);
    // One second before the end, one after and one before again: a verdict kept for one side must
    // not answer for the other, whichever was asked first.
    EXPECT_EQ(bitsOf("user256", 0, seconds(end - 1)), 0u);
    EXPECT_EQ(bitsOf("user256", 0, seconds(end + 1)), kNotTimeValid);
    EXPECT_EQ(bitsOf("user256", 0, seconds(end - 1)), 0u);

    auto der = pkiFile("ca.crl");
    std::int64_t next = unixOf(CrlContext::create(der.data(), der.size())->nextUpdate());
    // The mask leaves only the bit under test, so other bits, such as kRevoked, may be set without
    // failing the check.
    EXPECT_EQ(bitsOf("revoked", kRevocationCheckEndCert, seconds(next - 1)) & kRevocationStatusUnknown, 0u);
    EXPECT_NE(bitsOf("revoked", kRevocationCheckEndCert, seconds(next + 1)) & kRevocationStatusUnknown, 0u);
}

// Callers on several threads while the stores change under them see one
// state of the stores or the other, and the last one once it is written.
TEST_F(Chains, SeveralThreadsWhileTheStoresChange) {
    std::atomic<bool> done{false};
    // The threads only count, and the total is judged once they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            while (!done) {
                // This chain does not involve hiddenca, so it must hold at every moment; orphan
                // may be complete or partial, but nothing in between.
                if (bitsOf("user256") != 0) ++wrong;
                auto orphan = bitsOf("orphan");
                if (orphan != 0 && orphan != trust::kPartialChain) ++wrong;
            }
        });
    // Adding and removing in turn lets the callers meet both states and the changes between them.
    // Each round ends with the certificate gone, so the addition after the loop settles the final
    // state.
    for (int i = 0; i < 20; ++i) {
        addStoreItem("CA", StoreItem::Certificate, pkiFile("hiddenca.cer"));
        removeStoreItem("CA", StoreItem::Certificate, pkiFile("hiddenca.cer"));
    }
    addStoreItem("CA", StoreItem::Certificate, pkiFile("hiddenca.cer"));
    done = true;
    // The threads use done and wrong by reference, so they must end before the counter is read and
    // before these variables go out of scope.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(wrong, 0);
    // A partial verdict kept by one of the threads must not outlive the last addition.
    EXPECT_EQ(bitsOf("orphan"), 0u);
}

}  // namespace
}  // namespace nuvex::orvo::softcsp
