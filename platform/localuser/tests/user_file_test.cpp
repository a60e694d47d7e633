/*
 * Checks that opening, replacing and moving files for a user allows what that user's rights allow
 * and refuses the service's folders. A fixture that needs root builds a tree with files of two
 * made-up users, a shared folder, symlinks and two excluded folders; the tests add to it and
 * mostly run tables of paths through the functions. Opening reports a refusal as descriptor -1
 * plus a reason, while writing and moving return the reason as a string that is empty on success.
 * The moves in the write test start from files its writes made, so their order matters.
 */
#include "localuser/user_file.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <climits>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::platform::localuser {
namespace user_file_test {

namespace fs = std::filesystem;

// Account-less ids: the check works on ids, so the files need no real users.
constexpr uid_t kAlice = 61001;
constexpr uid_t kBob = 61002;
// Most tests give alice this group as an extra one and bob never gets it, so a file of mode 0640
// with this group tells the two apart.
constexpr gid_t kTeam = 61010;

// The primary group takes the number of the uid and is also put last in the group list:
// user(61001, {61010}) has gid 61001 and groups {61010, 61001}. user(0) is therefore root with
// group 0.
MachineUser user(uid_t uid, std::vector<gid_t> extra = {}) {
    MachineUser u;
    u.uid = uid;
    u.gid = uid;
    u.groups = std::move(extra);
    u.groups.push_back(uid);
    return u;
}

// The parent folder must exist. The stream is a temporary, so the text is on file before the owner
// changes, and chmod sets the exact mode whatever the umask was. A failed ASSERT leaves this
// helper alone; the caller runs on with the failure recorded.
void makeFile(const fs::path& path, const std::string& text, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(path) << text;
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Missing parents are made as well, but owner and mode are set on the last folder alone. The chmod
// is needed because the umask would trim a mode such as 01777.
void makeFolder(const fs::path& path, uid_t owner, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A POSIX ACL of mode-like entries and one named user's, as the kernel
// stores it.
bool setAclDenying(const fs::path& path, uid_t denied) {
    // Two 16-bit fields and one 32-bit field fill eight bytes without padding, so an entry can be
    // copied byte for byte behind the header.
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    // The header is filled in before entries are appended, since growing the vector may move its
    // bytes and leave the cast pointer dangling.
    std::vector<char> bytes(sizeof(posix_acl_xattr_header));
    reinterpret_cast<posix_acl_xattr_header*>(bytes.data())->a_version = POSIX_ACL_XATTR_VERSION;
    constexpr std::uint32_t kNoId = ~0u;
    // The kernel takes the entries in this order of tags and wants a mask as soon as a user is
    // named. The permissions are 6 for read and write, 4 for read and 0 for none, so apart from
    // the denied user the file still acts as 0644.
    const Entry entries[] = {{ACL_USER_OBJ, 6, kNoId},
                             {ACL_USER, 0, denied},
                             {ACL_GROUP_OBJ, 4, kNoId},
                             {ACL_MASK, 4, kNoId},
                             {ACL_OTHER, 4, kNoId}};
    for (const Entry& e : entries) {
        const char* raw = reinterpret_cast<const char*>(&e);
        bytes.insert(bytes.end(), raw, raw + sizeof e);
    }
    // False where the file system takes no ACL; the fixture keeps the result so that the ACL test
    // can skip instead of failing.
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// Reads until read returns 0 at the end or -1 on an error, so a text longer than one chunk comes
// back whole. The descriptor stays open and is the caller's to close.
std::string readAll(int fd) {
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Giving files to other ids takes root. A skip in SetUp also keeps the test body from
        // running, so no test sees a half-built tree.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the files of two users";
        // Other users must be able to search the top folder. Otherwise each path below it would be
        // refused to alice and bob for that reason alone, and the refusals would prove nothing
        // about the files.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        makeFolder(dir_ / "alice", kAlice, 0700);
        makeFile(dir_ / "alice/own.txt", "alice's", kAlice, kAlice, 0600);
        // alice owns the FIFO and its mode lets her read, so its refusal must come from the kind
        // of file. A plain blocking open for reading would wait here for a writer.
        ASSERT_EQ(::mkfifo((dir_ / "alice/fifo").c_str(), 0600), 0);
        ASSERT_EQ(::chown((dir_ / "alice/fifo").c_str(), kAlice, kAlice), 0);
        makeFolder(dir_ / "bob", kBob, 0700);
        makeFile(dir_ / "bob/secret", "bob's", kBob, kBob, 0600);
        // Anyone may search this folder but root alone may create in it, so reading is decided by
        // each file's own mode while a new file from alice is refused.
        makeFolder(dir_ / "shared", 0, 0755);
        makeFile(dir_ / "shared/bob-0600", "bob's too", kBob, kBob, 0600);
        makeFile(dir_ / "shared/team", "the team's", 0, kTeam, 0640);
        makeFile(dir_ / "shared/acl", "not for bob", 0, 0, 0644);
        // Relative targets count from the folder that holds the link: this one leads to bob's 0600
        // file, and "self" leads back to alice's folder, so alice/self/own.txt is alice/own.txt.
        fs::create_symlink("../shared/bob-0600", dir_ / "alice/link");
        fs::create_symlink(".", dir_ / "alice/self");
        // The service's own folders: readable by mode, refused as such.
        makeFolder(dir_ / "service/storage/person", 0, 0755);
        makeFile(dir_ / "service/machine.key", "key", 0, 0, 0644);
        makeFile(dir_ / "service/storage/person/personal_settings.json", "{}", 0, 0, 0644);
        makeFolder(dir_ / "softcsp/containers/c1", 0, 0755);
        makeFile(dir_ / "softcsp/containers/c1/key.json", "private", 0, 0, 0644);
        // A way into an excluded folder from a path that does not name it; a check of the path's
        // text alone would miss it.
        fs::create_symlink(dir_ / "service", dir_ / "shared/service-link");
        acl_ = setAclDenying(dir_ / "shared/acl", kBob);
    }

    OpenedFile open(const std::string& path, const MachineUser& as) {
        return openUserFile(path, as, {dir_ / "service", dir_ / "softcsp"});
    }

    nuvex::orvo::testing::TempDir dir_;
    bool acl_ = false;
};

TEST_F(UserFileTest, AFileIsReadExactlyWhenItsUserMayReadIt) {
    const std::string d = dir_.path().string();
    const MachineUser alice = user(kAlice, {kTeam});
    const MachineUser bob = user(kBob);
    // The NUL is added through std::string because a literal would end there. Cut at the NUL by a
    // C call, the first such path would be alice's own readable file, so its refusal shows that
    // the whole string counts.
    struct Case {
        std::string path;
        const MachineUser* as;
        const char* content;  // null: refused
    } cases[] = {
        {d + "/alice/own.txt", &alice, "alice's"},
        {d + "/alice/self/own.txt", &alice, "alice's"},
        {d + "/alice/../alice/own.txt", &alice, "alice's"},
        {d + "/shared/team", &alice, "the team's"},
        {d + "/alice/own.txt", &bob, nullptr},
        {d + "/shared/bob-0600", &alice, nullptr},
        {d + "/alice/link", &alice, nullptr},
        {d + "/alice/../bob/secret", &alice, nullptr},
        {d + "/shared/team", &bob, nullptr},
        {d + "/alice/own.txt" + std::string(1, '\0') + ".pdf", &alice, nullptr},
        {d + "/bob/secret" + std::string(1, '\0'), &alice, nullptr},
        {"alice/own.txt", &alice, nullptr},
        {d + "/alice/", &alice, nullptr},
        {d + "/alice", &alice, nullptr},
        {d + "/alice/fifo", &alice, nullptr},
        {"/dev/zero", &alice, nullptr},
        {"/proc/self/status", &alice, nullptr},
        {d + "/service/machine.key", &alice, nullptr},
        {d + "/shared/service-link/machine.key", &alice, nullptr},
        {d + "/service/storage/person/personal_settings.json", &alice, nullptr},
        {d + "/softcsp/containers/c1/key.json", &alice, nullptr},
        {d + "/nothing-here", &alice, nullptr},
        // root reads what is not the service's.
        {d + "/bob/secret", nullptr, "bob's"},
        {d + "/service/machine.key", nullptr, nullptr},
    };
    // Stands in for a null user in the table, as the last two rows have it.
    const MachineUser root = user(0);
    for (const auto& c : cases) {
        const MachineUser& as = c.as ? *c.as : root;
        SCOPED_TRACE(c.path + " as " + std::to_string(as.uid));
        const OpenedFile opened = open(c.path, as);
        if (c.content == nullptr) {
            EXPECT_EQ(opened.fd, -1);
            EXPECT_FALSE(opened.refusal.empty());
            // Reached after a failed expectation, so that a wrongly opened file does not stay open
            // for the remaining cases.
            if (opened.fd >= 0) ::close(opened.fd);
            continue;
        }
        ASSERT_GE(opened.fd, 0) << opened.refusal;
        EXPECT_EQ(readAll(opened.fd), c.content);
        ::close(opened.fd);
    }
}

// Every name of the path is looked up as the user's own process would look
// it up, symlinks included: nothing the service could follow and the user
// could not is followed.
TEST_F(UserFileTest, APathIsWalkedWithTheUsersRightsOnly) {
    const std::string d = dir_.path().string();
    const MachineUser alice = user(kAlice, {kTeam});
    // In a world-writable sticky folder Linux can limit symlinks to those owned by the follower or
    // by the folder's owner. Both links below lead to a file alice may read, so the owner of the
    // link alone makes the difference.
    makeFolder(dir_ / "sticky", 0, 01777);
    fs::create_symlink(d + "/shared/team", dir_ / "sticky/alices");
    // lchown changes the link itself; chown would follow it and give away shared/team.
    ASSERT_EQ(::lchown((dir_ / "sticky/alices").c_str(), kAlice, kAlice), 0);
    fs::create_symlink(d + "/shared/team", dir_ / "sticky/bobs");
    ASSERT_EQ(::lchown((dir_ / "sticky/bobs").c_str(), kBob, kBob), 0);
    fs::create_symlink("own.txt", dir_ / "alice/own-link");
    // alice may not search bob's folder, so the walk has to stop there. Shortening "bob/.." as
    // text would skip that check and reach a file she may read.
    fs::create_symlink("../bob/../shared/team", dir_ / "alice/via-bob");
    fs::create_symlink("loop-b", dir_ / "alice/loop-a");
    fs::create_symlink("loop-a", dir_ / "alice/loop-b");
    // The trailing slash asks for a folder, and own.txt is a regular file.
    fs::create_symlink("own.txt/", dir_ / "alice/slashed");
    makeFolder(dir_ / "chain", 0, 0755);
    fs::create_symlink(d + "/shared/team", dir_ / "chain/n0");
    // Opening n0 follows one link and each further name adds one, so n39 follows 40 links, the
    // most Linux allows in a path, and n40 follows 41.
    for (int i = 1; i <= 40; ++i)
        fs::create_symlink("n" + std::to_string(i - 1), dir_ / "chain" / ("n" + std::to_string(i)));
    const std::string self = "/proc/" + std::to_string(::getpid());
    struct Case {
        std::string path;
        const char* content;  // null: refused
    } cases[] = {
        // The service may search bob's folder; alice may not.
        {d + "/bob/../shared/team", nullptr},
        {d + "/alice/via-bob", nullptr},
        // The service's own view of procfs is no way round the rights.
        {self + "/root" + d + "/shared/team", nullptr},
        {self + "/cwd/" + d + "/shared/team", nullptr},
        {"/proc/self/root" + d + "/shared/team", nullptr},
        {"/proc/../" + d.substr(1) + "/shared/team", nullptr},
        // A symlink is followed as the kernel follows it for her.
        {d + "/alice/own-link", "alice's"},
        {d + "/alice/self/self/own-link", "alice's"},
        {d + "/chain/n39", "the team's"},
        {d + "/chain/n40", nullptr},
        {d + "/alice/loop-a", nullptr},
        {d + "/alice/slashed", nullptr},
        {d + "/sticky/alices", "the team's"},
        {d + "/sticky/bobs", nullptr},
        {d + "/shared/team/..", nullptr},
        {d + "/shared/team/.", nullptr},
        {d + "/" + std::string(PATH_MAX, 'a'), nullptr},
    };
    for (const auto& c : cases) {
        // One path has a name of PATH_MAX characters; the cut keeps the failure message readable.
        SCOPED_TRACE(c.path.substr(0, 200));
        const OpenedFile opened = open(c.path, alice);
        if (c.content == nullptr) {
            EXPECT_EQ(opened.fd, -1);
            EXPECT_FALSE(opened.refusal.empty());
            if (opened.fd >= 0) ::close(opened.fd);
            continue;
        }
        ASSERT_GE(opened.fd, 0) << opened.refusal;
        EXPECT_EQ(readAll(opened.fd), c.content);
        ::close(opened.fd);
    }
}

TEST_F(UserFileTest, APosixAclThatDeniesAUserIsHonoured) {
    if (!acl_) GTEST_SKIP() << "the temporary folder's file system keeps no POSIX ACL";
    const std::string path = (dir_ / "shared/acl").string();
    // alice is neither the owner, nor named in the ACL, nor in group 0, so the entry for others
    // applies and lets her read.
    const OpenedFile forAlice = open(path, user(kAlice));
    ASSERT_GE(forAlice.fd, 0) << forAlice.refusal;
    EXPECT_EQ(readAll(forAlice.fd), "not for bob");
    ::close(forAlice.fd);
    // 0644 lets "other" read; bob's own entry says no.
    EXPECT_EQ(open(path, user(kBob)).fd, -1);
}

// Writes and moves ask for the rights the user's own process would need,
// and what they make is the user's, never root's.
TEST_F(UserFileTest, AFileIsWrittenAndMovedWithTheUsersRightsAndBelongsToTheUser) {
    const std::string d = dir_.path().string();
    const MachineUser alice = user(kAlice, {kTeam});
    const std::vector<fs::path> excluded{dir_ / "service", dir_ / "softcsp"};
    // Returns the refusal, empty on success. With `folders` set, missing parent folders are to be
    // made; the callback writes the new content to the descriptor it is handed.
    const auto write = [&](const std::string& path, bool folders) {
        return replaceUserFile(path, alice, excluded, folders,
                               [](int fd) { ASSERT_EQ(::write(fd, "new", 3), 3); });
    };
    makeFolder(dir_ / "sticky", 0, 01777);
    // Mode 0666 lets alice write to the file, but in a sticky folder she may not replace or move
    // away another user's entry, so both are refused.
    makeFile(dir_ / "sticky/bobs", "bob's", kBob, kBob, 0666);
    // Owned by root and writable to alice through her group, which lets the test see that a
    // replacement does not turn the owner into alice.
    makeFile(dir_ / "alice/team-file", "old", 0, kTeam, 0664);
    fs::create_symlink(d + "/service/machine.key", dir_ / "alice/key-link");

    struct Case {
        std::string path;
        bool folders;
        bool written;
    } cases[] = {
        {d + "/alice/made", false, true},
        {d + "/alice/a/b/made", true, true},
        {d + "/alice/c/made", false, false},
        {d + "/alice/team-file", false, true},
        {d + "/bob/made", false, false},
        {d + "/bob/secret", false, false},
        {d + "/shared/made", false, false},
        {d + "/service/machine.key", false, false},
        {d + "/alice/key-link", false, false},
        {d + "/shared/service-link/made", false, false},
        {d + "/sticky/bobs", false, false},
        {d + "/sticky/mine", false, true},
        {"/proc/self/root" + d + "/alice/via-proc", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string refusal = write(c.path, c.folders);
        EXPECT_EQ(refusal.empty(), c.written) << refusal;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "alice/made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kAlice);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so an
    // unexpected special bit fails the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((dir_ / "alice/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kAlice);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A replaced file keeps its owner and mode.
    ASSERT_EQ(::stat((dir_ / "alice/team-file").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    // The refused write through shared/service-link would have landed here, and the one without
    // `folders` must not leave a folder "c" behind.
    EXPECT_FALSE(fs::exists(dir_ / "service/made"));
    EXPECT_FALSE(fs::exists(dir_ / "alice/c"));

    // The rows build on each other: "made" becomes "moved", then goes into the existing folder "a"
    // under its own name, and the third row starts from a/moved.
    struct Move {
        std::string source, dest;
        bool moved;
    } moves[] = {
        {d + "/alice/made", d + "/alice/moved", true},
        {d + "/alice/moved", d + "/alice/a", true},
        {d + "/alice/a/moved", d + "/shared/moved", false},
        {d + "/bob/secret", d + "/alice/stolen", false},
        {d + "/service/machine.key", d + "/alice/key", false},
        {d + "/sticky/bobs", d + "/sticky/taken", false},
        {d + "/alice/a/b/made", d + "/service/planted", false},
        {d + "/alice/a/b/made", d + "/shared/service-link", false},
        {d + "/alice/nothing", d + "/alice/x", false},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.source + " -> " + m.dest);
        const std::string refusal = moveUserFile(m.source, m.dest, alice, excluded);
        EXPECT_EQ(refusal.empty(), m.moved) << refusal;
    }
    // A refused move must leave its source in place; these are sources of refused rows, the first
    // after a successful move brought it there.
    EXPECT_TRUE(fs::exists(dir_ / "alice/a/moved"));
    EXPECT_TRUE(fs::exists(dir_ / "bob/secret"));
    EXPECT_TRUE(fs::exists(dir_ / "sticky/bobs"));
    EXPECT_TRUE(fs::exists(dir_ / "alice/a/b/made"));
}

}  // namespace user_file_test
}  // namespace nuvex::orvo::platform::localuser
