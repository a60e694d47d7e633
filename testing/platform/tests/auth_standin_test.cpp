// The stand-in's login and token routes, as the core meets them.
#include "jwt/token.h"
#include "testing/platform_standin.h"
#include "utils/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace nuvex::orvo::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Sets only the name and password; state, role, lifetime and personId keep the defaults of
// StandinUser, so a test overrides just the ones it checks.
StandinUser makeUser(std::string name, std::string password) {
    StandinUser user;
    user.name = std::move(name);
    user.password = std::move(password);
    return user;
}

class AuthStandinTest : public ::testing::Test {
protected:
    // The extra address is the one that AnswersOnTheSecondLoopbackAddressToo connects to; without
    // it that test has nothing to reach.
    static void SetUpTestSuite() {
        standin_ = std::make_unique<PlatformStandin>(std::vector<std::string>{"127.0.0.2"});
    }
    static void TearDownTestSuite() { standin_.reset(); }
    void SetUp() override { standin_->reset(); }

    // Sends the credentials as HTTP Basic, the base64 of "name:password", with an empty body. A
    // name must not contain a colon, since the first one ends the name.
    static HttpReply login(const std::string& name, const std::string& password) {
        return httpRequest(standin_->port(), "POST", "/auth/new", "",
                           {{"Authorization", "Basic " + toBase64(name + ":" + password)}});
    }
    // The token is sent as given, so a test can also pass text that was never issued, such as
    // "a.b.c".
    static HttpReply withToken(const std::string& path, const std::string& token) {
        return httpRequest(standin_->port(), "POST", path, "", {{"Authorization", "Bearer " + token}});
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static inline std::unique_ptr<PlatformStandin> standin_;
};

TEST_F(AuthStandinTest, LoginIssuesATokenOfThePayloadRule) {
    StandinUser user = makeUser("ivanov", "secret");
    user.role = "OPERATOR";
    user.lifetime = std::chrono::seconds(90);
    user.personId = "6f1f6c9e-0d8a-4d55-9d2b-6b1b7d3e7a10";
    standin_->addUser(user);
    const HttpReply reply = login("ivanov", "secret");
    ASSERT_EQ(reply.status, 200u) << reply.body;

    // The reply body is the bare token, with no JSON around it.
    jwt::JwtToken token(reply.body);
    token.ensureHeaderParsed();
    token.ensurePayloadParsed();  // throws unless the claims follow the rule
    EXPECT_EQ(token.header().typ(), "JWT");
    EXPECT_EQ(token.header().alg(), "HS256");
    EXPECT_EQ(token.payload().iss(), "CA");
    EXPECT_EQ(token.payload().pid(), *user.personId);
    // The test sets no group, so only the length is checked: 36 characters, the same as the
    // personId above.
    EXPECT_EQ(token.payload().gid().size(), 36u);
    EXPECT_EQ(token.payload().rol(), "OPERATOR");
    // Comparing the difference with the 90 seconds set above keeps the check independent of the
    // current time.
    EXPECT_EQ(token.payload().exp() - token.payload().iat(), 90u);
    EXPECT_TRUE(token.payload().acc());
    EXPECT_THAT(standin_->tokens().issued, Contains(reply.body));
    // The request log has the login too.
    EXPECT_EQ(standin_->requests().back().path, "/auth/new");
}

TEST_F(AuthStandinTest, RefusedLoginsCarryThePlatformsErrorHeaders) {
    standin_->addUser(makeUser("ivanov", "secret"));
    StandinUser blocked = makeUser("petrov", "pw");
    blocked.state = StandinUser::State::Blocked;
    standin_->addUser(blocked);
    StandinUser denied = makeUser("sidorov", "pw");
    denied.state = StandinUser::State::Denied;
    standin_->addUser(denied);

    struct Row {
        std::string name, password;
        unsigned status;
        std::string code;
    };
    // A wrong password and an unknown name get the same 401 and code 20, so the reply does not
    // tell them apart. The blocked and denied users send the right password and still get 403,
    // told apart by codes 19 and 21.
    for (const Row& row : std::vector<Row>{{"ivanov", "wrong", 401, "20"},
                                           {"nobody", "secret", 401, "20"},
                                           {"petrov", "pw", 403, "19"},
                                           {"sidorov", "pw", 403, "21"}}) {
        SCOPED_TRACE(row.name);
        const HttpReply reply = login(row.name, row.password);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.header("X-ORVO-Error-Category"), "service.auth_jwt");
        EXPECT_EQ(reply.header("X-ORVO-Error-Code"), row.code);
    }
    // No Authorization header at all, unlike the rows above.
    EXPECT_EQ(httpRequest(standin_->port(), "POST", "/auth/new").status, 401u);
}

