#include "http_server/path_router.h"

#include "http_server/request.h"

#include <string_view>

namespace nuvex::orvo::client::http_server {

namespace {

std::string_view pathOf(const Request& request) {
    std::string_view path = request.target();
    return path.substr(0, path.find('?'));
}

// The entry of the first key, in ascending order, that `path` begins with.
template <class Map>
typename Map::const_iterator routeOf(const Map& map, std::string_view path) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (path.starts_with(it->first)) return it;
    }
    return map.end();
}

}  // namespace

void PathRouter::operator()(const std::shared_ptr<Request>& request) const {
    const auto route = routeOf(*routes_, pathOf(*request));
    if (route == routes_->end()) {
        refuse(*request, {404, "nothing is served at this path"});
        return;
    }
    route->second(request);
}

HeadCheck PathRouter::headCheck() const {
    return [routes = routes_, checks = checks_](const Request& request) {
        const std::string_view path = pathOf(request);
        // The check of the route that the handler will take, not of another
        // key that the path happens to begin with.
        const auto route = routeOf(*routes, path);
        if (route == routes->end()) return Admission{};
        const auto check = checks->find(route->first);
        if (check == checks->end() || !check->second) return Admission{};
        return check->second(request);
    };
}

}  // namespace nuvex::orvo::client::http_server
