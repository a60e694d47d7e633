// Running the real peers of the tests (openssl, xmllint, xsltproc, Info-ZIP,
// 7-Zip, python3, protoc, the provider's own tool) and capturing what they
// print.
//
// A peer runs to its end with standard input from `input` (empty when not
// given), in the C.UTF-8 locale so that its messages and file names read the
// same on every machine, and in `cwd` when given. Its output is collected
// through files, so a peer that prints much can never block on a full pipe.
// Each call is independent; calls may come from several threads at once.
//
//   auto listed = runPeer({"unzip", "-l", archive});
//   EXPECT_EQ(listed.exitCode, 0) << listed.err;
//   auto shown = runShell("openssl x509 -noout -text -in " + shellQuote(path));
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::testing {

struct PeerResult {
    // The exit status; 128 + the signal for a peer killed by one; -1 when
    // the program could not be started (err says why).
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct PeerOptions {
    // Initialised here so that designated initialisers may leave them out.
    std::filesystem::path cwd{};
    std::string input{};
    // Standard error goes into `out`, in order with standard output.
    bool mergeStderr = false;
};

// Runs `argv[0]` (found on PATH when it has no slash) with the rest of argv
// as its arguments; no shell is involved.
PeerResult runPeer(const std::vector<std::string>& argv, const PeerOptions& options = {});

// Runs a command line with /bin/sh, for pipes and redirections. Standard
// error is merged into `out`, as a terminal shows it.
PeerResult runShell(const std::string& commandLine, PeerOptions options = {});

// One argument quoted for /bin/sh.
std::string shellQuote(std::string_view text);

}  // namespace nuvex::orvo::testing
