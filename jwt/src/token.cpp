#include "jwt/token.h"

#include "pbconvert/json.h"
#include "utils/base64.h"
#include "utils/exception.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace nuvex::orvo::jwt {
namespace {

// A part back to bytes: base64url to Base64, then the lenient decoder (line
// breaks anywhere, any trailing "="). The Base64 copy is wiped.
crypto::SecureBytes decodePart(const crypto::SecureString& part) {
    struct Wiped {
        std::string text;
        ~Wiped() { crypto::secureWipe(text.size(), text.data(), nullptr); }
    } base64{base64UrlToBase64(part.data(), part.size())};
    return crypto::SecureBytes(fromBase64(base64.text), nullptr);
}

}  // namespace

JwtToken::JwtToken(const char* text, std::size_t size) {
    parseToken(text, size);
}

void JwtToken::parseToken(const char* text, std::size_t size) {
    // A part runs to the next dot; the split stops once the part just read
    // and its dot reach the end, so one trailing dot adds no part.
    std::string_view parts[4];
    std::size_t count = 0;
    const std::string_view all(text, size);
    for (std::size_t at = 0; count < 4;) {
        std::size_t end = all.find('.', at);
        if (end == std::string_view::npos) end = size;
        parts[count++] = all.substr(at, end - at);
        if (end + 1 >= size) break;
        at = end + 1;
    }
    if (count != 3) ORVO_THROW(std::runtime_error("invalid jwt token"));

    signature_.reset();
    payload_.reset();
    header_.reset();
    headerPart_.assign(std::string(parts[0]));
    payloadPart_.assign(std::string(parts[1]));
    signaturePart_.assign(std::string(parts[2]));
}

void JwtToken::ensureHeaderParsed() {
    if (header_) return;
    try {
        const crypto::SecureBytes json = decodePart(headerPart_);
        header_.emplace();
        jsonToProtobuf3(json.bytes(), *header_);
        if (!header_->has_typ() || !header_->has_alg()) ORVO_THROW(std::runtime_error("invalid jwt token"));
    } catch (...) {
        header_.reset();
        throw;
    }
}

void JwtToken::ensurePayloadParsed() {
    if (payload_) return;
    try {
        const crypto::SecureBytes json = decodePart(payloadPart_);
        payload_.emplace();
        jsonToProtobuf3(json.bytes(), *payload_);
        const JwtPayload& p = *payload_;
        if (!p.has_iss() || p.iss() != "CA" || !p.has_pid() || !p.has_rol() || !p.has_iat() || !p.has_exp() ||
            !p.has_acc())
            ORVO_THROW(std::runtime_error("invalid jwt token"));
    } catch (...) {
        payload_.reset();
        throw;
    }
}

void JwtToken::ensureSignatureDecoded() {
    if (!signature_) signature_.emplace(decodePart(signaturePart_));
}

void JwtToken::ensureTokenParsed() {
    try {
        ensureHeaderParsed();
        ensurePayloadParsed();
        ensureSignatureDecoded();
    } catch (const std::exception&) {
        ORVO_THROW(std::runtime_error("invalid token format"));
    }
}

bool JwtToken::isValidHeader() {
    try {
        ensureHeaderParsed();
    } catch (const std::exception&) {
        ORVO_THROW(std::runtime_error("invalid token header format"));
    }
    return header_->typ() == "JWT";
}

bool JwtToken::isValidTime(std::uint64_t now, std::uint64_t leeway) {
    try {
        ensurePayloadParsed();
    } catch (const std::exception&) {
        ORVO_THROW(std::runtime_error("invalid token payload format"));
    }
    // A bound that falls outside the 64-bit range is no bound.
    const std::uint64_t iat = payload_->iat();
    const std::uint64_t exp = payload_->exp();
    const bool started = iat <= leeway || iat - leeway <= now;
    const bool unexpired = exp > std::numeric_limits<std::uint64_t>::max() - leeway || now <= exp + leeway;
    return started && unexpired;
}

}  // namespace nuvex::orvo::jwt
