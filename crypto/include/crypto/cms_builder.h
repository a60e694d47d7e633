// CMS (PKCS #7) signed-data messages with one signer, made by the
// provider's streaming encoder so that content of any size is signed
// without being held in memory. The encoded message leaves the builder part
// by part through its output function.
//
// A builder signs one message and belongs to one thread. Provider failures
// raise the provider's "crypto" error thrown from `initialize` or `update`;
// a failure leaves the output with the parts delivered so far, which the
// caller discards.
#pragma once

#include "crypto/fwd.h"
#include "crypto/private_key.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nuvex::orvo::softcsp {
class CmsEncoder;
}

namespace nuvex::orvo::crypto {

class DataSource;

class CmsBuilder {
public:
    // Signer identification: by subject key identifier when the certificate
    // has one; any other value means issuer and serial number.
    static constexpr std::uint32_t kSignerIdKeyIdentifier = 1;
    // Formats: plain CMS; with a signingTime signed attribute; CAdES-BES as
    // the GOST provider makes it (signingCertificateV2, no signing time).
    static constexpr std::uint32_t kFormatPlain = 0;
    static constexpr std::uint32_t kFormatSigningTime = 1;
    static constexpr std::uint32_t kFormatCades = 2;

    using Output = std::function<void(const char* data, std::size_t size)>;

    CmsBuilder(bool detached, bool includeCertificate, std::uint32_t signerIdMode, std::uint32_t format,
               PrivateKeyPtr key, Output output);
    // An open message is dropped unfinished.
    ~CmsBuilder();
    CmsBuilder(const CmsBuilder&) = delete;
    CmsBuilder& operator=(const CmsBuilder&) = delete;

    // Opens the encoder; the first update calls it.
    void initialize();
    // Feeds content; the final part ends the message. An empty output
    // function fails with std::bad_function_call when output is due.
    void update(const char* data, std::size_t size, bool final);
    // The whole source: in chunks of `chunkSize` (a chunk of size 0 is an
    // empty final update), or at once when chunkSize is 0.
    void update(const DataSource& source, std::size_t chunkSize);

private:
    bool detached_;
    bool includeCertificate_;
    std::uint32_t signerIdMode_;
    std::uint32_t format_;
    PrivateKeyPtr key_;
    Output output_;
    std::unique_ptr<softcsp::CmsEncoder> message_;
    bool closed_ = false;
};

// The signingTime value as CryptoAPI encodes a time: UTCTime for the years
// 1950 to 2049, GeneralizedTime otherwise, to the second.
std::vector<char> encodeSigningTime(const boost::posix_time::ptime& time);

}  // namespace nuvex::orvo::crypto
