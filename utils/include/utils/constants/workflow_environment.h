// The service's own XML namespace: the namespace of the XSLT extension
// functions that the workflow environment installs. Stylesheets of workflow
// definitions name it: never change it.
#pragma once

#include <string_view>

namespace nuvex::orvo::workflow {

inline constexpr std::string_view kOrvoXmlNamespaceUri = "urn:tarvik:nuvex:orvo";

}  // namespace nuvex::orvo::workflow
