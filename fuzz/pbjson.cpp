// jsonToProtobuf3 into messages of the system: a workflow request (nested
// and repeated messages, Struct values) and a view filter (enumerations,
// 64-bit extremes, oneofs) read strictly, and the global settings read the way their loader reads them,
// letting unknown members pass. What was read is written back and read again,
// and the Structs of the workflow request are written by the direct writer
// exactly as by the library's printer.
#include "reached.h"

#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"
#include "utils/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void read(const std::string& json, google::protobuf::Message& message, bool ignoreUnknown) {
    using namespace nuvex::orvo;
    JsonParseOptions options;
    options.ignore_unknown_fields = ignoreUnknown;
    try {
        jsonToProtobuf3(json, message, options);
    } catch (const Exception&) {
        return;
    }
    fuzz::reached();
    const std::string written = protobuf3ToJson(message);
    std::unique_ptr<google::protobuf::Message> again(message.New());
    jsonToProtobuf3(written, *again, options);
}

}  // namespace

// Both writers give one text for a Struct, or fail alike.
void writeStructBothWays(const google::protobuf::Struct& message) {
    using namespace nuvex::orvo;
    std::string direct, printed;
    bool directFailed = false, printFailed = false;
    try {
        direct = structToJson(message);
    } catch (const Exception&) {
        directFailed = true;
    }
    try {
        printed = protobuf3ToJson(message);
    } catch (const Exception&) {
        printFailed = true;
    }
    if (direct != printed || directFailed != printFailed) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nuvex::orvo;
    const std::string json(reinterpret_cast<const char*>(data), size);
    service::workflow::proto::CreateWorkflowRequest request;
    read(json, request, false);
    for (const auto& event : request.events()) {
        writeStructBothWays(event.document_data());
        writeStructBothWays(event.json_value());
    }
    service::data::proto::GetWorkflowViewsRequest views;
    read(json, views, false);
    client::core::proto::GlobalSettings settings;
    read(json, settings, true);
    return 0;
}