TEST_F(AuthStandinTest, ExpandRenewsUntilTheTokenIsRevoked) {
    standin_->addUser(makeUser("ivanov", "secret"));
    const std::string token = login("ivanov", "secret").body;
    const HttpReply expanded = withToken("/auth/expand", token);
    ASSERT_EQ(expanded.status, 200u);
    jwt::JwtToken renewed(expanded.body);
    renewed.ensurePayloadParsed();
    // Both tokens are parsed so that their claims can be compared: the renewed one must stay with
    // the same person.
    jwt::JwtToken first(token);
    first.ensurePayloadParsed();
    EXPECT_EQ(renewed.payload().pid(), first.payload().pid());

    EXPECT_EQ(withToken("/auth/revoke", token).status, 200u);
    EXPECT_THAT(standin_->tokens().revoked, Contains(token));
    // Revoking covers one token string, not the login: the first token is refused from here on,
    // while the one renewed from it can still be expanded.
    EXPECT_EQ(withToken("/auth/expand", token).status, 401u);
    EXPECT_EQ(withToken("/auth/expand", expanded.body).status, 200u);
    // Has the three dotted parts of a JWT but was never issued, so both routes refuse it.
    EXPECT_EQ(withToken("/auth/expand", "a.b.c").status, 401u);
    EXPECT_EQ(withToken("/auth/revoke", "a.b.c").status, 401u);
}

TEST_F(AuthStandinTest, AnswersOnTheSecondLoopbackAddressToo) {
    standin_->addUser(makeUser("ivanov", "secret"));
    // httpRequest() is given only a port, so curl is used to reach the other address. It drops the
    // body and prints just the status code; the quotes are for the shell that popen starts.
    const std::string command =
        "curl -s -o /dev/null -w '%{http_code}' --noproxy '*' -X POST -u ivanov:secret "
        "http://127.0.0.2:" +
        std::to_string(standin_->port()) + "/auth/new";
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 16> out{};
    const std::size_t n = fread(out.data(), 1, out.size() - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(out.data(), n), "200");
}

TEST_F(AuthStandinTest, TheFileServerKeepsContentsForValidTokensOnly) {
    standin_->addUser(makeUser("ivanov", "secret"));
    const std::string token = login("ivanov", "secret").body;
    const std::string id = "0d6f2c1a-0000-4000-8000-00000000001f";
    const HttpHeaders bearer{{"Authorization", "Bearer " + token}};
    // The id is well formed but nothing is kept under it yet, hence 404 and not 400.
    EXPECT_EQ(httpRequest(standin_->port(), "GET", "/download/" + id, "", bearer).status, 404u);
    EXPECT_EQ(httpRequest(standin_->port(), "POST", "/upload/" + id, "abc", bearer).status, 200u);
    EXPECT_EQ(standin_->file(id), "abc");
    EXPECT_EQ(httpRequest(standin_->port(), "GET", "/download/" + id, "", bearer).body, "abc");
    const HttpReply fresh = httpRequest(standin_->port(), "POST", "/upload", "new", bearer);
    ASSERT_EQ(fresh.status, 200u);
    EXPECT_EQ(standin_->file(fresh.body), "new");
    // The explicit length of 2 is needed: without it the string would end at the leading zero byte
    // and be empty.
    standin_->putFile(id, std::string("\0\xff", 2));
    EXPECT_EQ(httpRequest(standin_->port(), "GET", "/download/" + id, "", bearer).body,
              std::string("\0\xff", 2));
    EXPECT_EQ(standin_->file("0d6f2c1a-0000-4000-8000-000000000000"), std::nullopt);

    // The same id in capitals is rejected as malformed, although contents are kept under its
    // lower-case form.
    EXPECT_EQ(
        httpRequest(standin_->port(), "GET", "/download/0D6F2C1A-0000-4000-8000-00000000001F", "", bearer)
            .status,
        400u);
    EXPECT_EQ(httpRequest(standin_->port(), "GET", "/download/" + id).status, 401u);
    // Revoking comes last because the same bearer header serves all the calls above; afterwards
    // both download and upload refuse it.
    EXPECT_EQ(withToken("/auth/revoke", token).status, 200u);
    EXPECT_EQ(httpRequest(standin_->port(), "GET", "/download/" + id, "", bearer).status, 401u);
    EXPECT_EQ(httpRequest(standin_->port(), "POST", "/upload/" + id, "x", bearer).status, 401u);
}

}  // namespace
}  // namespace nuvex::orvo::testing
