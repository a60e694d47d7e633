#include "localuser/trusted_path.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::platform::localuser {
namespace trusted_path_test {

namespace fs = std::filesystem;

// Account-less ids: the check works on ids.
constexpr uid_t kService = 61101;
constexpr uid_t kStranger = 61102;
constexpr gid_t kAdmins = 61110;
constexpr gid_t kDesktop = 61111;

// A POSIX ACL of the mode's entries plus one named entry with write.
bool addAclWriter(const fs::path& path, std::uint16_t tag, std::uint32_t id) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    std::vector<char> bytes(sizeof(posix_acl_xattr_header));
    reinterpret_cast<posix_acl_xattr_header*>(bytes.data())->a_version = POSIX_ACL_XATTR_VERSION;
    constexpr std::uint32_t kNoId = ~0u;
    // In the kernel's order of tags.
    const bool named = tag == ACL_USER;
    const Entry entries[] = {{ACL_USER_OBJ, 7, kNoId},
                             named ? Entry{tag, 7, id} : Entry{ACL_GROUP_OBJ, 5, kNoId},
                             named ? Entry{ACL_GROUP_OBJ, 5, kNoId} : Entry{tag, 7, id},
                             {ACL_MASK, 7, kNoId},
                             {ACL_OTHER, 5, kNoId}};
    for (const Entry& e : entries) {
        const char* raw = reinterpret_cast<const char*>(&e);
        bytes.insert(bytes.end(), raw, raw + sizeof e);
    }
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

class TrustedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
        // The temporary folder's own parents are the machine's; the case
        // folders start below a folder of root's 0755.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }

    fs::path make(const std::string& name, bool folder, uid_t owner, gid_t group, mode_t mode) {
        const fs::path path = dir_ / name;
        if (folder)
            fs::create_directories(path);
        else
            std::ofstream(path) << "<workflow/>";
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    nuvex::orvo::testing::TempDir dir_;
    const TrustedWriters trusted_{{kService}, kAdmins};
};

TEST_F(TrustedPathTest, OnlyRootTheServiceAndTheAdministratorsMayChangeWhatIsTrusted) {
    make("ok", true, kService, kAdmins, 02775);
    make("ok/by-service.xml", false, kService, kService, 0644);
    make("ok/admins.xml", false, kService, kAdmins, 0664);
    make("ok/stranger.xml", false, kStranger, kStranger, 0644);
    make("ok/desktop.xml", false, kService, kDesktop, 0664);
    make("ok/everyone.xml", false, 0, 0, 0646);
    make("desktop", true, kService, kDesktop, 02775);
    make("desktop/x.xml", false, kService, kAdmins, 0644);
    make("open", true, 0, 0, 0777);
    make("open/x.xml", false, 0, 0, 0644);
    make("tmp", true, 0, 0, 01777);
    make("tmp/x.xml", false, 0, 0, 0644);
    make("tmp/theirs", true, kStranger, kStranger, 0755);
    make("tmp/theirs/x.xml", false, 0, 0, 0644);
    make("acl-user.xml", false, 0, 0, 0644);
    make("acl-group.xml", false, 0, 0, 0644);
    make("acl-admins.xml", false, 0, 0, 0644);
    const bool acl = addAclWriter(dir_ / "acl-user.xml", ACL_USER, kStranger) &&
                     addAclWriter(dir_ / "acl-group.xml", ACL_GROUP, kDesktop) &&
                     addAclWriter(dir_ / "acl-admins.xml", ACL_GROUP, kAdmins);
    fs::create_symlink("desktop/x.xml", dir_ / "link.xml");
    struct Case {
        std::string name;
        const char* why;  // null: trusted
    } cases[] = {
        {"ok/by-service.xml", nullptr},
        {"ok/admins.xml", nullptr},
        {"ok", nullptr},
        {"tmp/x.xml", nullptr},
        {"ok/stranger.xml", "belongs to user 61102"},
        {"ok/desktop.xml", "writable by group 61111"},
        {"ok/everyone.xml", "writable by everyone"},
        {"desktop/x.xml", "writable by group 61111"},
        {"open/x.xml", "open is writable by"},
        {"tmp/theirs/x.xml", "belongs to user 61102"},
        {"link.xml", "writable by group 61111"},
        {"missing.xml", "cannot be resolved"},
        {"acl-user.xml", acl ? "writable through its ACL by user 61102" : nullptr},
        {"acl-group.xml", acl ? "writable through its ACL by group 61111" : nullptr},
        {"acl-admins.xml", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why = untrustedWriter(dir_ / c.name, trusted_);
        if (c.why == nullptr) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
    // Without an administrators' group, its writes are nobody's to trust.
    EXPECT_NE(untrustedWriter(dir_ / "ok/admins.xml", TrustedWriters{{kService}, std::nullopt}), "");
}

}  // namespace trusted_path_test
}  // namespace nuvex::orvo::platform::localuser
