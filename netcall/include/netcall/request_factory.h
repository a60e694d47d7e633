// IRequestFactory: makes the requests of one client, each already carrying
// the factory's base URL, path-query, settings and default headers.
//
// Factories are shared between threads: create() may be called from many
// threads at once.
#pragma once

#include "netcall/request.h"

#include <memory>

namespace nuvex::orvo::http::client {

class IRequestFactory {
public:
    IRequestFactory() = default;
    IRequestFactory(const IRequestFactory&) = default;
    IRequestFactory& operator=(const IRequestFactory&) = default;
    virtual ~IRequestFactory() = default;

    virtual std::shared_ptr<IRequest> create() const = 0;
};

}  // namespace nuvex::orvo::http::client
