/*
 * Checks packing, patching, swapping and repair of the data folders on real temporary trees, with
 * zipinfo, python3 and rdiff as independent peers. The main path packs the live folders into a
 * basis image, lets rdiff make a delta from its signature, has applyDelta() write the result into
 * folders ending in _new, and lets swap() move those into place, while repair() tidies up
 * leftovers. The helpers at the top turn folders into maps of path to content, so whole trees
 * compare with ==. The last tests fork children, to kill them or to change their account.
 */
#include "folder_update.h"

#include "packcore/unzipper.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "update/dir_updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLockFile>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <map>
#include <unistd.h>

namespace nuvex::orvo::client::folder_update {
namespace {

namespace fs = std::filesystem;
using ::nuvex::orvo::testing::runPeer;
using ::nuvex::orvo::testing::TempDir;
using Tree = std::map<std::string, std::string>;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written before a
    // peer program reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<char> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [name, content] : tree) writeFile(root / name, content);
}

// Files below `root`, by relative path; an absent folder reads empty.
Tree readTree(const fs::path& root) {
    Tree tree;
    if (!fs::exists(root)) return tree;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            tree[e.path().lexically_relative(root).generic_string()] = readFile(e.path());
    return tree;
}

std::vector<std::string> sideFolders(const fs::path& base) {
    std::vector<std::string> out;
    // Each name is reported once: "extensions_new_part" ends in "_new_part" but not in "_new". The
    // length test leaves out a folder named only by the suffix.
    for (auto& e : fs::directory_iterator(base)) {
        auto name = e.path().filename().string();
        for (const char* suffix : {"_new", "_old", "_new_part"})
            if (name.size() > std::strlen(suffix) && name.ends_with(suffix)) out.push_back(name);
    }
    return out;
}

Settings settingsFor(const fs::path& base) {
    Settings s;
    s.base = base;
    s.dataDirectories = {"extensions", "workflows_config"};
    // Stored entries keep file contents readable in the image, which the damaged-image test needs
    // to find its text.
    s.compress = false;
    s.ignoreExtensions = {"qmlc", "txt"};
    return s;
}

// The delta from `basis` to `target` as the server makes it, by rdiff.
std::vector<char> rdiffDelta(const std::vector<char>& basis, const std::vector<char>& target) {
    TempDir dir;
    // rdiff gets only the signature of the basis, so this also shows that signImage() writes what
    // rdiff can read.
    writeFile(dir / "sig", signImage(basis));
    writeFile(dir / "target", std::string(target.begin(), target.end()));
    auto made = runPeer(
        {RDIFF, "delta", (dir / "sig").string(), (dir / "target").string(), (dir / "delta").string()});
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that has a
    // return value.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return bytesOf(readFile(dir / "delta"));
}

const Tree kOld = {
    {"extensions/a/main.qml", "old main"},
    {"extensions/a/gone.qml", "removed in the new tree"},
    {"workflows_config/flow.xml", "<old/>"},
};
// Against kOld this changes two files, drops one and adds two, one of them in nested folders. The
// binary content is given a length because it starts with a NUL, where a plain literal would end.
const Tree kNew = {
    {"extensions/a/main.qml", "new main"},
    {"extensions/b/extra.js", std::string(50000, 'x')},
    {"workflows_config/flow.xml", "<new/>"},
    {"workflows_config/deep/er/file.bin", std::string("\0\1\2", 3)},
};

Tree subtree(const Tree& tree, const std::string& top) {
    Tree out;
    // The slash in the prefix keeps "extensions" from matching "extensions_new/x";
    // "extensions/a/main.qml" is cut at 11 and becomes "a/main.qml".
    for (const auto& [name, content] : tree)
        if (name.rfind(top + "/", 0) == 0) out[name.substr(top.size() + 1)] = content;
    return out;
}

std::vector<char> imageOf(const Tree& tree) {
    TempDir dir;
    writeTree(dir.path(), tree);
    return packImage(settingsFor(dir.path()));
}

TEST(FolderUpdateTest, PackedImageListsFilesInByteOrderAndReadsInPeers) {
    TempDir dir;
    writeTree(dir.path(), {
                              {"extensions/b.qml", "b"},
                              {"extensions/A.qml", "A"},
                              {"extensions/sub/c.qml", "c"},
                              {"extensions/.hidden", "h"},
                              {"extensions/.git/config", "h"},
                              {"extensions/cache.qmlc", "skipped"},
                              {"extensions/CACHE.QMLC", "packed"},
                              {"extensions/readme.txt", "skipped"},
                              {"workflows_config/flow.xml", "<x/>"},
                              {"elsewhere/not.qml", "not a data folder"},
                          });
    auto settings = settingsFor(dir.path());
    // The folders are listed out of order and one does not exist: the image must follow the byte
    // order of the names and pass over the missing folder.
    settings.dataDirectories = {"workflows_config", "extensions", "missing"};
    auto image = packImage(settings);
    writeFile(dir / "image.zip", std::string(image.begin(), image.end()));

    auto listed = runPeer({"zipinfo", "-1", (dir / "image.zip").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // Upper case sorts before lower case in byte order. Dot names and the ignored extensions are
    // absent, while CACHE.QMLC stays because the extension test respects case.
    EXPECT_EQ(listed.out,
              "extensions/A.qml\nextensions/CACHE.QMLC\nextensions/b.qml\nextensions/sub/c.qml\n"
              "workflows_config/flow.xml\n");
    auto checked = runPeer({"python3", "-c",
                            "import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "assert z.testzip() is None\n"
                            "assert all(i.compress_type == 0 and i.flag_bits & 0x800 for i in z.infolist())\n"
                            "print(z.read('extensions/sub/c.qml').decode())\n",
                            (dir / "image.zip").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, "c\n");

    // Packing is deterministic: the same folders give the same signature.
    EXPECT_EQ(packImage(settings), image);
    auto sig = runPeer({RDIFF, "-H", "blake2", "-R", "rollsum", "-b", "2048", "-S", "8", "signature",
                        (dir / "image.zip").string(), (dir / "image.sig").string()});
    ASSERT_EQ(sig.exitCode, 0) << sig.err;
    // The signatures must match byte for byte, so the rdiff options above and the parameters
    // inside signImage() have to change together.
    EXPECT_EQ(signImage(image), readFile(dir / "image.sig"));
}

TEST(FolderUpdateTest, RdiffDeltaBuildsNewFoldersThatTheSwapPutsInPlace) {
    TempDir dir;
    writeTree(dir.path(), kOld);
    auto settings = settingsFor(dir.path());
    auto basis = packImage(settings);
    auto delta = rdiffDelta(basis, imageOf(kNew));
    bool hasEntries = false;
    ASSERT_TRUE(applyDelta(settings, basis, delta, hasEntries));
    EXPECT_TRUE(hasEntries);
    EXPECT_EQ(readTree(dir / "extensions_new"), subtree(kNew, "extensions"));
    EXPECT_EQ(readTree(dir / "workflows_config_new"), subtree(kNew, "workflows_config"));
    EXPECT_EQ(readTree(dir / "extensions"), subtree(kOld, "extensions"));

    // Written files are writable and never executable, whatever the image said.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "extensions_new/a/main.qml").c_str(), &st), 0);
    // The mask can only be read by setting it, hence the second call that puts it back. With 022
    // the expected mode is 0644, with 077 it is 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);

    ASSERT_TRUE(swap(settings));
    EXPECT_EQ(readTree(dir / "extensions"), subtree(kNew, "extensions"));
    EXPECT_EQ(readTree(dir / "workflows_config"), subtree(kNew, "workflows_config"));
    EXPECT_TRUE(sideFolders(dir.path()).empty());
    auto diff = runPeer({"diff", "-r", (dir / "extensions").string(), (dir / "extensions").string()});
    EXPECT_EQ(diff.exitCode, 0);
}

TEST(FolderUpdateTest, ImagesWithHostileOrNoNamesAreRefusedWithNothingWritten) {
    // The names climb out, are absolute, lie outside the data folders, name a data folder itself,
    // or are not in plain form. The last one would stay inside its folder and is refused all the
    // same.
    const std::vector<std::string> hostile = {
        "../evil.qml",
        "/tmp/evil.qml",
        "extensions/../../evil.qml",
        "extensions/../x.qml",
        "file.bin",
        "extensions",
        "other/x.qml",
        "extensions//x.qml",
        "extensions/./x.qml",
        "workflows_config/a/../b",
    };
    TempDir dir;
    // The data sits one level down, so a file written through "../evil.qml" would land in the
    // test's own folder, where the check below sees it.
    writeTree(dir / "data", kOld);
    auto settings = settingsFor(dir / "data");
    auto basis = packImage(settings);
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        // The good entry comes first, so the refusal also has to leave nothing of an entry that
        // was acceptable by itself.
        auto made = runPeer({"python3", "-c",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('extensions/good.qml', 'good')\n"
                             "    z.writestr(sys.argv[2], 'evil')\n",
                             (dir / "hostile.zip").string(), name});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        auto delta = rdiffDelta(basis, bytesOf(readFile(dir / "hostile.zip")));
        bool hasEntries = false;
        EXPECT_FALSE(applyDelta(settings, basis, delta, hasEntries));
        EXPECT_TRUE(sideFolders(dir / "data").empty());
        EXPECT_FALSE(fs::exists(dir / "evil.qml"));
        EXPECT_FALSE(fs::exists("/tmp/evil.qml"));
        EXPECT_EQ(readTree(dir / "data"), kOld);
    }
    // Dots are judged by whole path segments: "..hidden" is an ordinary name, ".." is not.
    for (const auto& name : {"extensions/a.qml", "workflows_config/x/y/z.xml", "extensions/..hidden/a"})
        EXPECT_TRUE(isAcceptedName(name, settings.dataDirectories)) << name;

    // An image without entries: false, and nothing holds a package.
    auto made = runPeer({"python3", "-c", "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()\n",
                         (dir / "empty.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Starts as true so that the false below must come from applyDelta().
    bool hasEntries = true;
    EXPECT_FALSE(
        applyDelta(settings, basis, rdiffDelta(basis, bytesOf(readFile(dir / "empty.zip"))), hasEntries));
    EXPECT_FALSE(hasEntries);
    EXPECT_TRUE(sideFolders(dir / "data").empty());
}

TEST(FolderUpdateTest, BadDeltasAndDamagedImagesThrowAndLeaveNoNewFolder) {
    TempDir dir;
    writeTree(dir.path(), kOld);
    auto settings = settingsFor(dir.path());
    auto basis = packImage(settings);
    auto target = imageOf(kNew);
    auto damaged = target;
    // Inside an entry's data: its CRC-32 no longer holds.
    auto at = std::search(damaged.begin(), damaged.end(), std::begin("new main"), std::end("new main") - 1);
    ASSERT_NE(at, damaged.end());
    *at ^= 0x55;
    // Three stages fail in turn: bytes that are no delta, a sound delta whose result is no ZIP,
    // and a ZIP whose entry fails its checksum. These throw, whereas refused names and empty
    // images return false.
    const std::vector<std::vector<char>> deltas = {bytesOf("junk"), rdiffDelta(basis, bytesOf("not a zip")),
                                                   rdiffDelta(basis, damaged)};
    for (const auto& delta : deltas) {
        bool hasEntries = false;
        EXPECT_ANY_THROW(applyDelta(settings, basis, delta, hasEntries));
        EXPECT_TRUE(sideFolders(dir.path()).empty());
    }
}

// Which folders exist before a swap or repair, and which tree live holds
// after it ("old" or "new"); no side folder is left in any row.
struct SideState {
    const char* label;
    // live is "extensions", fresh is "extensions_new" and old is "extensions_old".
    bool live, fresh, old;
    const char* afterSwap;
    const char* afterRepair;
};

TEST(FolderUpdateTest, SwapAndRepairFinishEveryInterruptedState) {
    // Swap and repair differ only when a new folder stands beside a live one: swap moves it in,
    // repair drops it. With no live folder both fill the gap, from the new folder if there is one,
    // else from the old.
    const SideState rows[] = {
        {"nothing pending", true, false, false, "old", "old"},
        {"new downloaded", true, true, false, "new", "old"},
        {"stale old", true, false, true, "old", "old"},
        {"killed after live moved to old", false, true, true, "new", "new"},
        {"killed after new moved in", true, false, true, "old", "old"},
        {"only old", false, false, true, "old", "old"},
        {"only new", false, true, false, "new", "new"},
    };
    for (const auto& row : rows) {
        for (bool repairing : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (repairing ? " / repair" : " / swap"));
            TempDir dir;
            // "old" holds the previous live tree; a live folder in rows
            // where old also exists holds the tree moved in last.
            Tree liveTree = row.old && !row.fresh ? subtree(kNew, "extensions") : subtree(kOld, "extensions");
            if (row.live) writeTree(dir / "extensions", liveTree);
            if (row.fresh) writeTree(dir / "extensions_new", subtree(kNew, "extensions"));
            if (row.old) writeTree(dir / "extensions_old", subtree(kOld, "extensions"));
            // The unfinished folder is present in all rows and must be removed, never moved into
            // place.
            writeTree(dir / "extensions_new_part", {{"half.qml", "partial"}});
            writeTree(dir / "workflows_config", subtree(kOld, "workflows_config"));
            auto settings = settingsFor(dir.path());
            if (repairing) {
                repair(settings);
            } else {
                ASSERT_TRUE(swap(settings));
            }
            const char* expected = repairing ? row.afterRepair : row.afterSwap;
            Tree want;
            // "old" means the tree that was live before. In "stale old" the live folder was filled
            // from kNew, so that is what must remain; only the row without live and new folders
            // falls back to kOld.
            if (std::string(expected) == "new") {
                want = subtree(kNew, "extensions");
            } else if (row.live) {
                want = liveTree;
            } else {
                want = subtree(kOld, "extensions");
            }
            EXPECT_EQ(readTree(dir / "extensions"), want);
            EXPECT_EQ(readTree(dir / "workflows_config"), subtree(kOld, "workflows_config"));
            EXPECT_TRUE(sideFolders(dir.path()).empty());
        }
    }
}

// A child patches and swaps, and kills itself at its n-th change of the
// file system; for every n until a run completes, a fresh start finds each
// folder with its old or its new tree, the dead child's lock free at once,
// and no side folder after the next round.
TEST(FolderUpdateTest, KilledAtAnyStepEachFolderHoldsTheOldOrTheNewTree) {
    // n grows until the child gets through without reaching its n-th change, so each change is cut
    // off once.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        TempDir dir;
        writeTree(dir.path(), kOld);
        auto settings = settingsFor(dir.path());
        auto basis = packImage(settings);
        auto delta = rdiffDelta(basis, imageOf(kNew));
        const std::string lockPath = (dir / "orvo_update.lock").string();

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves only through _exit() or the signal; a normal return would run
        // destructors and the rest of the tests in a second process.
        if (child == 0) {
            QLockFile lock(QString::fromStdString(lockPath));
            // 0 turns off expiry by age, leaving only a dead owner as a reason to take over the
            // lock.
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0)) ::_exit(3);
            int calls = 0;
            setMutationHook([&] {
                // With n = 3 two changes pass and the third call kills the process; SIGKILL runs
                // no destructors, so nothing is tidied up.
                if (++calls == n) ::raise(SIGKILL);
            });
            bool hasEntries = false;
            try {
                if (!applyDelta(settings, basis, delta, hasEntries)) ::_exit(4);
                swap(settings);
            } catch (...) {
                ::_exit(5);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Exit codes 3, 4 and 5 (lock not taken, delta refused, exception) fail here, so they
        // cannot pass for a kill.
        ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;

        QLockFile lock(QString::fromStdString(lockPath));
        lock.setStaleLockTime(0);
        EXPECT_TRUE(lock.tryLock(0));

        ASSERT_TRUE(swap(settings));
        for (const char* top : {"extensions", "workflows_config"}) {
            Tree now = readTree(dir / top);
            EXPECT_TRUE(now == subtree(kOld, top) || now == subtree(kNew, top)) << top;
            if (completed) {
                EXPECT_EQ(now, subtree(kNew, top));
            }
        }
        repair(settings);
        EXPECT_TRUE(sideFolders(dir.path()).empty());
        if (completed) break;
        ASSERT_LT(n, 500);
    }
}

// The data folders are the administrators': a client of anyone else is
// told which folder it may not write, and so skips the update.
TEST(FolderUpdateTest, TheUpdateNamesTheFolderItsUserMayNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
    constexpr uid_t kNobody = 65534;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* name : {"admins", "admins/extensions", "admins/workflows_config", "theirs",
                             "theirs/extensions", "theirs/workflows_config", "half", "half/extensions"})
        fs::create_directories(dir / name);
    // admins stays with root entirely, theirs is handed over entirely, and half gets only its
    // base, so there the answer must be the extensions folder.
    for (const char* name : {"theirs", "theirs/extensions", "theirs/workflows_config", "half"})
        ASSERT_EQ(::chown((dir / name).c_str(), kNobody, kNobody), 0);
    struct Row {
        const char* base;
        std::string answer;
    } rows[] = {
        {"admins", (dir / "admins").string()}, {"theirs", ""}, {"half", (dir / "half/extensions").string()}};
    for (const auto& row : rows) {
        // The account change cannot be undone, so a child makes it and sends the answer back
        // through a pipe.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(out[0]);
            // The user id goes last: without root's rights the process could no longer change its
            // groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
            DirUpdater updater;
            updater.setBaseDirectory(QString::fromStdString((dir / row.base).string()));
            updater.setDataDirectory({QStringLiteral("extensions"), QStringLiteral("workflows_config")});
            const QByteArray answer = updater.notWritable().toUtf8();
            const bool written =
                ::write(out[1], answer.constData(), static_cast<std::size_t>(answer.size())) ==
                static_cast<ssize_t>(answer.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(out[1]);
        // read() reports the end only when every write end is closed, so the parent closes its own
        // copy first.
        std::string answer;
        char block[512];
        ssize_t got;
        while ((got = ::read(out[0], block, sizeof block)) > 0)
            answer.append(block, static_cast<std::size_t>(got));
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.base;
        EXPECT_EQ(answer, row.answer) << row.base;
    }
}

}  // namespace
}  // namespace nuvex::orvo::client::folder_update
