// Naming threads for debuggers, ps and /proc/<pid>/task/*/comm.
#pragma once

#include <string>

namespace nuvex::orvo {

// Names the calling thread. The system keeps at most 15 bytes, so a longer
// name is cut there (never inside a UTF-8 sequence). Never fails: a name the
// system refuses leaves the thread as it was; a null name does nothing.
void setThreadName(const char* name);
inline void setThreadName(const std::string& name) {
    setThreadName(name.c_str());
}

}  // namespace nuvex::orvo
