/*
 * Produces a signed CMS message as a stream: data goes in through update and encoded blocks come
 * out through the output_ callback. The encoder is created by the first update rather than by the
 * constructor, and the final update closes the builder for good. The DataSource overload drives
 * the same path, either with the whole input or chunk by chunk.
 */
#include "crypto/cms_builder.h"

#include "capi_call.h"

#include "crypto/certificate.h"
#include "crypto/data_source.h"
#include "softcsp/cms.h"
#include "utils/system_category.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <string>

namespace nuvex::orvo::crypto {

// Encodes a time as a DER UTCTime for 1950 to 2049 and as a GeneralizedTime otherwise, dropping
// fractions of a second. 2024-05-06 07:08:09 becomes 17 0D followed by 240506070809Z, and the
// start of 2050 becomes 18 0F followed by 20500101000000Z.
std::vector<char> encodeSigningTime(const boost::posix_time::ptime& time) {
    auto date = time.date();
    auto clock = time.time_of_day();
    int year = date.year();
    bool utc = year >= 1950 && year < 2050;
    char text[32];
    int length = utc ? std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", year % 100,
                                     static_cast<int>(date.month()), static_cast<int>(date.day()),
                                     static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
                                     static_cast<int>(clock.seconds()))
                     : std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year,
                                     static_cast<int>(date.month()), static_cast<int>(date.day()),
                                     static_cast<int>(clock.hours()), static_cast<int>(clock.minutes()),
                                     static_cast<int>(clock.seconds()));
    std::string der(1, static_cast<char>(utc ? 0x17 : 0x18));
    // The text is 13 or 15 characters long, so the short one-byte length form is enough.
    der += static_cast<char>(length);
    der.append(text, static_cast<std::size_t>(length));
    return {der.begin(), der.end()};
}

CmsBuilder::CmsBuilder(bool detached, bool includeCertificate, std::uint32_t signerIdMode,
                       std::uint32_t format, PrivateKeyPtr key, Output output)
    : detached_(detached),
      includeCertificate_(includeCertificate),
      signerIdMode_(signerIdMode),
      format_(format),
      key_(std::move(key)),
      output_(std::move(output)) {}

// The encoder goes first because its callback captures this and reads output_, and because it was
// set up with the context of key_.
CmsBuilder::~CmsBuilder() {
    message_.reset();
    output_ = nullptr;
    key_.reset();
}

// Runs at the first update, so the signing time is that moment in UTC and not the time of
// construction.
void CmsBuilder::initialize() {
    softcsp::CmsSignParameters parameters;
    parameters.detached = detached_;
    parameters.includeCertificate = includeCertificate_;
    parameters.signerByKeyId = signerIdMode_ == kSignerIdKeyIdentifier;
    if (format_ == kFormatSigningTime) {
        auto now = boost::posix_time::second_clock::universal_time();
        parameters.signedAttributes.push_back({softcsp::kOidSigningTime, {encodeSigningTime(now)}});
    }
    // Only format 2 leaves CAdES to the provider; every other format switches
    // it off.
    parameters.cades = format_ == kFormatCades;
    // The callback keeps a pointer to this builder, which therefore must stay at the same address
    // while message_ exists.
    softcsp::CmsOutput output = [this](const char* data, std::size_t size) {
        if (!output_) throw std::bad_function_call();
        output_(data, size);
    };
    CRYPTO_CAPI(message_ = std::make_unique<softcsp::CmsEncoder>(key_->context(), key_->keySpec(),
                                                                 key_->certificate()->context(),
                                                                 std::move(parameters), std::move(output)));
}

void CmsBuilder::update(const char* data, std::size_t size, bool final) {
    // The closed_ test keeps a finished builder from starting a second message; the next line then
    // throws instead.
    if (!message_ && !closed_) initialize();
    if (closed_) ORVO_THROW(Exception(softcsp::cms_codes::kMsgError, cryptoCategory()));
    CRYPTO_CAPI(message_->update(data, size, final));
    if (final) {
        message_.reset();
        closed_ = true;
    }
}

void CmsBuilder::update(const DataSource& source, std::size_t chunkSize) {
    if (chunkSize == 0) {
        DataSourceBytes bytes = source.bytes();
        update(bytes.data(), bytes.size(), true);
        return;
    }
    DataSourceChunkReader reader(source, chunkSize);
    for (;;) {
        DataChunk chunk = reader.next();
        // A stream whose length is a multiple of the chunk size shows its end only by an empty
        // read, as does an empty stream. The message must still be finished, so an empty final
        // block is sent.
        if (chunk.size == 0) {
            update(chunk.data, 0, true);
            break;
        }
        update(chunk.data, chunk.size, chunk.last);
        if (chunk.last) break;
    }
}

}  // namespace nuvex::orvo::crypto
