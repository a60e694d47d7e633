/*
 * Turns the builder's header and payload messages into the text of a signed token. sign first
 * stamps the algorithm and the times into both messages, then prints each as JSON, encodes it as
 * base64url and runs the HMAC over the encoded text, so the signature covers exactly the
 * characters sent. The intermediate pieces sit in buffers that overwrite themselves on scope exit.
 */
#include "jwt/builder.h"

#include "clock.h"

#include "jwt/hmac.h"
#include "pbconvert/json.h"
#include "utils/base64.h"

#include <limits>

namespace nuvex::orvo::jwt {
namespace {

struct WipedString {
    std::string text;
    ~WipedString() { crypto::secureWipe(text.size(), text.data(), nullptr); }
};

// Base64 made base64url in place, so that no copy of a part is left
// unwiped.
WipedString base64Url(const char* data, std::size_t size) {
    WipedString part{toBase64(data, size)};
    std::string& text = part.text;
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return part;
}

WipedString jsonPart(const google::protobuf::Message& message) {
    const WipedString json{protobuf3ToJson(message)};
    return base64Url(json.text.data(), json.text.size());
}

}  // namespace

crypto::SecureString JwtBuilder::sign(const std::string& alg, const crypto::SecureBytes& key,
                                      std::uint64_t lifetime, const crypto::ProviderPtr& provider) {
    header_.set_alg(alg);
    const std::uint64_t now = secondsSince1970();
    payload_.set_iat(now);
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // Testing against the room left above now avoids the overflow: with the largest lifetime, now
    // + lifetime would wrap to now - 1, an expiry already past.
    payload_.set_exp(lifetime > last - now ? last : now + lifetime);

    const WipedString headerPart = jsonPart(header_);
    const WipedString payloadPart = jsonPart(payload_);
    const crypto::SecureBytes code = calcHmac(alg, key, provider, headerPart.text, payloadPart.text);
    const WipedString signaturePart = base64Url(code.data(), code.size());

    std::string token;
    // Room for both dots too, so no append reallocates and leaves part of the token behind
    // unwiped.
    token.reserve(headerPart.text.size() + payloadPart.text.size() + signaturePart.text.size() + 2);
    token.append(headerPart.text)
        .append(1, '.')
        .append(payloadPart.text)
        .append(1, '.')
        .append(signaturePart.text);
    return crypto::SecureString(std::move(token), provider);
}

}  // namespace nuvex::orvo::jwt
