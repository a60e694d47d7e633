/*
 * Maps the numeric certificate statuses 1 to 8 to an error code and a text, once with workflow
 * errors and once with client core errors. The text depends on the status alone, so both tables
 * share it, while the code may differ: status 4 is CertificateNotValid in the first and
 * SignatureNotAllowed in the second. Other statuses, 0 included, have no entry.
 */
#include "crypto/certificate_status.h"

#include "utils/errors/client_core.h"
#include "utils/errors/workflow.h"

namespace nuvex::orvo::crypto {
namespace {

// A template because the two tables use unrelated Error enums; make_error_code is chosen by the
// type of code.
template <class E>
CertificateStatusError statusError(CertificateStatus status, E code) {
    return {make_error_code(code), certificateStatusText(status)};
}

}  // namespace

const CertificateStatusErrors& checkCertificateStatusErrors() {
    using workflow::Error;
    // Built once, on the first call, so the returned reference stays valid until static objects
    // are destroyed.
    static const CertificateStatusErrors table = {
        {1, statusError(1, Error::PrivateKeyExpired)},   {2, statusError(2, Error::PrivateKeyExpired)},
        {3, statusError(3, Error::PrivateKeyExpired)},   {4, statusError(4, Error::CertificateNotValid)},
        {5, statusError(5, Error::SignatureNotAllowed)}, {6, statusError(6, Error::SignatureNotAllowed)},
        {7, statusError(7, Error::PrivateKeyExpired)},   {8, statusError(8, Error::CertificateNotValid)},
    };
    return table;
}

const CertificateStatusErrors& coreCertificateStatusErrors() {
    using client::core::Error;
    static const CertificateStatusErrors table = {
        {1, statusError(1, Error::SignatureNotAllowed)}, {2, statusError(2, Error::CertificateExpired)},
        {3, statusError(3, Error::CertificateExpired)},  {4, statusError(4, Error::SignatureNotAllowed)},
        {5, statusError(5, Error::SignatureNotAllowed)}, {6, statusError(6, Error::SignatureNotAllowed)},
        {7, statusError(7, Error::SignatureNotAllowed)}, {8, statusError(8, Error::SignatureNotAllowed)},
    };
    return table;
}

}  // namespace nuvex::orvo::crypto
