/*
 * Checks that the test program and two probe libraries share one set of process-wide objects:
 * first by comparing addresses, then by setting a random source through one probe and drawing
 * through the program.
 */
#include "process_state.h"

#include "own_view.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::testing {
namespace {

int zeroes(unsigned char* buffer, int size) {
    for (int i = 0; i < size; ++i) buffer[i] = 0;
    return 1;
}

TEST(ProcessState, EveryProgramFileSeesTheSameObjects) {
    const ProcessState views[] = {ownView(), orvoProbeAState(), orvoProbeBState()};
    const char* const names[] = {"the test program", "probe A", "probe B"};
    // Starts at 1 because views[0], the program's own view, is the reference.
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(views[i].cryptoCategory, views[0].cryptoCategory);
        EXPECT_EQ(views[i].gostEngine, views[0].gostEngine);
        EXPECT_EQ(views[i].orvoCryptoCategory, views[0].orvoCryptoCategory);
        EXPECT_EQ(views[i].xmlCategory, views[0].xmlCategory);
        EXPECT_EQ(views[i].xmldsigCategory, views[0].xmldsigCategory);
        EXPECT_EQ(views[i].xmlCryptoCategory, views[0].xmlCryptoCategory);
        EXPECT_EQ(views[i].soapCategory, views[0].soapCategory);
        EXPECT_EQ(views[i].nginxCategory, views[0].nginxCategory);
    }
}

TEST(ProcessState, OneRandomSourceForTheProcess) {
    // Installed through one probe, seen by the other and by the program.
    EXPECT_EQ(orvoProbeASwapRandomSource(zeroes), nullptr);
    // A swap returns the source it replaces, so getting zeroes back shows that B sees what A
    // installed.
    EXPECT_EQ(orvoProbeBSwapRandomSource(zeroes), zeroes);
    unsigned char drawn[4] = {1, 2, 3, 4};
    softcsp::randomBytes(drawn, sizeof drawn);
    // The starting bytes 1, 2, 3, 4 OR to 7; only four overwritten zeroes give 0.
    EXPECT_EQ(drawn[0] | drawn[1] | drawn[2] | drawn[3], 0);
    // Restores null, which the first swap found.
    EXPECT_EQ(softcsp::setRandomSourceForTesting(nullptr), zeroes);
}

}  // namespace
}  // namespace nuvex::orvo::testing
