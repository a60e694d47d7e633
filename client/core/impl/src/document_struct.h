// The document data of a workflow as the platform's Struct, made straight
// from the document's RapidJSON value, without writing JSON text for the
// protobuf reader to read again.
#pragma once

#include <google/protobuf/struct.pb.h>
#include <rapidjson/document.h>

namespace nuvex::orvo::client::core::aux {

// Fills `target` (cleared first) with the Struct that the JSON text of
// `value` reads into: numbers as doubles, null, strings, booleans, arrays as
// lists and objects as structs. False when the text would not read (a root
// that is no object, text that is not UTF-8, a number that is not finite,
// a key given twice, nesting deeper than the reader takes): the caller then
// goes through the text, whose reading says what is wrong.
bool documentStruct(const rapidjson::Value& value, google::protobuf::Struct& target);

}  // namespace nuvex::orvo::client::core::aux
