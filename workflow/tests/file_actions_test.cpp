// The file and path actions on a real temporary tree, run from definitions:
// paths below the configuration folder and nowhere else, whole files written
// atomically (through links, keeping permissions, nothing partial on a
// failed write), moves within and across file systems, file-server URLs.
#include "workflow/file_actions.h"

#include "expression_runner.h"

#include "abstract_workflow/error.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "utils/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

namespace nuvex::orvo::workflow::test::file_actions_test {
namespace {

namespace fs = std::filesystem;
using ::nuvex::orvo::testing::TempDir;
using ::nuvex::orvo::testing::ThrowsError;

// The stream is a temporary, so it is flushed and closed at the end of the statement and an action
// run next sees all the bytes. An existing file is truncated first.
void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string read(const fs::path& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}
// The names in `folder`, sorted.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no specified order; without the sort the comparisons with
    // literal lists would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileActionsTest, ConfigRelativePathStaysBelowTheFolder) {
    TempDir config;
    ExpressionRunner runner;
    runner.runtime.environment().setConfigDirectory(config.path());
    const struct {
        const char* argument;
        const char* below;  // null: refused
    } rows[] = {
        {"templates/request.xml", "templates/request.xml"},
        {"templates\\request.xml", "templates/request.xml"},
        {"a/../b.xml", "a/../b.xml"},
        {"", ""},
        {"/etc/passwd", nullptr},
        {"C:\\Windows\\win.ini", nullptr},
        {"../secret", nullptr},
        {"a/../../secret", nullptr},
        {"..\\..\\secret", nullptr},
        {"a/./../..", nullptr},
    };
    for (const auto& row : rows) {
        const std::string expression = std::string("<config_relative_path path='") + row.argument + "'/>";
        if (row.below) {
            // Path equality compares element by element without normalising. The row "a/../b.xml"
            // therefore shows that the dots are kept in the result, and the empty row expects the
            // folder with a trailing separator, which is not equal to the folder without one.
            EXPECT_EQ(std::any_cast<fs::path>(runner.evaluate(expression)), config.path() / row.below)
                << row.argument;
        } else {
            EXPECT_THAT([&] { runner.evaluate(expression); },
                        ThrowsError(errorCategory(), Error::InvalidArgumentValue))
                << row.argument;
        }
    }

