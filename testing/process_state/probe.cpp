// A probe library: built twice, as ORVO_PROBE_STATE and ORVO_PROBE_SWAP name
// its entry points.
#include "own_view.h"

extern "C" {

nuvex::orvo::testing::ProcessState ORVO_PROBE_STATE() {
    return nuvex::orvo::testing::ownView();
}

nuvex::orvo::softcsp::RandomSource ORVO_PROBE_SWAP(nuvex::orvo::softcsp::RandomSource source) {
    return nuvex::orvo::softcsp::setRandomSourceForTesting(source);
}
}
