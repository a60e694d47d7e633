#include "dataprotect/data_protect.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace nuvex::orvo::platform::dataprotect {
namespace {

TEST(DataProtectorTest, SealsWithAnOwnerOnlyKeyAndOpensWhatItSealed) {
    testing::TempDir dir;
    const DataProtector protector(dir.path() / "machine.key");
    for (const std::string& plain :
         std::vector<std::string>{"", "p", "пароль с пробелами", std::string(5000, 'x')}) {
        const std::string sealed = protector.protect(plain);
        EXPECT_TRUE(DataProtector::isProtected(sealed));
        if (plain.size() > 4) {
            EXPECT_EQ(sealed.find(plain), std::string::npos);
        }
        EXPECT_EQ(protector.unprotect(sealed), plain);
    }
    EXPECT_NE(protector.protect("same"), protector.protect("same"));
    struct stat st {};
    ASSERT_EQ(stat((dir.path() / "machine.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A plain value of an earlier version reads as it is.
    EXPECT_EQ(protector.unprotect("plain password"), "plain password");
}

TEST(DataProtectorTest, RefusesChangedValuesForeignKeysAndKeysOthersMayRead) {
    testing::TempDir dir;
    const DataProtector protector(dir.path() / "machine.key");
    std::string sealed = protector.protect("secret");
    std::string changed = sealed;
    // A character inside the Base64 text, never one of the padding bits.
    changed[20] = changed[20] == 'A' ? 'B' : 'A';
    for (const std::string& bad : {changed, std::string("dp1:!!"), std::string("dp1:AAAA")}) {
        try {
            protector.unprotect(bad);
            ADD_FAILURE() << bad;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::bad_message);
        }
    }
    const DataProtector other(dir.path() / "other.key");
    other.protect("x");
    EXPECT_THROW(other.unprotect(sealed), std::system_error);
    // Without a key nothing sealed opens, and none is made for it.
    const DataProtector none(dir.path() / "none.key");
    EXPECT_THROW(none.unprotect(sealed), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.key"));

    chmod((dir.path() / "machine.key").c_str(), 0644);
    try {
        protector.unprotect(sealed);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::permission_denied);
    }
}

}  // namespace
}  // namespace nuvex::orvo::platform::dataprotect
