// Representative messages of every schema for the JSON mapping tests: nested
// and repeated messages, real and synthetic oneofs, optional fields set to
// their defaults, repeated enumerations, bytes, 64-bit extremes, Struct
// values, escapes and Cyrillic text.
#pragma once

#include <google/protobuf/message.h>

#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::testing {

struct SampleMessage {
    std::string name;
    std::shared_ptr<google::protobuf::Message> message;
};

std::vector<SampleMessage> sampleMessages();

// The schema files that declare the samples' types, as protoc imports them.
std::vector<std::string> sampleSchemaFiles();

}  // namespace nuvex::orvo::testing
