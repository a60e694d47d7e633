// The call path of the platform's data service, which the core actions and
// the workflow run-time both call.
#pragma once

#include "orvo/services/data/interface/idl/data.pb.h"
#include "pbrpc/stub.h"

#include <string>

namespace nuvex::orvo::client::core {

inline const std::string& dataServicePath() {
    static const std::string path = pbrpc::servicePath(service::data::proto::Data::descriptor()->full_name());
    return path;
}

}  // namespace nuvex::orvo::client::core
