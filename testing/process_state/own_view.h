// The process state as seen from the program file that includes this: the
// function has internal linkage, so no program file borrows another's copy.
#pragma once

#include "engine.h"
#include "process_state.h"

#include "crypto/error.h"
#include "pbrpc/error.h"
#include "soap/error.h"
#include "utils/system_category.h"
#include "xml_crypto/error.h"
#include "xml_document/error.h"
#include "xmldsig/error.h"

namespace nuvex::orvo::testing {
namespace {

ProcessState ownView() {
    return {
        &cryptoCategory(),      softcsp::detail::gostEngine(), &crypto::errorCategory(),
        &xml::errorCategory(),  &xmldsig::errorCategory(),     &xml::crypto::errorCategory(),
        &soap::errorCategory(), &nginx::errorCategory(),
    };
}

}  // namespace
}  // namespace nuvex::orvo::testing
