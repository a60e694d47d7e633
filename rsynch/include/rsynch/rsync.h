// Rsync signatures, deltas and patches over streams, on librsync.
//
// The client describes a byte image to the server by its signature (BLAKE2
// strong sums of 8 bytes over blocks of 2048 bytes, librsync's magic
// 0x72730137, as `rdiff -H blake2 -R rollsum -b 2048 -S 8 signature` writes
// it), and rebuilds the server's image from the delta that comes back.
// `delta` is the server's half of the exchange; the client's tests and
// benchmarks use it as the peer.
//
// Each call streams through fixed buffers and holds nothing afterwards; the
// streams are borrowed, never closed, and the output is flushed before a
// call returns. Failures throw Exception of the "rsync" category (codes
// below) with a detail text; errors of the output stream propagate as they
// are. Calls on different streams may run on different threads at once.
#pragma once

#include "utils/error_category.h"

#include <istream>
#include <ostream>

namespace nuvex::orvo::rsync {

// Frozen: the codes cross to the server's side of the exchange.
enum class Error {
    OpenFile = 1,        // "failed to open file"
    Sign = 2,            // "failed to sign"
    LoadSignature = 3,   // "failed to load signature"
    BuildHashTable = 4,  // "failed to build hash table"
    Delta = 5,           // "failed to generate delta file"
    Patch = 6,           // "failed to apply patch"
};
ORVO_DECLARE_ERROR_CATEGORY(Error)

// Writes the signature of the whole of `input`. Throws Sign.
void sign(std::istream& input, std::ostream& signature);

// Writes the delta that turns the signed basis into `target`. Throws
// LoadSignature for a signature that does not read, BuildHashTable, or Delta.
void delta(std::istream& signature, std::istream& target, std::ostream& output);

// Rebuilds the target from `delta` and the seekable `basis`. Throws Patch for
// a malformed delta, and for a delta that copies past the basis end.
void applyPatch(std::istream& delta, std::istream& basis, std::ostream& output);

}  // namespace nuvex::orvo::rsync

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::rsync::Error)
