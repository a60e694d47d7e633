#include "curl_handle_pool.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

namespace nuvex::orvo::http::client {
namespace {

TEST(CurlHandlePool, ReusesTheLastReleasedHandleFirst) {
    CurlHandlePool pool;
    void* a = pool.acquire();
    void* b = pool.acquire();
    void* c = pool.acquire();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    pool.release(a);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(pool.acquire(), c);
    EXPECT_EQ(pool.acquire(), b);
    EXPECT_EQ(pool.acquire(), a);
    void* fresh = pool.acquire();
    EXPECT_NE(fresh, nullptr);
    for (void* h : {a, b, c, fresh}) pool.release(h);
}

TEST(CurlHandlePool, ReleasedHandlesAreReset) {
    CurlHandlePool pool;
    void* handle = pool.acquire();
    int marker = 0;
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_PRIVATE, &marker);
    pool.release(handle);
    ASSERT_EQ(pool.acquire(), handle);
    char* privateData = reinterpret_cast<char*>(&marker);
    curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_PRIVATE, &privateData);
    EXPECT_EQ(privateData, nullptr);
    pool.release(handle);
}

}  // namespace
}  // namespace nuvex::orvo::http::client
