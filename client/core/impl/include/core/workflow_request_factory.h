// WorkflowRequestFactory: the request factory that a person's workflows
// get. Its requests carry everything of the person's own factory (the
// platform's base URL, the HTTP and proxy settings, the default headers),
// except that the person's bearer token ("Authorization" of the default
// headers) goes only to the platform: a request whose URL, when it is sent,
// names another scheme, host or port than the platform's base URL goes
// without it. An "Authorization" header that the workflow sets itself is
// left alone.
//
// The token is taken from the person's factory when a request is made, so a
// renewed token reaches the requests made after the renewal. A request keeps
// its copy of the token out of its headers until it is sent there, and wipes
// it when it dies.
//
// Thread-safe as the factory it wraps; each request belongs to one thread at
// a time.
#pragma once

#include "netcall/curl_request_factory.h"

#include <memory>
#include <string>

namespace nuvex::orvo::client::core {

class WorkflowRequestFactory final : public http::client::IRequestFactory {
public:
    explicit WorkflowRequestFactory(std::shared_ptr<http::client::CurlRequestFactory> platform)
        : platform_(std::move(platform)) {}

    std::shared_ptr<http::client::IRequest> create() const override;

private:
    std::shared_ptr<http::client::CurlRequestFactory> platform_;
};

namespace aux {
// "scheme://host:port" of a URL as libcurl reads it (scheme and host in lower
// case, the default port spelled out); empty when it does not parse.
std::string urlOrigin(const std::string& url);
}  // namespace aux

}  // namespace nuvex::orvo::client::core
