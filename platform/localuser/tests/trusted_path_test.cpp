/*
 * Builds real files and folders with chosen owners, modes and ACLs, and holds what untrustedWriter
 * and foreignWriter answer about them against tables of expected text. A sound path must give an
 * empty string from the first and nullopt from the second; for the others, the table's text need
 * only occur within the answer. Both tests need root, since they hand files to other ids, and skip
 * without it. The first puts its whole tree in one temporary folder before it asks anything, while
 * the second lays out a new tree for each row and lets the row change it.
 */
#include "localuser/trusted_path.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::platform::localuser {
namespace trusted_path_test {

namespace fs = std::filesystem;

// Account-less ids: the check works on ids.
constexpr uid_t kService = 61101;
// The expected answers below spell these ids out in decimal, so a changed value must be changed in
// those strings too.
constexpr uid_t kStranger = 61102;
constexpr gid_t kAdmins = 61110;
constexpr gid_t kDesktop = 61111;

// An access ACL of the mode's entries, one named user's or group's (`tag`)
// and a mask.
bool setAcl(const fs::path& path, uid_t named, std::uint16_t namedPerm, std::uint16_t mask,
            std::uint16_t tag = ACL_USER) {
    // Two 16-bit fields and a 32-bit one leave no padding, so the eight bytes can be copied as
    // they lie into the attribute.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    std::vector<char> bytes(sizeof(posix_acl_xattr_header));
    reinterpret_cast<posix_acl_xattr_header*>(bytes.data())->a_version = POSIX_ACL_XATTR_VERSION;
    // Entries for the owner, the owning group, the mask and others name nobody, and carry this id
    // instead.
    constexpr std::uint32_t kNoId = ~0u;
    // In the kernel's order of tags.
    std::vector<Entry> entries{
        {ACL_USER_OBJ, 7, kNoId}, {ACL_GROUP_OBJ, 5, kNoId}, {ACL_MASK, mask, kNoId}, {ACL_OTHER, 5, kNoId}};
    // A named user belongs right after the owner's entry (index 1), a named group after the owning
    // group's (index 2).
    entries.insert(entries.begin() + (tag == ACL_USER ? 1 : 2), Entry{tag, namedPerm, named});
    for (const Entry& e : entries) {
        const char* raw = reinterpret_cast<const char*>(&e);
        bytes.insert(bytes.end(), raw, raw + sizeof e);
    }
    // The kernel also copies the mask into the mode's group bits: with mask 7 a 0644 file becomes
    // 0775, though its owning group still has only 5. A named entry gets its permissions cut by
    // the mask, so 7 under mask 5 leaves 5, without write. False means the attribute was not set,
    // for example on a file system without ACLs.
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Also resets a folder that is already there, which the rows below use to change their layout. The
// chmod is needed because the umask cuts the mode of a newly made folder. A failed ASSERT leaves
// only this function, not the calling test.
void folder(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

class TrustedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other accounts";
        // The temporary folder's own parents are the machine's; the case
        // folders start below a folder of root's 0755.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    }

    // A file's folder must have been made by an earlier call, as opening the stream creates none.
    // The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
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
    // Root is not listed here, yet the cases expect root's own files to pass.
    const TrustedWriters trusted_{{kService}, kAdmins};
};

TEST_F(TrustedPathTest, OnlyRootTheServiceAndTheAdministratorsMayChangeWhatIsTrusted) {
    make("ok", true, kService, kAdmins, 02775);
    make("ok/by-service.xml", false, kService, kService, 0644);
    make("ok/admins.xml", false, kService, kAdmins, 0664);
    // Mode 0644 gives write to the owner alone, so the ownership is what must be refused.
    make("ok/stranger.xml", false, kStranger, kStranger, 0644);
    make("ok/desktop.xml", false, kService, kDesktop, 0664);
    make("ok/everyone.xml", false, 0, 0, 0646);
    // The file inside is sound by itself; the answer has to come from its folder, whose group
    // could replace the file.
    make("desktop", true, kService, kDesktop, 02775);
    make("desktop/x.xml", false, kService, kAdmins, 0644);
    make("open", true, 0, 0, 0777);
    make("open/x.xml", false, 0, 0, 0644);
    // The sticky bit keeps others from renaming or deleting root's entries, so tmp/x.xml passes
    // despite the 0777. It does not help below tmp/theirs, whose owner controls what lies in it.
    make("tmp", true, 0, 0, 01777);
    make("tmp/x.xml", false, 0, 0, 0644);
    make("tmp/theirs", true, kStranger, kStranger, 0755);
    make("tmp/theirs/x.xml", false, 0, 0, 0644);
    make("acl-user.xml", false, 0, 0, 0644);
    make("acl-group.xml", false, 0, 0, 0644);
    make("acl-admins.xml", false, 0, 0, 0644);
    // When an ACL cannot be set, the rows for the stranger and the desktop group expect a trusted
    // file instead.
    const bool acl = setAcl(dir_ / "acl-user.xml", kStranger, 7, 7, ACL_USER) &&
                     setAcl(dir_ / "acl-group.xml", kDesktop, 7, 7, ACL_GROUP) &&
                     setAcl(dir_ / "acl-admins.xml", kAdmins, 7, 7, ACL_GROUP);
    // The target is relative to the link's own folder, so it leads to desktop/x.xml and the answer
    // must name that folder's group.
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

// The layout of the all-users folder, data/orvo_client_2/server, below a
// folder of root's: each row changes it and says what the check answers
// for the work folder (empty: sound).
TEST(OwnFolderTest, OnlyRootAndTheServiceMayChangeTheWayToTheWorkFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other ids";
    struct Row {
        const char* name;
        std::function<void(const fs::path& all)> change;
        std::string answer;
    } rows[] = {
        {"the layout of the install", [](const fs::path&) {}, ""},
        {"a group-writable all-users folder (2775, as before)",
         [](const fs::path& all) { folder(all, kService, kAdmins, 02775); },
         "orvo_client_2 is writable by group 61110"},
        {"a sticky one", [](const fs::path& all) { folder(all, 0, kAdmins, 03775); }, ""},
        {"a world-writable sticky one above (/tmp)",
         [](const fs::path& all) { folder(all.parent_path(), 0, 0, 01777); }, ""},
        {"another account's folder in it",
         [](const fs::path& all) {
             // Anyone may create entries in this folder now, so the next one can plausibly be a
             // stranger's; sticky alone does not make it sound.
             folder(all.parent_path(), 0, 0, 01777);
             folder(all, kStranger, kStranger, 0755);
         },
         "orvo_client_2 belongs to user 61102"},
        {"the work folder itself group-writable",
         [](const fs::path& all) { folder(all / "server", kService, kAdmins, 0770); },
         "server is writable by group 61110"},
        {"a folder above another account's",
         [](const fs::path& all) { folder(all.parent_path(), kStranger, kStranger, 0755); },
         "belongs to user 61102"},
        {"an ACL that lets a member write",
         [](const fs::path& all) { ASSERT_TRUE(setAcl(all, kStranger, 7, 7)); },
         "is writable through its ACL by user 61102"},
        {"an ACL whose mask takes the write away",
         [](const fs::path& all) { ASSERT_TRUE(setAcl(all, kStranger, 7, 5)); }, ""},
        {"an ACL entry of the service's own",
         [](const fs::path& all) { ASSERT_TRUE(setAcl(all, kService, 7, 7)); }, ""},
        {"an ACL that lets a group write",
         [](const fs::path& all) { ASSERT_TRUE(setAcl(all, kAdmins, 7, 7, ACL_GROUP)); },
         "is writable through its ACL by group 61110"},
        {"a work folder not made yet below a sound folder",
         [](const fs::path& all) { fs::remove(all / "server"); }, ""},
        {"a work folder not made yet below a group-writable one",
         [](const fs::path& all) {
             // Works because the folder is still empty; fs::remove fails on one with content.
             fs::remove(all / "server");
             folder(all, kService, kAdmins, 0775);
         },
         "orvo_client_2 is writable by group 61110"},
        {"a symlink to a group-writable folder",
         [](const fs::path& all) {
             const fs::path elsewhere = all.parent_path().parent_path() / "elsewhere";
             folder(elsewhere, kService, kAdmins, 02775);
             // Moves the work folder along with its parent and frees the old name for the link.
             fs::rename(all, elsewhere / "orvo_client_2");
             // Resolved from data, the link's folder, this gives top/elsewhere/orvo_client_2. The
             // writable folder is thus only on the resolved way, not on the one written.
             fs::create_symlink("../elsewhere/orvo_client_2", all);
         },
         "elsewhere is writable by group 61110"},
        {"a symlink to a sound folder",
         [](const fs::path& all) {
             const fs::path elsewhere = all.parent_path().parent_path() / "elsewhere";
             folder(elsewhere, 0, 0, 0755);
             fs::rename(all, elsewhere / "orvo_client_2");
             fs::create_symlink(elsewhere / "orvo_client_2", all);
         },
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A tree per row keeps one row's modes, links and removals from reaching the next.
        nuvex::orvo::testing::TempDir temp;
        const fs::path all = temp / "top" / "data" / "orvo_client_2";
        folder(temp / "top", 0, 0, 0755);
        folder(temp / "top" / "data", 0, 0, 0755);
        folder(all, kService, kService, 0755);
        folder(all / "server", kService, kService, 0700);
        row.change(all);
        const auto answer = foreignWriter(all / "server", kService);
        if (row.answer.empty()) {
            EXPECT_EQ(answer, std::nullopt);
        } else {
            // Guards the dereference below; a missing answer ends the test, and the remaining rows
            // do not run.
            ASSERT_TRUE(answer);
            EXPECT_NE(answer->find(row.answer), std::string::npos) << *answer;
        }
    }
}

}  // namespace trusted_path_test
}  // namespace nuvex::orvo::platform::localuser
