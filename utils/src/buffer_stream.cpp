#include "utils/buffer_stream.h"

namespace nuvex::orvo::detail {

bool seekTarget(std::uint32_t position, std::uint32_t size, boost::iostreams::stream_offset offset,
                std::ios_base::seekdir way, std::uint32_t& target) {
    // Positions are 32-bit; only the low 32 bits of the offset take part, so
    // a target before the start wraps round and counts as beyond the end.
    const auto low = static_cast<std::uint32_t>(offset);
    std::uint32_t t;
    if (way == std::ios_base::beg)
        t = low;
    else if (way == std::ios_base::cur)
        t = position + low;
    else if (way == std::ios_base::end)
        t = size + low;
    else
        return false;
    if (t > size) return false;
    target = t;
    return true;
}

}  // namespace nuvex::orvo::detail
