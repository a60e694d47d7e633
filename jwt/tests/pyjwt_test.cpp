// Tokens across the wire with PyJWT (Debian's python3-jwt): its tokens that
// fit the schema pass the check and the others are refused; our tokens pass
// PyJWT's verification.
#include "support.h"

#include "jwt/builder.h"
#include "jwt/check.h"
#include "jwt/hmac.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace nuvex::orvo::jwt {
namespace {

using softcsp::testing::toHex;
using testing::ThrowsTokenError;

// Runs the peer script over a JSON list of requests; one output line each.
std::vector<std::string> pyjwt(const std::vector<std::string>& requests) {
    // A missing variable fails the test but does not stop it, so the path below falls back to an
    // empty string; building a std::string from the null pointer would be undefined.
    const char* source = std::getenv("ORVO_TEST_SOURCE_DIR");
    if (!source) ADD_FAILURE() << "ORVO_TEST_SOURCE_DIR names the source tree";
    std::string list = "[";
    // The list holds only its bracket before the first request, so a size above 1 means that a
    // comma is needed. No requests give "[]".
    for (const auto& r : requests) list += (list.size() > 1 ? "," : "") + r;
    list += "]";
    // All requests go to one run of the script, as a single JSON argument.
    const auto result = orvo::testing::runPeer(
        {ORVO_PYTHON3, std::string(source ? source : "") + "/jwt/tests/pyjwt_peer.py", list});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), requests.size()) << result.out;
    // Callers pair the lines with their requests by index. After a short output the missing lines
    // become empty strings, so those rows fail by themselves and nothing is read past the end.
    lines.resize(requests.size());
    return lines;
}

class PyJwt : public ::testing::Test {
protected:
    // The payload and headers are pasted in as JSON, unquoted, which is why "null" stands for no
    // extra headers. Nothing is escaped; the key goes as hex so that any byte fits into a JSON
    // string. A null key pointer means key_.
    std::string encode(const char* alg, const std::string& payload, const std::string& headers = "null",
                       const crypto::SecureBytes* key = nullptr) const {
        const std::string hex = toHex((key ? *key : key_).bytes());
        return R"({"op":"encode","alg":")" + std::string(alg) + R"(","key":")" + hex + R"(","payload":)" +
               payload + R"(,"headers":)" + headers + "}";
    }

    std::string payload(std::uint64_t iat, std::uint64_t exp, const std::string& extra = "") const {
        std::string p = testing::payloadJson(iat, exp);
        // Puts the extra claims just before the closing brace, so extra must be empty or begin
        // with a comma: ,"nbf":1 turns the end "acc":true} into "acc":true,"nbf":1}.
        p.insert(p.size() - 1, extra);
        return p;
    }

    crypto::SecureBytes key_ = testing::keyOf("a secret of thirty-two bytes ok!");
    // As long as key_, so that only the content of the key can make the signature differ.
    crypto::SecureBytes otherKey_ = testing::keyOf("another secret of 32 bytes here!");
    // Read once for each test, so all its payloads are built around the same moment. JwtCheck is
    // not given this value.
    std::uint64_t now_ = testing::now();
};

