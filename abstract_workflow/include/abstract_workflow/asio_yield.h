// The Boost.Asio side of YieldContext, for code that runs asynchronous Asio
// operations inside an event's coroutine:
//
//   timer.async_wait(asioYield(*context.yield));
//
// Kept apart from yield_context.h so that the engine's own headers stay free
// of Asio.
#pragma once

#include "abstract_workflow/yield_context.h"

#include <boost/asio/spawn.hpp>

namespace nuvex::orvo::abstract_workflow {

struct YieldContext::Impl {
    boost::asio::yield_context yield;
};

inline const boost::asio::yield_context& asioYield(const YieldContext& yield) {
    return yield.impl().yield;
}

}  // namespace nuvex::orvo::abstract_workflow
