/*
 * Finds the layer's root folder from the environment and converts names to folder names and back,
 * with percent escapes for bytes other than ASCII letters, digits, hyphen and underscore.
 */
#include "softcsp/root.h"

#include <cstdlib>

namespace nuvex::orvo::softcsp {

std::filesystem::path rootFolder() {
    // A variable that is set but empty counts as unset. It is read on each call, so a change takes
    // effect at once.
    if (const char* root = std::getenv("SOFTCSP_ROOT"); root && *root) return root;
    const char* data = std::getenv("PROGRAMDATA");
    return std::filesystem::path(data && *data ? data : "/var/lib") / "softcsp";
}

// Works on bytes, so a UTF-8 letter outside ASCII gives several escapes. The percent sign is
// escaped as well, which keeps the result reversible: "A B%" becomes "A%20B%25".
std::string encodeFolderName(std::string_view name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string decodeFolderName(std::string_view folder) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        // Only upper-case digits are accepted, as encodeFolderName writes no others.
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != '%') {
            out += folder[i];
            continue;
        }
        // An escape needs two more characters: in "a%4" the sign is at 1 and the size is 3, so 1 +
        // 2 reaches the end and the result is empty.
        if (i + 2 >= folder.size()) return {};
        int hi = hex(folder[i + 1]), lo = hex(folder[i + 2]);
        if (hi < 0 || lo < 0) return {};
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace nuvex::orvo::softcsp
