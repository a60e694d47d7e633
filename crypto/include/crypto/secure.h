// Secrets in memory: byte buffers and texts that are overwritten with random
// bytes before their memory is freed.
//
// The wipe draws from the owner's provider when there is one and falls back
// to wipeWithRandomBytes (utils/wipe.h, values 1..255) otherwise or when the provider fails;
// it never throws. Random bytes that may serve as keys, ids or salts come
// from the provider or from OpenSSL's RAND_bytes, never from the
// pseudo-random wipe source.
//
// A secret object belongs to one owner at a time; copies are wiped the same
// way on destruction.
#pragma once

#include "crypto/fwd.h"

#include <cstddef>
#include <istream>
#include <iterator>
#include <string>
#include <vector>

namespace nuvex::orvo::crypto {

// Overwrites `size` bytes before they are freed. Does nothing for size 0.
void secureWipe(std::size_t size, char* buffer, const ProviderPtr& provider);

// A byte vector for secrets and the provider its wipe draws from.
class SecureBytes {
public:
    SecureBytes() = default;
    SecureBytes(std::vector<char> bytes, ProviderPtr provider)
        : bytes_(std::move(bytes)), provider_(std::move(provider)) {}
    SecureBytes(const char* data, std::size_t size, ProviderPtr provider)
        : bytes_(data, data + size), provider_(std::move(provider)) {}
    SecureBytes(const SecureBytes& other) = default;
    // The source is left empty (and its bytes are not copied anywhere else).
    SecureBytes(SecureBytes&& other) noexcept
        : bytes_(std::move(other.bytes_)), provider_(std::move(other.provider_)) {
        other.bytes_.clear();
    }
    SecureBytes& operator=(SecureBytes other) noexcept {
        wipe();
        bytes_.swap(other.bytes_);
        provider_.swap(other.provider_);
        return *this;
    }
    ~SecureBytes() { wipe(); }

    const char* data() const { return bytes_.data(); }
    char* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::vector<char>& bytes() const { return bytes_; }
    const ProviderPtr& provider() const { return provider_; }

private:
    void wipe() noexcept { secureWipe(bytes_.size(), bytes_.data(), provider_); }

    std::vector<char> bytes_;
    ProviderPtr provider_;
};

// `size` random bytes that keep `provider` for their wipe: from the
// provider's generator, or from RAND_bytes without one. Throws the
// generator's error ("crypto") when it fails.
SecureBytes randomSecureBytes(std::size_t size, const ProviderPtr& provider);

// A secret kept masked in memory: a random mask of the secret's length
// followed by the secret XOR the mask.
class MaskedBytes {
public:
    MaskedBytes() = default;
    // The mask comes from the provider's generator, or from RAND_bytes
    // without one.
    MaskedBytes(const char* secret, std::size_t size, ProviderPtr provider);

    // The secret's length.
    std::size_t size() const { return data_.size() / 2; }
    // Mask, then masked secret.
    const SecureBytes& masked() const { return data_; }
    // The secret itself, as a secret of its own.
    SecureBytes unmask() const;

private:
    SecureBytes data_;
};

// A text for secrets (tokens, passwords, PINs, request bodies) and the
// provider its wipe draws from. Assigning new content wipes the old first.
template <class Char, class Traits = std::char_traits<Char>, class Alloc = std::allocator<Char>>
class BasicSecureString {
public:
    using String = std::basic_string<Char, Traits, Alloc>;

    BasicSecureString() = default;
    // The text is taken over.
    BasicSecureString(String value, ProviderPtr provider)
        : value_(std::move(value)), provider_(std::move(provider)) {}
    // The stream from its current position to its end, white space included.
    BasicSecureString(std::basic_istream<Char, Traits>& in, ProviderPtr provider)
        : value_(std::istreambuf_iterator<Char, Traits>(in), std::istreambuf_iterator<Char, Traits>()),
          provider_(std::move(provider)) {}
    BasicSecureString(const BasicSecureString&) = default;
    // Copies and wipes the source: moving a short std::string would leave its
    // characters in the source's inline buffer.
    BasicSecureString(BasicSecureString&& other) : value_(other.value_), provider_(other.provider_) {
        other.wipe();
        other.value_.clear();
    }
    BasicSecureString& operator=(const BasicSecureString& other) {
        if (this != &other) {
            wipe();
            value_ = other.value_;
            provider_ = other.provider_;
        }
        return *this;
    }
    BasicSecureString& operator=(BasicSecureString&& other) {
        if (this != &other) {
            *this = static_cast<const BasicSecureString&>(other);
            other.wipe();
            other.value_.clear();
        }
        return *this;
    }
    ~BasicSecureString() { wipe(); }

    const String& value() const { return value_; }
    const Char* data() const { return value_.data(); }
    std::size_t size() const { return value_.size(); }
    bool empty() const { return value_.empty(); }
    const ProviderPtr& provider() const { return provider_; }

    // Replaces the text; the old characters are wiped first.
    void assign(String value) {
        wipe();
        value_ = std::move(value);
    }

private:
    void wipe() noexcept {
        secureWipe(value_.size() * sizeof(Char), reinterpret_cast<char*>(value_.data()), provider_);
    }

    String value_;
    ProviderPtr provider_;
};

using SecureString = BasicSecureString<char>;

}  // namespace nuvex::orvo::crypto
