// The start-up constants that are not constexpr: the status-error tables,
// whose codes need their categories, and the process-wide mutexes.

#include "utils/constants/certificate_status.h"
#include "utils/constants/core_server.h"
#include "utils/constants/xmldsig.h"
#include "utils/errors/client_core.h"
#include "utils/errors/workflow.h"

namespace nuvex::orvo {
namespace {

// Each table row gives its number twice, as the key and here for the text; the two must agree.
// make_error_code is found through the namespace of E, so one template serves both error enums.
template <class E>
crypto::CertificateStatusError statusError(std::uint32_t status, E code) {
    return {make_error_code(code), crypto::certificateStatusText(status)};
}

}  // namespace

namespace crypto {

const CertificateStatusErrors& checkCertificateStatusErrors() {
    using workflow::Error;
    // Built on the first call, with the language's thread-safe initialisation of local statics, so
    // even another file's static initialiser gets a complete table. Only 1 to 8 have rows.
    static const CertificateStatusErrors table = {
        {1, statusError(1, Error::PrivateKeyExpired)}, {2, statusError(2, Error::PrivateKeyExpired)},
        {3, statusError(3, Error::PrivateKeyExpired)}, {4, statusError(4, Error::PrivateKeyExpired)},
        {5, statusError(5, Error::PrivateKeyExpired)}, {6, statusError(6, Error::SignatureNotAllowed)},
        {7, statusError(7, Error::PrivateKeyExpired)}, {8, statusError(8, Error::CertificateNotValid)},
    };
    return table;
}

}  // namespace crypto

namespace client::core {

// The caller does the locking; this only hands out a reference to one mutex, constructed on first
// use.
std::mutex& loginMutex() {
    static std::mutex mutex;
    return mutex;
}

// The same number can mean another error than in the workflow table: 2 gives CertificateExpired
// here but PrivateKeyExpired there.
const crypto::CertificateStatusErrors& certificateStatusErrors() {
    static const crypto::CertificateStatusErrors table = {
        {1, statusError(1, Error::SignatureNotAllowed)}, {2, statusError(2, Error::CertificateExpired)},
        {3, statusError(3, Error::CertificateExpired)},  {4, statusError(4, Error::SignatureNotAllowed)},
        {5, statusError(5, Error::SignatureNotAllowed)}, {6, statusError(6, Error::SignatureNotAllowed)},
        {7, statusError(7, Error::SignatureNotAllowed)}, {8, statusError(8, Error::SignatureNotAllowed)},
    };
    return table;
}

}  // namespace client::core

namespace xmldsig {

std::mutex& gostRegistrationMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace xmldsig
}  // namespace nuvex::orvo
