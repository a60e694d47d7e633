#include "rsynch/rsync.h"

#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace nuvex::orvo::rsync {
namespace {

using ::nuvex::orvo::testing::runPeer;
using ::nuvex::orvo::testing::TempDir;
using ::nuvex::orvo::testing::ThrowsError;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ourSignature(const std::string& bytes) {
    std::istringstream in(bytes);
    std::ostringstream out;
    sign(in, out);
    return out.str();
}

std::string ourPatch(const std::string& deltaBytes, const std::string& basisBytes) {
    std::istringstream d(deltaBytes);
    std::istringstream b(basisBytes);
    std::ostringstream out;
    applyPatch(d, b, out);
    return out.str();
}

std::string ourDelta(const std::string& sig, const std::string& target) {
    std::istringstream s(sig);
    std::istringstream t(target);
    std::ostringstream out;
    delta(s, t, out);
    return out.str();
}

// A target that shares most of its blocks with the basis.
std::string edited(std::string basis) {
    if (basis.size() > 3000) basis.replace(1000, 500, randomBytes(500, 99));
    basis.insert(basis.size() / 2, "inserted bytes");
    return basis + "tail";
}

TEST(RsyncTest, SignatureEqualsRdiffs) {
    const std::size_t sizes[] = {0, 1, 10000, 5u << 20};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        TempDir dir;
        std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        writeFile(dir / "basis", bytes);
        auto peer = runPeer({RDIFF, "-H", "blake2", "-R", "rollsum", "-b", "2048", "-S", "8", "signature",
                             (dir / "basis").string(), (dir / "sig").string()});
        ASSERT_EQ(peer.exitCode, 0) << peer.err;
        std::string sig = ourSignature(bytes);
        EXPECT_EQ(sig, readFile(dir / "sig"));
        ASSERT_GE(sig.size(), 12u);
        EXPECT_EQ(sig.substr(0, 4), std::string("\x72\x73\x01\x37", 4));
    }
}

TEST(RsyncTest, PatchesRdiffsDeltaAsRdiffDoes) {
    const std::size_t sizes[] = {0, 1, 10000, 300000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        TempDir dir;
        std::string basis = randomBytes(size, 7);
        std::string target = edited(basis);
        writeFile(dir / "basis", basis);
        writeFile(dir / "target", target);
        writeFile(dir / "sig", ourSignature(basis));
        auto made = runPeer(
            {RDIFF, "delta", (dir / "sig").string(), (dir / "target").string(), (dir / "delta").string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        auto patched = runPeer(
            {RDIFF, "patch", (dir / "basis").string(), (dir / "delta").string(), (dir / "theirs").string()});
        ASSERT_EQ(patched.exitCode, 0) << patched.err;
        std::string ours = ourPatch(readFile(dir / "delta"), basis);
        EXPECT_EQ(ours, target);
        EXPECT_EQ(ours, readFile(dir / "theirs"));
    }
}

TEST(RsyncTest, OurDeltaIsRdiffsAndRoundTrips) {
    TempDir dir;
    std::string basis = randomBytes(200000, 3);
    std::string target = edited(basis);
    std::string sig = ourSignature(basis);
    writeFile(dir / "sig", sig);
    writeFile(dir / "target", target);
    auto made = runPeer(
        {RDIFF, "delta", (dir / "sig").string(), (dir / "target").string(), (dir / "delta").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string ours = ourDelta(sig, target);
    EXPECT_EQ(ours, readFile(dir / "delta"));
    EXPECT_LT(ours.size(), target.size() / 10);
    EXPECT_EQ(ourPatch(ours, basis), target);
}

TEST(RsyncTest, MalformedDeltasFailWithPatchError) {
    std::string basis = randomBytes(10000, 5);
    std::string good = ourDelta(ourSignature(basis), edited(basis));
    std::string badMagic = good;
    badMagic[3] = 0x00;
    std::string cut = good.substr(0, good.size() / 2);
    const std::string cases[] = {badMagic, cut, std::string("junk")};
    for (const auto& bytes : cases) {
        EXPECT_THAT([&] { ourPatch(bytes, basis); }, ThrowsError(errorCategory(), Error::Patch));
    }
    try {
        ourPatch(badMagic, basis);
    } catch (const Exception& e) {
        ASSERT_NE(specificErrorMessage(e), nullptr);
        EXPECT_EQ(*specificErrorMessage(e), "rs_job_iter failed");
    }
}

TEST(RsyncTest, DeltaThatCopiesPastTheBasisEndFails) {
    std::string basis = randomBytes(10000, 11);
    std::string d = ourDelta(ourSignature(basis), basis);
    // The copy commands reach to the end of the full basis; a shorter one
    // must not give a "success" with stale bytes.
    EXPECT_THAT([&] { ourPatch(d, basis.substr(0, 5000)); }, ThrowsError(errorCategory(), Error::Patch));
    EXPECT_THAT([&] { ourPatch(d, std::string()); }, ThrowsError(errorCategory(), Error::Patch));
}

TEST(RsyncTest, BadSignatureFailsToLoad) {
    EXPECT_THAT([&] { ourDelta("not a signature", "x"); },
                ThrowsError(errorCategory(), Error::LoadSignature));
}

TEST(RsyncTest, EveryCodeHasItsText) {
    const std::pair<int, const char*> rows[] = {
        {1, "failed to open file"},           {2, "failed to sign"},
        {3, "failed to load signature"},      {4, "failed to build hash table"},
        {5, "failed to generate delta file"}, {6, "failed to apply patch"},
    };
    for (auto [code, text] : rows) EXPECT_EQ(errorCategory().message(code), text);
    EXPECT_STREQ(errorCategory().name(), "rsync");
}

}  // namespace
}  // namespace nuvex::orvo::rsync
