#include "jwt/token.h"

#include "pbconvert/json.h"
#include "utils/base64.h"
#include "utils/errors/pbconvert.h"
#include "utils/exception.h"
#include "utils/utils_error.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nuvex::orvo::jwt {
namespace {

using google::protobuf::FieldDescriptor;

int base64UrlValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

// The one spelling of the bytes (RFC 7515 section 2): the url alphabet only,
// no padding, no length that leaves a lone character, and unused low bits
// of the last character zero. Anything else is another text for the same
// bytes, which a signature over the text must not let pass.
bool isCanonicalBase64Url(std::string_view text) {
    for (char c : text) {
        if (base64UrlValue(c) < 0) return false;
    }
    switch (text.size() % 4) {
        case 1:
            return false;
        case 2:
            return (base64UrlValue(text.back()) & 0x0F) == 0;
        case 3:
            return (base64UrlValue(text.back()) & 0x03) == 0;
    }
    return true;
}

// Whether `value` is JSON of the kind the proto field takes; null stands for
// an absent field.
bool fitsField(const rapidjson::Value& value, const FieldDescriptor& field, bool element) {
    if (value.IsNull()) return true;
    if (field.is_repeated() && !element) {
        if (!value.IsArray()) return false;
        for (const auto& item : value.GetArray()) {
            if (!fitsField(item, field, true)) return false;
        }
        return true;
    }
    switch (field.cpp_type()) {
        // Integers as JSON numbers, or in the quoted form the mapping writes
        // 64-bit values in (the platform's own tokens carry their times so).
        case FieldDescriptor::CPPTYPE_INT32:
        case FieldDescriptor::CPPTYPE_INT64:
            return value.IsInt64() || value.IsString();
        case FieldDescriptor::CPPTYPE_UINT32:
        case FieldDescriptor::CPPTYPE_UINT64:
            return value.IsUint64() || value.IsString();
        case FieldDescriptor::CPPTYPE_FLOAT:
        case FieldDescriptor::CPPTYPE_DOUBLE:
            return value.IsNumber();
        case FieldDescriptor::CPPTYPE_BOOL:
            return value.IsBool();
        case FieldDescriptor::CPPTYPE_STRING:
            return value.IsString();
        case FieldDescriptor::CPPTYPE_ENUM:
            return value.IsString() || value.IsInt();
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return value.IsObject();
    }
    return false;
}

// The JSON of a header or payload as RFC 7519 has it: one object in strict
// JSON (RFC 8259, valid UTF-8, nothing after it), no member name twice at
// any level (RFC 7515 section 4), and the claims of the schema of their JSON
// kind (a flag is true or false, never "true"). Iterative parsing and
// walking: the text may nest deeply.
void requireStrictJson(const crypto::SecureBytes& json, const google::protobuf::Message& schema) {
    struct Wiped {
        std::vector<char> text;
        ~Wiped() { crypto::secureWipe(text.size(), text.data(), nullptr); }
    } copy{std::vector<char>(json.data(), json.data() + json.size())};
    // The parse below ends at the first NUL: one inside would hide the rest.
    if (std::find(copy.text.begin(), copy.text.end(), '\0') != copy.text.end())
        ORVO_THROW(Exception(PbConvertError::JsonParsing)
                   << TagErrorDetails("token part is not a strict JSON object"));
    // RapidJSON's UTF-8 check takes every continuation byte a lead byte
    // announces, terminator or not: four NULs keep a sequence cut off at the
    // end inside the buffer and still end the text.
    copy.text.insert(copy.text.end(), 4, '\0');
    // In place, so that every text of the document lies in the wiped copy.
    rapidjson::Document document;
    document.ParseInsitu<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
        copy.text.data());
    if (document.HasParseError() || !document.IsObject())
        ORVO_THROW(Exception(PbConvertError::JsonParsing)
                   << TagErrorDetails("token part is not a strict JSON object"));

    std::vector<const rapidjson::Value*> pending{&document};
    while (!pending.empty()) {
        const rapidjson::Value* value = pending.back();
        pending.pop_back();
        if (value->IsArray()) {
            for (const auto& item : value->GetArray()) pending.push_back(&item);
        } else if (value->IsObject()) {
            std::vector<std::string_view> names;
            for (const auto& member : value->GetObject()) {
                names.emplace_back(member.name.GetString(), member.name.GetStringLength());
                pending.push_back(&member.value);
            }
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end())
                ORVO_THROW(Exception(PbConvertError::JsonParsing)
                           << TagErrorDetails("token part names a member twice"));
        }
    }
    const auto* descriptor = schema.GetDescriptor();
    for (const auto& member : document.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const FieldDescriptor* field = descriptor->FindFieldByName(name);
        if (!field) field = descriptor->FindFieldByCamelcaseName(name);
        // Unknown members are the mapping's to refuse.
        if (field && !fitsField(member.value, *field, false))
            ORVO_THROW(Exception(PbConvertError::JsonParsing)
                       << TagErrorDetails("token claim of the wrong JSON type"));
    }
}

// A part back to bytes: canonical base64url only, then Base64 and the
// decoder. The Base64 copy is wiped.
crypto::SecureBytes decodePart(const crypto::SecureString& part) {
    if (!isCanonicalBase64Url(std::string_view(part.data(), part.size())))
        ORVO_THROW(Exception(UtilsError::InvalidBase64)
                   << TagErrorDetails("token part is not canonical base64url"));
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
    if (size > kMaxSize) ORVO_THROW(std::runtime_error("invalid jwt token"));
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
        requireStrictJson(json, *header_);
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
        requireStrictJson(json, *payload_);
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