    // No configuration folder: nothing at all, not a path relative to the
    // service's current folder.
    ExpressionRunner unset;
    EXPECT_THAT([&] { unset.evaluate("<config_relative_path path='a.xml'/>"); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));
}

TEST(FileActionsTest, AbsolutePathAndReadFile) {
    TempDir dir;
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after "a".
    write(dir / "data.bin", std::string("a\0b", 3));
    ExpressionRunner runner;
    EXPECT_EQ(std::any_cast<fs::path>(runner.evaluate("<absolute_path path=''/>")), fs::path());
    EXPECT_EQ(std::any_cast<fs::path>(runner.evaluate("<absolute_path path='/a/./b/../c'/>")),
              fs::path("/a/c"));
    EXPECT_EQ(std::any_cast<fs::path>(runner.evaluate("<absolute_path path='x/../y'/>")),
              fs::current_path() / "y");

    // The folder "sub" does not exist, so opening the raw path would fail. Reading works only
    // because absolute_path has already folded "sub/.." away.
    const std::string readIt = "<read_file><path><absolute_path path='" + (dir / "sub/../data.bin").string() +
                               "'/></path></read_file>";
    EXPECT_EQ(std::any_cast<std::vector<char>>(runner.evaluate(readIt)), std::vector<char>({'a', '\0', 'b'}));
    // A literal path is not a path.
    EXPECT_THAT(
        [&] { runner.evaluate("<read_file path='" + (dir / "data.bin").string() + "'/>"); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));
    EXPECT_THROW(runner.evaluate("<read_file><path><absolute_path path='" + (dir / "missing").string() +
                                 "'/></path></read_file>"),
                 std::system_error);
}

// Path and content are pasted into XML attributes without escaping, so callers must pass text free
// of quotes, "<" and "&".
std::string createFile(const fs::path& path, const std::string& content) {
    return "<create_file content='" + content + "'><path><absolute_path path='" + path.string() +
           "'/></path></create_file>";
}

TEST(FileActionsTest, CreateFileMakesTheChainAndReplacesWhole) {
    TempDir dir;
    ExpressionRunner runner;
    runner.evaluate(createFile(dir / "a/b/c/out.txt", "first"));
    EXPECT_EQ(read(dir / "a/b/c/out.txt"), "first");

    // Replacing keeps the permissions and leaves no temporary file.
    fs::permissions(dir / "a/b/c/out.txt",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    runner.evaluate(createFile(dir / "a/b/c/out.txt", "second"));
    EXPECT_EQ(read(dir / "a/b/c/out.txt"), "second");
    // These bits are 0640. Under the common umask 022 a newly made file would get 0644, so
    // equality here shows that the mode was carried over from the replaced file.
    EXPECT_EQ(fs::status(dir / "a/b/c/out.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(listing(dir / "a/b/c"), std::vector<std::string>{"out.txt"});

    // Empty content: an empty file.
    runner.evaluate(createFile(dir / "empty.txt", ""));
    EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);

    // A link keeps naming its file, which gets the content.
    write(dir / "real.txt", "old");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    runner.evaluate(createFile(dir / "link.txt", "through the link"));
    // A rename onto the link's own name would have put a regular file in its place. The link is
    // still there, so the write went to the path it points at.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read(dir / "real.txt"), "through the link");

    // A parent that is a file: the folder chain cannot be walked.
    write(dir / "plain", "x");
    // Two different obstacles: here a folder would have to be made below a regular file, while in
    // the next line the parent already exists but is not a folder.
    EXPECT_THROW(runner.evaluate(createFile(dir / "plain/sub/child.txt", "x")), fs::filesystem_error);
    EXPECT_THROW(runner.evaluate(createFile(dir / "plain/child.txt", "x")), fs::filesystem_error);
    // A file that cannot be replaced: the file cannot be opened.
    fs::create_directories(dir / "folder-in-the-way");
    EXPECT_THROW(runner.evaluate(createFile(dir / "folder-in-the-way", "x")), std::ios_base::failure);
}

TEST(FileActionsTest, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    write(dir / "keep.txt", "old content");
    ExpressionRunner runner;
    // Defined before the limit is lowered, because the definition file itself holds the 10000
    // characters and would not fit into 4096 bytes either.
    runner.define("big", createFile(dir / "keep.txt", std::string(10000, 'x')));
    // Started by hand for the same reason: run would otherwise start the runtime while the limit
    // is in force.
    runner.runtime.start();
    // Files of this process cannot grow past 4 KiB for a moment: the write
    // fails the way a full disk makes it fail.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ kills the process. With the signal ignored, the oversized write returns
    // an error instead, which the action can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // An EXPECT, so that a failure here still reaches the two lines that restore the limit and the
    // handler, both of which apply to the whole process.
    EXPECT_THROW(runner.run("big"), std::ios_base::failure);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_EQ(read(dir / "keep.txt"), "old content");
    // The folder holds nothing but the old file, so the failed attempt has also removed whatever
    // it had written beside it.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"keep.txt"});
}

std::string moveFile(const fs::path& source, const fs::path& dest) {
    return "<move_file source='" + source.string() + "' dest='" + dest.string() + "'/>";
}

TEST(FileActionsTest, MoveFileIntoFoldersOverFilesAndAcrossFileSystems) {
    TempDir dir;
    ExpressionRunner runner;
    fs::create_directories(dir / "inbox");
    write(dir / "a.txt", "A");
    // The destination is an existing folder, so the file goes into it under its own name. When the
    // destination is an existing file, as with old.txt below, that file is replaced.
    runner.evaluate(moveFile(dir / "a.txt", dir / "inbox"));
    EXPECT_EQ(read(dir / "inbox/a.txt"), "A");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    write(dir / "b.txt", "B");
    write(dir / "inbox/old.txt", "old");
    runner.evaluate(moveFile(dir / "b.txt", dir / "inbox/old.txt"));
    EXPECT_EQ(read(dir / "inbox/old.txt"), "B");

    EXPECT_THROW(runner.evaluate(moveFile(dir / "missing.txt", dir / "inbox")), fs::filesystem_error);

    // /dev/shm is a tmpfs: a rename from there fails with EXDEV, and the file
    // is copied whole, renamed in and removed at its source.
    struct stat shm {
    }, work{};
    // st_dev identifies the file system. If both folders are on the same one, a rename would
    // simply succeed and the copying path would not be reached, so the rest is skipped.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &work) != 0 || shm.st_dev == work.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // Borrows the temporary folder's name to avoid clashing with other runs. TempDir does not own
    // this folder, so the test removes it itself at the end.
    const fs::path other = fs::path("/dev/shm") / dir.path().filename();
    fs::create_directories(other);
    write(other / "c.txt", std::string(300000, 'c'));
    fs::permissions(other / "c.txt", fs::perms::owner_read | fs::perms::owner_write);
    // Written without the 0600 mode given to the source. Finding 0600 afterwards shows that a move
    // brings the source's permissions along, whereas create_file keeps those of the file it
    // replaces.
    write(dir / "inbox/c.txt", "replaced");
    runner.evaluate(moveFile(other / "c.txt", dir / "inbox"));
    EXPECT_EQ(read(dir / "inbox/c.txt"), std::string(300000, 'c'));
    EXPECT_EQ(fs::status(dir / "inbox/c.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(other / "c.txt"));
    // a.txt and old.txt come from the earlier moves; no temporary name from the copy may be left
    // beside them.
    EXPECT_EQ(listing(dir / "inbox"), (std::vector<std::string>{"a.txt", "c.txt", "old.txt"}));
    fs::remove_all(other);
}

TEST(FileActionsTest, FileServerUrls) {
    ExpressionRunner runner;
    // UUID and name are each appended as one percent-encoded segment, and an empty one adds
    // nothing. A leading slash of the name is dropped, but a trailing slash of the URL stays,
    // hence "in//a". Encoding works on UTF-8 bytes, so one Cyrillic letter gives two escapes, such
    // as %D0%BE for the first.
    const struct {
        const char* url;
        const char* uuid;
        const char* name;
        const char* expected;
    } rows[] = {
        {"ftp://fs.example/in", "", "/my file.txt", "ftp://fs.example/in/my%20file.txt"},
        {"ftp://fs.example/in", "", "", "ftp://fs.example/in"},
        {"ftp://fs.example/in/", "", "a", "ftp://fs.example/in//a"},
        {"ftp://fs.example/in", "0f8fad5b-d9cb-469f-a165-70867728950e", "отчёт.xml",
         "ftp://fs.example/in/0f8fad5b-d9cb-469f-a165-70867728950e/"
         "%D0%BE%D1%82%D1%87%D1%91%D1%82.xml"},
        // A UUID from outside cannot add segments, a query or commands.
        {"ftp://fs.example/in", "../x?y#z&#13;&#10;DELE a", "",
         "ftp://fs.example/in/..%2Fx%3Fy%23z%0D%0ADELE%20a"},
    };
    for (const auto& row : rows) {
        // The rows write line breaks as character references because an XML parser turns literal
        // ones in an attribute into spaces, and the action would then not see them.
        const std::string expression = std::string("<fs_full_file_url ftp_url='") + row.url + "' uuid='" +
                                       row.uuid + "' file_name='" + row.name + "'/>";
        EXPECT_EQ(std::any_cast<std::string>(runner.evaluate(expression)), row.expected) << row.uuid;
    }
}

TEST(FileActionsTest, RecordFieldsNeedARecord) {
    ExpressionRunner runner;
    EXPECT_THAT([&] { runner.evaluate("<file_name/>"); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));
    // An empty string counts as a missing record and gives the workflow category's
    // InvalidArgumentValue. A non-empty string, as below, is a value of the wrong type and gives
    // the abstract_workflow category's InvalidArgumentType.
    EXPECT_THAT([&] { runner.evaluate("<file_content file=''/>"); },
                ThrowsError(errorCategory(), Error::InvalidArgumentValue));
    EXPECT_THAT(
        [&] { runner.evaluate("<file_content file='x'/>"); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::file_actions_test
