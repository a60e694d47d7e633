#include "curl_handle_pool.h"

#include "transferloop/error.h"
#include "transferloop/global_init.h"

#include <boost/throw_exception.hpp>
#include <curl/curl.h>

namespace nuvex::orvo::http::client {

CurlHandlePool::CurlHandlePool() : hold_(curl::GlobalInit::acquire()) {}

CurlHandlePool::~CurlHandlePool() {
    for (void* handle : handles_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* CurlHandlePool::acquire() {
    std::lock_guard guard(mutex_);
    if (!handles_.empty()) {
        void* handle = handles_.back();
        handles_.pop_back();
        return handle;
    }
    void* handle = curl_easy_init();
    // Never hand out null: a curl::Easy given none makes and owns a handle of
    // its own, which must not come back to the pool.
    if (!handle)
        BOOST_THROW_EXCEPTION(curl::Exception(std::error_code(CURLE_OUT_OF_MEMORY, curl::errorCategory())));
    return handle;
}

void CurlHandlePool::release(void* handle) {
    if (!handle) return;
    std::lock_guard guard(mutex_);
    curl_easy_reset(static_cast<CURL*>(handle));
    handles_.push_back(handle);
}

}  // namespace nuvex::orvo::http::client
