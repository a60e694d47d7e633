// PathRouter: a request handler that picks the handler of the first route,
// in ascending byte order of the route paths, whose path is a prefix of the
// request's path (the target up to its first "?"). No route: a 404 refusal
// (refusal.h). Routes are fixed at construction, so a router may serve many
// threads at once.
//
// Head checks (config.h) are routed the same way: headCheck() gives the one
// that a server's Config takes; a route without a check of its own admits
// every request.
#pragma once

#include "http_server/config.h"

#include <map>
#include <memory>
#include <string>

namespace nuvex::orvo::client::http_server {

using Routes = std::map<std::string, RequestHandler>;
using HeadChecks = std::map<std::string, HeadCheck>;

class PathRouter {
public:
    explicit PathRouter(Routes routes, HeadChecks checks = {})
        : routes_(std::make_shared<const Routes>(std::move(routes))),
          checks_(std::make_shared<const HeadChecks>(std::move(checks))) {}

    void operator()(const std::shared_ptr<Request>& request) const;
    HeadCheck headCheck() const;

private:
    std::shared_ptr<const Routes> routes_;
    std::shared_ptr<const HeadChecks> checks_;
};

}  // namespace nuvex::orvo::client::http_server
