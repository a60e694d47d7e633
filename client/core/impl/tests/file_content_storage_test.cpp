#include "core/file_content_storage.h"

#include "core/service_context.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace nuvex::orvo::client::core {
namespace {

using nuvex::orvo::testing::PlatformStandin;

TEST(HashedPathTest, TheLastTwoCharactersNameTheFolders) {
    EXPECT_EQ(hashedPathById("0d6f2c1a-0000-4000-8000-00000000001f", "/c"),
              "/c/f/1/0d6f2c1a-0000-4000-8000-00000000001f");
    EXPECT_EQ(hashedPathById("ab", "p"), "p/b/a/ab");
    // The two folder levels take one character each from the end of the id, so an id with fewer
    // than two must throw.
    for (const std::string id : {"", "a"}) {
        try {
            hashedPathById(id, "p");
            ADD_FAILURE() << id;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "invalid parameter lvl in function hashedPathById");
        }
    }
}

class FileContentStorageTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the work guard exists before the thread enters
    // run(), which would otherwise return at once for lack of work.
    FileContentStorageTest() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {
        nuvex::orvo::testing::StandinUser user;
        user.name = "ivanov";
        user.password = "secret";
        standin_.addUser(user);
        const auto login =
            nuvex::orvo::testing::httpRequest(standin_.port(), "POST", "/auth/new", "",
                                              {{"Authorization", "Basic " + toBase64("ivanov:secret")}});
        factory_->setBaseUrl(standin_.baseUrl());
        factory_->setRequestHeaders({{"Authorization", "Bearer " + login.body}}, true);
    }
    // stop() ends run() even if handlers are pending. The join must come before the members go,
    // since destroying a joinable std::thread terminates the program.
    ~FileContentStorageTest() override {
        work_.reset();
        io_.stop();
        thread_.join();
    }

    int requests(const std::string& path) {
        int n = 0;
        for (const auto& r : standin_.requests()) n += r.path == path;
        return n;
    }

    static std::vector<char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

    PlatformStandin standin_;
    nuvex::orvo::testing::TempDir cache_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_ =
        std::make_shared<http::client::CurlRequestFactory>(io_);
    FileContentStorage storage_{cache_.path() / "file_content", factory_};
};

TEST_F(FileContentStorageTest, ALoadDownloadsOnceAndThenReadsTheCache) {
    const auto id = boost::uuids::string_generator()("0d6f2c1a-0000-4000-8000-00000000001f");
    // Six letters, a NUL, seven letters and 0xff make 15 bytes; the length 16 takes in the
    // literal's closing NUL too. Without a length the string would end after "binary".
    const std::string content("binary\0content\xff", 16);
    standin_.putFile(uuidToString(id), content);
    EXPECT_FALSE(storage_.isCached(id));
    EXPECT_EQ(storage_.load(id), bytes(content));
    EXPECT_TRUE(storage_.isCached(id));
    // The id ends in "1f", so the outer folder is "f" and the inner one "1".
    EXPECT_EQ(storage_.cachePath(id), cache_.path() / "file_content" / "f" / "1" / uuidToString(id));
    EXPECT_TRUE(std::filesystem::exists(storage_.cachePath(id)));
    EXPECT_FALSE(std::filesystem::exists(storage_.cachePath(id).string() + ".tmp"));
    EXPECT_EQ(storage_.load(id), bytes(content));
    EXPECT_EQ(requests("/download/" + uuidToString(id)), 1);
}

TEST_F(FileContentStorageTest, ASavedContentGoesUpAndIsDownloadedOnItsFirstLoad) {
    const auto id = boost::uuids::random_generator()();
    const std::string content(100'000, 'x');
    storage_.save(id, bytes(content));
    EXPECT_EQ(standin_.file(uuidToString(id)), content);
    // A save leaves the cache alone, so the first load below downloads and the second does not.
    EXPECT_FALSE(storage_.isCached(id));
    EXPECT_EQ(storage_.load(id), bytes(content));
    EXPECT_EQ(storage_.load(id), bytes(content));
    EXPECT_EQ(requests("/download/" + uuidToString(id)), 1);
    // The empty content is a content too.
    const auto empty = boost::uuids::random_generator()();
    storage_.save(empty, {});
    EXPECT_EQ(storage_.load(empty), std::vector<char>());
    EXPECT_TRUE(storage_.isCached(empty));
}

TEST_F(FileContentStorageTest, AFailedDownloadThrowsAndCachesNothing) {
    const auto missing = boost::uuids::random_generator()();
    EXPECT_THROW(storage_.load(missing), std::system_error);
    EXPECT_FALSE(storage_.isCached(missing));
    EXPECT_FALSE(std::filesystem::exists(storage_.cachePath(missing).string() + ".tmp"));
    // Without the person's token the file server refuses.
    const auto id = boost::uuids::random_generator()();
    // The file exists, so the failed load can't be mistaken for a missing file, and its content
    // shows below that the refused save changed nothing.
    standin_.putFile(uuidToString(id), "x");
    factory_->setRequestHeaders({}, true);
    EXPECT_THROW(storage_.load(id), std::system_error);
    EXPECT_THROW(storage_.save(id, bytes("y")), std::system_error);
    EXPECT_FALSE(storage_.isCached(id));
    EXPECT_EQ(standin_.file(uuidToString(id)), "x");
}

}  // namespace
}  // namespace nuvex::orvo::client::core
