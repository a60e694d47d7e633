// DataProtector: seals secrets that the service keeps in its settings files
// (a proxy password, a key container's PIN) with a key of this machine.
//
// The key is 32 random bytes in `keyFile`, made on first use with mode 0600
// (owner only) and refused later when it is not a regular file of the
// current user without group or other access. A sealed value is the text
// "dp1:" followed by the Base64 of a 12-byte nonce, the AES-256-GCM cipher
// text and its 16-byte tag; anything without that prefix is a plain value
// written by an earlier version and is read as it is.
//
// Failures throw std::system_error: the system's error with the operation
// and the path for the key file, std::errc::permission_denied for a key file
// that others may read, std::errc::bad_message for a sealed value that does
// not open (changed, or sealed on another machine). Any thread: the key file
// is created under a process-wide lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvex::orvo::platform::dataprotect {

class DataProtector {
public:
    explicit DataProtector(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

    std::string protect(std::string_view plain) const;
    std::string unprotect(std::string_view stored) const;
    static bool isProtected(std::string_view stored);

private:
    std::filesystem::path keyFile_;
};

}  // namespace nuvex::orvo::platform::dataprotect
