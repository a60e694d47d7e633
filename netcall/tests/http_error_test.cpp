#include "netcall/http_error.h"

#include "netcall/auth_client.h"
#include "netcall/tls_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace nuvex::orvo::http::client {
namespace {

TEST(HttpErrorCategory, NamesAndTexts) {
    const auto& category = httpErrorCategory();
    EXPECT_STREQ(category.name(), "http");
    EXPECT_EQ(&category, &httpErrorCategory());

    const struct {
        int code;
        const char* text;
    } rows[] = {
        {400, "bad request"},
        {404, "not found"},
        {407, "proxy authentication required"},
        {414, "request-uri too large"},
        {418, "i'm a teapot"},
        {456, "unrecoverable error"},
        {500, "internal server error"},
        {511, "network authentication required"},
        {399, "unknown status, code: 399"},
        {419, "unknown status, code: 419"},
        {420, "unknown status, code: 420"},
        {421, "unknown status, code: 421"},
        {427, "unknown status, code: 427"},
        {430, "unknown status, code: 430"},
        {512, "unknown status, code: 512"},
        {599, "unknown status, code: 599"},
        {600, "unknown status, code: 600"},
        {0, "unknown status, code: 0"},
        {-7, "unknown status, code: -7"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(category.message(row.code), row.text) << row.code;
    }
}

TEST(HttpErrorCategory, TableHasEveryListedStatus) {
    // 43 statuses have texts; every one of them is a known text, all others
    // the fallback.
    int known = 0;
    for (int code = 100; code < 700; ++code) {
        const auto text = httpErrorCategory().message(code);
        if (text.rfind("unknown status, code: ", 0) != 0) ++known;
    }
    EXPECT_EQ(known, 43);
}

TEST(HttpErrorCategory, PlainEquivalence) {
    const std::error_code a(404, httpErrorCategory());
    EXPECT_EQ(a, std::error_code(404, httpErrorCategory()));
    EXPECT_NE(a, std::error_code(404, std::generic_category()));
    EXPECT_EQ(a.default_error_condition(), std::error_condition(404, httpErrorCategory()));
}

TEST(HttpErrorStatus, Bounds) {
    const struct {
        long status;
        bool error;
    } rows[] = {{0, false},  {200, false}, {399, false}, {400, true}, {404, true},
                {500, true}, {599, true},  {600, false}, {-1, false}};
    for (const auto& row : rows) EXPECT_EQ(isHttpErrorStatus(row.status), row.error) << row.status;
}

}  // namespace
}  // namespace nuvex::orvo::http::client

namespace nuvex::orvo::http::client {
namespace {

// Declared for later users: abstract, destructible through the base, and
// copyable as every interface of the library is.
static_assert(std::is_abstract_v<ITlsSettings> && std::has_virtual_destructor_v<ITlsSettings>);
static_assert(std::is_abstract_v<IAuthClient> && std::has_virtual_destructor_v<IAuthClient>);

TEST(ClientInterfaces, TlsSettingsAndAuthClientCanBeImplemented) {
    struct Tls : ITlsSettings {
        std::optional<std::filesystem::path> none;
        std::optional<std::string> noText;
        std::string pem = "PEM";
        bool verifyPeer() const override { return true; }
        bool verifyHost() const override { return true; }
        const std::optional<std::filesystem::path>& caInfo() const override { return none; }
        const std::optional<std::filesystem::path>& caPath() const override { return none; }
        const std::optional<std::filesystem::path>& crlFile() const override { return none; }
        const std::optional<std::string>& certificate() const override { return noText; }
        const std::string& certificateType() const override { return pem; }
        const std::optional<std::string>& privateKey() const override { return noText; }
        const std::string& privateKeyType() const override { return pem; }
        const std::optional<std::string>& engine() const override { return noText; }
    };
    struct Auth : IAuthClient {
        std::string login(const std::string& user, const std::string&) override { return "t-" + user; }
        std::string renew(const std::string& token) override { return token + "'"; }
    };
    std::unique_ptr<ITlsSettings> tls = std::make_unique<Tls>();
    std::unique_ptr<IAuthClient> auth = std::make_unique<Auth>();
    EXPECT_TRUE(tls->verifyPeer() && tls->verifyHost());
    EXPECT_EQ(auth->renew(auth->login("u", "p")), "t-u'");
}

}  // namespace
}  // namespace nuvex::orvo::http::client
