// The one way a libcurl callback runs our code: libcurl is C and must never
// see a C++ exception unwind through its frames, so every failure is logged
// and turned into the value the callback answers libcurl with.
//
// The one exception let through is Boost.Context's forced unwind: it is how a
// coroutine that is being destroyed leaves its stack, and swallowing it would
// leave the coroutine running on a stack that is about to go away.
#pragma once

#include "utils/log.h"

// The fiber header names forced_unwind in either of its stack-switch forms.
#include <boost/context/fiber.hpp>

#include <exception>
#include <utility>

namespace nuvex::curl::aux {

// Runs `f`; on failure logs `what` with the reason at error severity and
// returns `fallback`.
template <class R, class F>
R guarded(R fallback, const char* what, F&& f) noexcept(false) {
    try {
        return std::forward<F>(f)();
    } catch (const boost::context::detail::forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        ORVO_LOG(error) << what << ": " << e.what();
    } catch (...) {
        ORVO_LOG(error) << what << ": unknown exception";
    }
    return fallback;
}

}  // namespace nuvex::curl::aux