TEST_F(PyJwt, ItsTokensThatFitTheSchemaPass) {
    struct Row {
        const char* name;
        std::string request;
        const char* error;  // null: passes
    };
    // Issued a little in the past and valid for an hour, so the time taken by the peer run does
    // not matter.
    const std::string fits = payload(now_ - 10, now_ + 3600);
    // The "alg none" request is written out because encode() always quotes a key and this one
    // needs null. Its token has an empty third part, so it ends in a dot and is refused when
    // split, before any signature is compared. With the leeway of 300 seconds, a token that
    // expired 306 seconds ago fails, and one that expired 200 seconds ago passes with 100 to spare
    // for a slow run.
    const Row rows[] = {
        {"HS256", encode("HS256", fits), nullptr},
        {"HS384", encode("HS384", fits), nullptr},
        {"HS512", encode("HS512", fits), nullptr},
        {"with group and claims lists",
         encode("HS256", payload(now_, now_ + 60, R"(,"gid":"g","rts":["r"])")), nullptr},
        {"explicit typ", encode("HS256", fits, R"({"typ":"JWT"})"), nullptr},
        {"other key", encode("HS256", fits, "null", &otherKey_), "invalid signature"},
        {"alg none", R"({"op":"encode","alg":"none","key":null,"payload":)" + fits + "}",
         "invalid jwt token"},
        {"key id header", encode("HS256", fits, R"({"kid":"k1"})"), "invalid token format"},
        {"typ other than JWT", encode("HS256", fits, R"({"typ":"at+jwt"})"), "invalid header"},
        {"not-before claim", encode("HS256", payload(now_, now_ + 60, R"(,"nbf":1)")),
         "invalid token format"},
        {"expired", encode("HS256", payload(now_ - 7200, now_ - 301 - 5)), "invalid time"},
        {"expired within the leeway", encode("HS256", payload(now_ - 7200, now_ - 200)), nullptr},
    };
    std::vector<std::string> requests;
    for (const Row& row : rows) requests.push_back(row.request);
    const auto tokens = pyjwt(requests);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].name) + ": " + tokens[i]);
        // The algorithm each token was made with is the one expected.
        const std::string name = rows[i].name;
        // The algorithm follows from the row's name, so renaming the HS384 or HS512 row would
        // change what is expected. All other rows, "alg none" included, are checked as HS256.
        const char* alg = name == "HS384" ? kHs384 : name == "HS512" ? kHs512 : kHs256;
        if (rows[i].error)
            EXPECT_THAT([&] { JwtCheck(tokens[i], alg, key_, nullptr, 300); },
                        ThrowsTokenError(rows[i].error));
        else
            EXPECT_NO_THROW(JwtCheck(tokens[i], alg, key_, nullptr, 300));
    }
}

TEST_F(PyJwt, VerifiesOurTokens) {
    std::vector<std::string> requests;
    std::vector<std::string> expected;
    for (const char* alg : {"HS256", "HS384", "HS512"}) {
        // A fresh builder for each algorithm keeps the claims and times of one token out of the
        // next.
        JwtBuilder builder;
        builder.header().set_typ("JWT");
        builder.payload().set_iss("CA");
        builder.payload().set_pid("5c1f4e2a-8d3b-4f6e-9a7c-2b1d0e9f8a7b");
        builder.payload().set_rol("OPERATOR");
        builder.payload().set_acc(true);
        const std::string token = builder.sign(alg, key_, 600, nullptr).value();
        const std::string hex = toHex(key_.bytes());
        const std::string otherHex = toHex(otherKey_.bytes());
        // Each token is sent twice, first with the right key and then with the other one; the two
        // expected lines are added in the same order.
        requests.push_back(R"({"op":"decode","alg":")" + std::string(alg) + R"(","key":")" + hex +
                           R"(","token":")" + token + R"("})");
        requests.push_back(R"({"op":"decode","alg":")" + std::string(alg) + R"(","key":")" + otherHex +
                           R"(","token":")" + token + R"("})");
        // The times were not set by the test, so they can be read only after sign() has filled
        // them in.
        const std::string iat = std::to_string(builder.payload().iat());
        const std::string exp = std::to_string(builder.payload().exp());
        // Compared character by character, so the key order counts too. The times are expected as
        // quoted strings, and rts as an empty list although it was not set.
        expected.push_back(
            R"({"acc":true,"exp":")" + exp + R"(","iat":")" + iat +
            R"(","iss":"CA","pid":"5c1f4e2a-8d3b-4f6e-9a7c-2b1d0e9f8a7b","rol":"OPERATOR","rts":[]})");
        expected.push_back("error: InvalidSignatureError");
    }
    EXPECT_EQ(pyjwt(requests), expected);
}

}  // namespace
}  // namespace nuvex::orvo::jwt
