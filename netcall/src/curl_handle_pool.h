// CurlHandlePool: the idle libcurl easy handles of one request factory and
// its requests, reused last in, first out, so that a new request finds the
// connections, name-lookup results and TLS sessions of an ended one.
//
// Shared by the factory and every request; lives as long as any of them and
// cleans up only the idle handles. acquire and release may be called from
// any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace nuvex::curl {
class GlobalInit;
}

namespace nuvex::orvo::http::client {

class CurlHandlePool {
public:
    CurlHandlePool();
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;
    ~CurlHandlePool();

    // The most recently released idle handle, or a new one; the caller owns
    // it until release. Throws curl::Exception when libcurl cannot make one.
    void* acquire();
    // Resets the handle to libcurl's defaults (its connections and caches
    // stay) and keeps it for reuse.
    void release(void* handle);

private:
    std::shared_ptr<curl::GlobalInit> hold_;
    std::mutex mutex_;
    std::vector<void*> handles_;
};

}  // namespace nuvex::orvo::http::client
