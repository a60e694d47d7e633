// The process-wide objects of the libraries, as one program file sees them.
// The test program and two probe shared libraries each report this record,
// and the test expects the three to agree: a module linked as a static
// archive into more than one program file would show up as two addresses.
#pragma once

#include "softcsp/random.h"

namespace nuvex::orvo::testing {

struct ProcessState {
    const void* cryptoCategory;      // utils
    const void* gostEngine;          // softcsp
    const void* orvoCryptoCategory;  // crypto
    const void* xmlCategory;         // xml_document
    const void* xmldsigCategory;     // xmldsig
    const void* xmlCryptoCategory;   // xml_crypto
    const void* soapCategory;        // soap
    const void* nginxCategory;       // pbrpc
};

}  // namespace nuvex::orvo::testing

// The probes' entry points, one set per probe library.
extern "C" {
nuvex::orvo::testing::ProcessState orvoProbeAState();
nuvex::orvo::softcsp::RandomSource orvoProbeASwapRandomSource(nuvex::orvo::softcsp::RandomSource source);
nuvex::orvo::testing::ProcessState orvoProbeBState();
nuvex::orvo::softcsp::RandomSource orvoProbeBSwapRandomSource(nuvex::orvo::softcsp::RandomSource source);
}
