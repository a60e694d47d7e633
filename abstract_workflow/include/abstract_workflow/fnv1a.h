// FNV-1a (32 bits) over a string's bytes: the hash of the engine's maps keyed
// by workflow type, state id and parameter name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvex::orvo::abstract_workflow {

struct Fnv1aHash {
    using is_transparent = void;

    std::size_t operator()(std::string_view text) const noexcept {
        std::uint32_t hash = 2166136261u;
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 16777619u;
        }
        return hash;
    }
};

}  // namespace nuvex::orvo::abstract_workflow
