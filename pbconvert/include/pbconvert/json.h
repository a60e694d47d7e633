// The one JSON form of every protobuf message of the system.
//
// `protobuf3ToJson` writes compact JSON with the schema's field names (not
// lowerCamelCase), enumerators by name, and fields without presence printed
// even at their defaults; unset `optional` and message fields are left out.
// `jsonToProtobuf3` reads JSON into a message, strictly unless the caller
// lets unknown members pass. Both are thin, fixed configurations of the
// protobuf library's JSON utilities.
//
// Failures throw Exception of the "pbconvert" category: code 11 when reading
// fails, 15 when writing fails, with the library's status code and the kind
// of fault attached as TagErrorDetails. A reading fault names where it is (a
// byte offset or the schema's field path) and quotes none of the input, so
// the text may be logged. Input nested deeper than 100 objects and arrays is
// refused before conversion. The functions keep no state and may be called from any
// number of threads at once (each on its own message).
#pragma once

#include "utils/errors/pbconvert.h"

#include <google/protobuf/message.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <istream>
#include <string>
#include <system_error>
#include <vector>

namespace nuvex::orvo {

// Fields `ignore_unknown_fields` and `case_insensitive_enum_parsing`; both
// off by default, which is how every caller but the global settings loader
// reads.
using JsonParseOptions = google::protobuf::util::JsonParseOptions;

std::string protobuf3ToJson(const google::protobuf::Message& message);

// The same text for a Struct, byte for byte (its members in the map's
// order), written from the Struct itself rather than through its binary
// form and the library's type resolver; what it does not write itself (a
// value of no kind, a number that is not finite, text that is not UTF-8,
// deep nesting) it leaves to protobuf3ToJson.
std::string structToJson(const google::protobuf::Struct& message);

// Reads everything that remains in the stream; enumerator names must match
// letter for letter.
void jsonToProtobuf3(std::istream& in, google::protobuf::Message& message, bool ignoreUnknownFields);
void jsonToProtobuf3(const std::string& json, google::protobuf::Message& message,
                     const JsonParseOptions& options = JsonParseOptions());
void jsonToProtobuf3(const std::vector<char>& json, google::protobuf::Message& message,
                     const JsonParseOptions& options = JsonParseOptions());

inline const std::error_category& pbconvertErrorCategory() {
    return pbConvertCategory();
}

}  // namespace nuvex::orvo
