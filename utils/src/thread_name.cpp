#include "utils/thread_name.h"

#include <cstring>
#include <pthread.h>

namespace nuvex::orvo {

void setThreadName(const char* name) {
    if (!name) return;
    constexpr std::size_t kMaxLength = 15;  // the kernel's TASK_COMM_LEN less the NUL
    char buffer[kMaxLength + 1];
    std::size_t length = ::strnlen(name, kMaxLength + 1);
    if (length > kMaxLength) {
        length = kMaxLength;
        // Step back over continuation bytes to a character boundary.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    ::pthread_setname_np(::pthread_self(), buffer);
}

}  // namespace nuvex::orvo
