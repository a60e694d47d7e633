// Where a test finds the files of the checkout and of the build folder: found
// when it runs, never compiled in. A test program's objects are then the same
// in every clone, so that ccache hands them from one clone to the next, and a
// test never leans on the folder a clone happens to lie in.
//
// The build folder is the one above the running program's folder: every
// program of the build lies in its bin/. The checkout is ORVO_TEST_SOURCE_DIR,
// which CTest sets for the tests (cmake/Orvo.cmake); a program run by hand
// reads it from its build folder's CMakeCache.txt.
//
//   runPeer({buildPath("bin/softcsp").string(), "--root", root});
//   const auto script = sourcePath("xmldsig/tests/c14n_peer.py");
//
// Both throw std::runtime_error when the folder cannot be found. They may be
// called from several threads at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nuvex::orvo::testing {

// `relative` below the root of the checkout.
std::filesystem::path sourcePath(const std::filesystem::path& relative = {});

// `relative` below the build folder ("bin/<program>", "lib/<library>", "qml").
std::filesystem::path buildPath(const std::filesystem::path& relative = {});

// The start of a command line that runs `program`, a program of the build,
// as another machine user (after setpriv or the like), who may not reach the
// build folder: the checkout may lie below a folder that only its owner opens.
// The program and the libraries of the build it loads are copied into
// `folder`, which that user must be able to open (a folder of the test's
// own below the temporary folder, opened to everyone).
std::vector<std::string> copiedForAnotherUser(const std::filesystem::path& program,
                                              const std::filesystem::path& folder);

}  // namespace nuvex::orvo::testing
