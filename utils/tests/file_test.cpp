/*
 * Checks that readFile() returns a file's bytes unchanged, with an empty file giving an empty
 * result, and that a failure throws an Exception naming the path and the function.
 */
#include "utils/file.h"

#include "testing/temp_dir.h"
#include "utils/exception.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo {
namespace {

TEST(ReadFile, ReadsWholeFiles) {
    testing::TempDir dir;
    std::string big(200000, '\0');
    // As 7 is odd, the pattern runs through all 256 byte values, zeros and line breaks included,
    // before it repeats.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    std::ofstream(dir / "big.bin", std::ios::binary) << big;
    std::ofstream(dir / "empty.bin", std::ios::binary);
    const auto bytes = readFile(dir / "big.bin");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
    EXPECT_TRUE(readFile(dir / "empty.bin").empty());
}

TEST(ReadFile, FailureNamesTheFile) {
    testing::TempDir dir;
    // A directory can be opened on Linux but not read, so the pair covers both a failing open and
    // a failing read.
    for (const auto& path : {dir / "missing.txt", dir.path()}) {
        try {
            readFile(path);
            ADD_FAILURE() << path;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.code().category().name(), "iostream");
            EXPECT_EQ(e.code().value(), 1);
            ASSERT_NE(specificErrorMessage(e), nullptr);
            EXPECT_EQ(*specificErrorMessage(e), path.string());
            EXPECT_NE(std::string(throwFunction(e)).find("readFile"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace nuvex::orvo
