// makeStub: the one way to make a client stub of a generated protobuf
// service.
//
// It creates a Channel over the factory with the header provider (may be
// empty) and the error handler (may be empty), names the service path ("/"
// and the service's full name with every "." turned into "/", so
// nuvex.orvo.service.data.proto.Data is "/nuvex/orvo/service/data/proto/Data")
// and constructs the stub in the caller's storage, owning the channel: the
// channel dies with the stub.
//
//   auto stub = pbrpc::makeStub<service::journal::proto::Journal_Stub>(&factory, nullptr, handler);
#pragma once

#include "pbrpc/channel.h"

#include <memory>
#include <string>

namespace nuvex::orvo::pbrpc {

// The service path of a service's full name.
std::string servicePath(const std::string& fullName);

template <class Stub>
Stub makeStub(http::client::IRequestFactory* factory, const std::shared_ptr<IHeaderProvider>& headerProvider,
              ErrorHandler errorHandler) {
    auto channel = std::make_unique<Channel>(factory, headerProvider, std::move(errorHandler));
    channel->setPath(servicePath(Stub::descriptor()->full_name()));
    return Stub(channel.release(), google::protobuf::Service::STUB_OWNS_CHANNEL);
}

}  // namespace nuvex::orvo::pbrpc
