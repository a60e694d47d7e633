// The 200 MiB mixed corpus of the archive benchmarks and the way they time
// a peer tool: documents (XML-like text, Russian and Latin), binaries
// (random, as already compressed files are, and structured records), and
// many small files in folders, generated into a temporary folder at first
// use and removed at exit.
#pragma once

#include "run_tool.h"
#include "sample_data.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Corpus {
public:
    static Corpus& get() {
        static Corpus corpus;
        return corpus;
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& work() const { return work_; }
    const std::vector<std::string>& files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }

    ~Corpus() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

private:
    Corpus() {
        std::string pattern = (fs::temp_directory_path() / "packcore-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        folder_ = root_ / "corpus";
        work_ = root_ / "work";
        fs::create_directories(folder_);
        fs::create_directories(work_);
        generate();
    }

    void add(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(name);
        bytes_ += bytes.size();
    }

    void generate() {
        constexpr std::size_t MiB = 1 << 20;
        for (int i = 0; i < 8; ++i) add("documents/doc" + std::to_string(i) + ".xml", sample_.text(10 * MiB));
        for (int i = 0; i < 2; ++i)
            add("binary/scan" + std::to_string(i) + ".bin", sample_.randomBytes(15 * MiB));
        for (int i = 0; i < 2; ++i)
            add("binary/table" + std::to_string(i) + ".db", sample_.records(15 * MiB));
        std::size_t small = 0;
        for (int i = 0; small < 60 * MiB; ++i) {
            const std::size_t size = 512 + sample_.next() % (8 * 1024);
            const std::string name = "small/" + std::to_string(i % 100) + "/file" + std::to_string(i);
            add(name + (i % 3 == 0 ? ".bin" : ".txt"),
                i % 3 == 0 ? sample_.randomBytes(size) : sample_.text(size));
            small += size;
        }
    }

    fs::path root_;
    fs::path folder_;
    fs::path work_;
    std::vector<std::string> files_;
    std::uint64_t bytes_ = 0;
    SampleData sample_;
};

}  // namespace nuvex::orvo::bench
