// Two sides of a comparison timed in one row: each side runs the same number
// of times, in turn (A B A B ...), so that a drift of the machine's speed
// falls on both, and the row reports the medians. A best of several runs
// beside a single run of the other side says more about the noise than
// about either side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace nuvex::orvo::bench {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct SideBySide {
    std::vector<double> ours;
    std::vector<double> theirs;

    double oursMedian() const { return median(ours); }
    double theirsMedian() const { return median(theirs); }
    // Ours over theirs: below 1 ours is faster.
    double ratio() const { return oursMedian() / theirsMedian(); }
};

// Runs `ours` and `theirs` in turn, `runs` times each; each returns the
// seconds (or any figure) of its run.
template <class Ours, class Theirs>
SideBySide alternate(int runs, Ours&& ours, Theirs&& theirs) {
    SideBySide result;
    for (int i = 0; i < runs; ++i) {
        result.ours.push_back(ours());
        result.theirs.push_back(theirs());
    }
    return result;
}

}  // namespace nuvex::orvo::bench
