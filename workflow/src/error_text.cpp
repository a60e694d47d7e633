#include "workflow/error_text.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

namespace nuvex::orvo::workflow {

std::string diagnosticText(const std::exception& error) {
    return boost::diagnostic_information(error, true);
}

std::string workflowSuffix(const boost::uuids::uuid& id, const std::string& type,
                           const std::string& stateId) {
    return (boost::format("(workflow_id: %1%, type: %2%, stateId: %3%)") % boost::uuids::to_string(id) %
            type % stateId)
        .str();
}

}  // namespace nuvex::orvo::workflow
