#include "pbrpc/stub.h"

#include <algorithm>

namespace nuvex::orvo::pbrpc {

std::string servicePath(const std::string& fullName) {
    std::string path = "/" + fullName;
    std::replace(path.begin(), path.end(), '.', '/');
    return path;
}

}  // namespace nuvex::orvo::pbrpc
