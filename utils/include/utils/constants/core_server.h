// Names the core server works with: the files of its work folder and of a
// user session's folder, the headers of the local HTTP interface, and the
// reply headers and roles of the login route.
//
// The names are part of the files on disk and of what the desktop program
// reads: keep them.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace nuvex::orvo::client::core {

inline constexpr std::string_view kPersonalSettingsFileName = "personal_settings.json";
inline constexpr std::string_view kGlobalSettingsFileName = "global_settings.json";
// The settings file of a user session.
inline constexpr std::string_view kSessionSettingsFileName = "settings.json";
// The folder of a user session's file-content store.
inline constexpr std::string_view kFileContentDirName = "file_content";

inline constexpr std::string_view kContentLengthHeader = "Content-Length";
inline constexpr std::string_view kConnectionHeader = "Connection";
inline constexpr std::string_view kKeepAlive = "Keep-Alive";
inline constexpr std::string_view kClose = "Close";

using HttpHeader = std::pair<std::string_view, std::string_view>;

// The name of the "client_core" category, as the permission-denied reply
// carries it.
inline constexpr std::string_view kClientCoreCategoryName = "client_core";

// Reply headers of the login route, in the order they are written.
inline constexpr std::array<HttpHeader, 1> kEmptyReplyHeaders = {{
    {kContentLengthHeader, "0"},
}};
inline constexpr std::array<HttpHeader, 4> kPermissionDeniedHeaders = {{
    {kContentLengthHeader, "0"},
    {"X-ORVO-Error-Message", "permission denied"},
    {"X-ORVO-Error-Code", "403"},
    {"X-ORVO-Error-Category", kClientCoreCategoryName},
}};

inline constexpr std::string_view kUserRole = "USER";
inline constexpr std::string_view kOperatorRole = "OPERATOR";
// The roles that may log in to the core.
inline constexpr std::array<std::string_view, 2> kLoginRoles = {kUserRole, kOperatorRole};

constexpr bool isLoginRole(std::string_view role) {
    for (std::string_view r : kLoginRoles) {
        if (r == role) return true;
    }
    return false;
}

}  // namespace nuvex::orvo::client::core
