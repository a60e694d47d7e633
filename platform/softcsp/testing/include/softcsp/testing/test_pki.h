// Test support of the provider layer and the libraries above it.
//
// testPki() is the folder that make-test-pki.sh fills with GOST test keys and
// certificates (see the script for its names). It is generated on first use
// into the build folder, once for all test processes (a file lock keeps
// parallel test runs from making it twice), and made again when the script
// changes. ScopedRoot points SOFTCSP_ROOT at a fresh temporary folder for one
// test. The openssl command and the administration tool run through
// testing/peer.h.
#pragma once

#include "testing/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp::testing {

const std::filesystem::path& testPki();
std::string pkiPath(std::string_view file);
std::vector<char> pkiFile(std::string_view file);

std::string toHex(const std::vector<char>& bytes);
std::vector<char> fromHex(std::string_view hex);
std::vector<char> readBinary(const std::filesystem::path& path);
void writeBinary(const std::filesystem::path& path, const std::vector<char>& bytes);

class ScopedRoot {
public:
    ScopedRoot();
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }

private:
    orvo::testing::TempDir dir_;
    std::optional<std::string> previous_;
};

}  // namespace nuvex::orvo::softcsp::testing
