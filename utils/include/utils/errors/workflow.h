// Error category "workflow". Codes cross processes: never renumber them.
#pragma once

#include "utils/error_category.h"

namespace nuvex::orvo::workflow {

// Numbers run from 1 to 33 without a gap; 0 is kept out since an error code of that value converts
// to false and would pass for success.
enum class Error {
    NoSmevPrivateKey = 1,
    NoPersonPrivateKey = 2,
    NoCryptoProvider = 3,
    DocumentDataItemNotFound = 4,
    InvalidDocumentDataItemPath = 5,
    UnknownError = 6,
    InvalidSchemaFormat = 7,
    SchemaItemRequiresChildren = 8,
    SchemaMinMaxOccursNotPermitted = 9,
    SchemaItemNameNotUnique = 10,
    InvalidSchemaSimpleItemType = 11,
    NoValue = 12,
    InvalidValue = 13,
    MinOccursViolated = 14,
    MaxOccursViolated = 15,
    OneOfViolated = 16,
    // It is 17 here but 4 in "service.workflow", where 17 is CertificateExpired, so a number means
    // nothing without its category.
    WorkflowNotFound = 17,
    InvalidJsonPath = 18,
    InvalidJsonValue = 19,
    InvalidXmlFormat = 20,
    InvalidArgumentValue = 21,
    InvalidArgumentType = 22,
    NoFilesInZip = 23,
    InvalidSoap = 24,
    XsdValidationFailed = 25,
    PrivateKeyExpired = 26,
    InvalidDocumentData = 27,
    SignatureNotAllowed = 28,
    DownloadFileError = 29,
    UploadFileError = 30,
    InvalidSignature = 31,
    CertificateNotValid = 32,
    InvalidPersonSignature = 33,
};

// Categories compare by address, so equal codes match only if each call returns the same object.
const std::error_category& errorCategory();
// InvalidSoap, for example, becomes the value 24 paired with this category.
inline std::error_code make_error_code(Error e) {
    return std::error_code(static_cast<int>(e), errorCategory());
}

}  // namespace nuvex::orvo::workflow

ORVO_ENABLE_ERROR_CODE(nuvex::orvo::workflow::Error)
