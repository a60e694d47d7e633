// Replays fuzz inputs without libFuzzer: every file named on the command line,
// and every file below every folder named there, goes once through the
// target's entry point. Used by CTest to keep the seed corpus and every mended
// input passing in the normal build. Names starting with "." are skipped.
// The replay fails when no input got past the target's parse into the code
// under test (see reached.h): a target that leaves every input early tests
// nothing.
#include "reached.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// Whether the input was read and, when it reached the code under test,
// `reached` set.
bool replay(const std::filesystem::path& file, bool& reached) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << file << "\n";
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of exactly the input's size, so that a read past its end is
    // what a sanitizer sees, as under libFuzzer.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    const std::size_t before = nuvex::orvo::fuzz::reachedCount;
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    reached = nuvex::orvo::fuzz::reachedCount != before;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::size_t count = 0;
    std::size_t reachedInputs = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
                    files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
        for (const auto& file : files) {
            bool reached = false;
            ok = replay(file, reached) && ok;
            ++count;
            if (reached) ++reachedInputs;
        }
    }
    std::cout << count << " inputs replayed, " << reachedInputs << " reached the code under test\n";
    if (reachedInputs == 0) {
        std::cerr << "no input got past the parse into the code under test\n";
        return 1;
    }
    return ok ? 0 : 1;
}
