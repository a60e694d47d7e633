// XsdUnit: the record of the XML schema of SMEV 3 exchanges that a workflow's
// documents follow, with its signing settings, as the platform's monitoring
// service describes a schema. A workflow carries one record or none
// (WorkflowData::xsdUnit); the XSD unit actions read it under the workflow's
// data lock.
#pragma once

#include <optional>
#include <string>

namespace nuvex::orvo::workflow {

struct XsdUnit {
    // Documents of the unit carry a person's signature.
    bool signature_person = false;
    // Attachments of the unit carry a person's signature.
    bool attachment_signature_person = false;
    std::string smev3_version;
    // "DIRECTIVE" names the directive protocol; compared byte for byte.
    std::string protocol;
    // Under the directive protocol, what the person signs: "SIGN_ALL",
    // "SIGN_REQUEST_DATA" or "SIGN_RECORD_CONTENT".
    std::optional<std::string> directive_person_signature;
    // Under the directive protocol, whether the organisation signs a single
    // record.
    std::optional<bool> directive_gov_org_sign_one_record;
};

}  // namespace nuvex::orvo::workflow
