#include "http_server/path_router.h"

#include "http_server/request.h"

#include <string_view>

namespace nuvex::orvo::client::http_server {

void PathRouter::operator()(const std::shared_ptr<Request>& request) const {
    std::string_view path = request->target();
    path = path.substr(0, path.find('?'));
    for (const auto& [route, handler] : *routes_) {
        if (path.starts_with(route)) {
            handler(request);
            return;
        }
    }
    replyEmpty(*request, 404);
}

}  // namespace nuvex::orvo::client::http_server
