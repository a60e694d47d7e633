// Reading the platform's JSON answers into RapidJSON documents: without
// recursion, so that no nesting depth can exhaust a coroutine's stack, and
// with correctly rounded numbers, so that texts written again from them read
// back to the same values.
#pragma once

#include <rapidjson/document.h>

#include <string_view>

namespace nuvex::orvo::client::core {

// Fills `document` from `text`; false, with the document left as it was,
// where the text is no JSON.
bool parsePlatformJson(std::string_view text, rapidjson::Document& document);

}  // namespace nuvex::orvo::client::core
