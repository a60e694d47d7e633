#include "transferloop/global_init.h"

#include <curl/curl.h>

#include <mutex>

namespace nuvex::curl {
namespace {

std::mutex& initMutex() {
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<GlobalInit>& current() {
    static std::weak_ptr<GlobalInit> instance;
    return instance;
}

}  // namespace

GlobalInit::GlobalInit() {
    curl_global_init(CURL_GLOBAL_ALL);
}

GlobalInit::~GlobalInit() {
    curl_global_cleanup();
}

std::shared_ptr<GlobalInit> GlobalInit::acquire() {
    // weak_ptr::lock is atomic, but the weak pointer itself is assigned
    // below; both are kept under the mutex for that reason.
    std::lock_guard guard(initMutex());
    if (auto hold = current().lock()) return hold;
    std::shared_ptr<GlobalInit> hold(new GlobalInit);
    current() = hold;
    return hold;
}

}  // namespace nuvex::curl
