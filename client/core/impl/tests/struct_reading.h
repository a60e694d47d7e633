// Reading what the tests' platform stand-in stored: its JSON as a protobuf
// Struct, a member of one (a null value when absent), and ids as text.
#pragma once

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>

namespace nuvex::orvo::client::core::struct_reading {

inline std::string text(const boost::uuids::uuid& id) {
    return boost::uuids::to_string(id);
}

inline google::protobuf::Struct parse(const std::string& json) {
    google::protobuf::Struct result;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &result).ok()) << json;
    return result;
}

inline const google::protobuf::Value& at(const google::protobuf::Struct& s, const std::string& key) {
    static const google::protobuf::Value none;
    auto it = s.fields().find(key);
    return it == s.fields().end() ? none : it->second;
}

}  // namespace nuvex::orvo::client::core::struct_reading
