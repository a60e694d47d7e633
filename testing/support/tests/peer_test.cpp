/*
 * Checks runPeer and runShell by running small real programs and comparing exit status, both
 * output streams, folder and environment with what those programs are known to produce.
 */
#include "testing/peer.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace nuvex::orvo::testing {
namespace {

TEST(Peer, CapturesStreamsStatusInputAndFolder) {
    auto both = runPeer({"sh", "-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(both.exitCode, 3);
    EXPECT_EQ(both.out, "out");
    EXPECT_EQ(both.err, "err");

    auto merged = runPeer({"sh", "-c", "printf a; printf b >&2; printf c"}, {.mergeStderr = true});
    EXPECT_EQ(merged.out, "abc");
    EXPECT_EQ(merged.err, "");

    // The explicit length 6 keeps the NUL byte inside the text; built from the literal alone, the
    // string would stop at "in".
    EXPECT_EQ(runPeer({"cat"}, {.input = std::string("in\0put", 6)}).out, std::string("in\0put", 6));
    EXPECT_EQ(runPeer({"cat"}).out, "");

    TempDir dir;
    // pwd -P prints the path with symbolic links resolved, so the expected side is made canonical
    // too.
    EXPECT_EQ(runPeer({"pwd", "-P"}, {.cwd = dir.path()}).out,
              std::filesystem::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(runPeer({"sh", "-c", "echo $LC_ALL"}).out, "C.UTF-8\n");
}

TEST(Peer, ReportsPeersThatCannotRunOrDie) {
    auto missing = runPeer({"/nonexistent/peer"});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_NE(missing.err.find("cannot start /nonexistent/peer"), std::string::npos) << missing.err;
    // Death by a signal reads as 128 plus its number: SIGTERM is 15, giving 143.
    EXPECT_EQ(runPeer({"sh", "-c", "kill -TERM $$"}).exitCode, 128 + 15);
}

TEST(Peer, ShellLinesQuoteAnyArgument) {
    const std::string awkward = "it's a \"test\" $HOME `x` \\ ;|&";
    auto echoed = runShell("printf %s " + shellQuote(awkward) + "; printf ' to stderr' >&2");
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.out, awkward + " to stderr");
}

}  // namespace
}  // namespace nuvex::orvo::testing
