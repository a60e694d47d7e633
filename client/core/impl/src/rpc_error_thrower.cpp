/*
 * Rebuilds a typed exception from an error that comes as three plain values: a number, a category
 * name and a text. The name is looked up in a fixed table of categories; a match keeps the number
 * within that category, and a miss drops both number and name in favour of ServerError. Both
 * outcomes are throws, so the call never returns normally.
 */
#include "core/rpc_error_thrower.h"

#include "abstract_workflow/error.h"
#include "netcall/http_error.h"
#include "packcore/zip_error.h"
#include "pbrpc/error.h"
#include "transferloop/error.h"
#include "utils/errors/client_core.h"
#include "utils/errors/pbconvert.h"
#include "utils/errors/service_admin.h"
#include "utils/errors/service_data.h"
#include "utils/errors/service_journal.h"
#include "utils/errors/service_monit.h"
#include "utils/errors/service_workflow.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/system_category.h"
#include "xml_document/error.h"
#include "xmldsig/error.h"

#include <array>
#include <string_view>

namespace nuvex::orvo::client::core {

namespace {

using CategoryAccessor = const std::error_category& (*)();

struct KnownCategory {
    std::string_view name;
    CategoryAccessor category;
};

// The categories whose codes keep their meaning inside the core, in the
// order of comparison.
const std::array<KnownCategory, 16>& knownCategories() {
    // The size must equal the number of rows. With fewer rows the rest would hold an empty name
    // and a null accessor, and an empty category name would then match one and call it.
    static const std::array<KnownCategory, 16> table = {{
        {"zip", zip::errorCategory},
        {"xmldsig", xmldsig::errorCategory},
        {"xml", xml::errorCategory},
        {"workflow", workflow::errorCategory},
        {"abstract_workflow", abstract_workflow::errorCategory},
        {"pbconvert", pbConvertCategory},
        {"curl", curl::errorCategory},
        {"http", http::client::httpErrorCategory},
        {"crypto", cryptoCategory},
        {"service.data", service::data::errorCategory},
        {"service.workflow", service::workflow::errorCategory},
        {"service.admin", service::admin::errorCategory},
        {"service.monit", service::monit::errorCategory},
        {"nginx", nginx::errorCategory},
        {"service.journal", service::journal::errorCategory},
        {"client_core", client::core::errorCategory},
    }};
    return table;
}

}  // namespace

void RpcErrorThrower::operator()(int code, const std::string& category, const std::string& message) const {
    for (const KnownCategory& known : knownCategories()) {
        // The first equal name wins: code 15 with "client_core" becomes error_code(15) of the
        // core's own category, which callers can compare with its Error values.
        if (known.name == category) ORVO_THROW(Exception(std::error_code(code, known.category()), message));
    }
    // The unknown category is not mentioned in the exception.
    if (message.empty()) ORVO_THROW(Exception(Error::ServerError));
    ORVO_THROW(Exception(Error::ServerError, message));
}

}  // namespace nuvex::orvo::client::core
