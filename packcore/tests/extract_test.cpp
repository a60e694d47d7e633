/*
 * Checks what unzipToPath leaves on disk. Archives are built in memory by makeArchive and
 * extracted below a temporary folder, and the resulting tree is compared with a map from relative
 * path to content. Names that resolve to a place below the folder are extracted there, while names
 * that leave it or pass through a symbolic link must fail with a zip error. File system failures
 * surface differently, as a win32-category Exception or as a stream failure.
 */
#include "support.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

namespace nuvex::orvo::zip {
namespace {

namespace fs = std::filesystem;
using test::Entry;
using testing::ThrowsError;

// Every regular file below `root`, relative to it, with its content.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    // The map sorts by path, so comparisons do not depend on the order in which the directory
    // iterator visits items.
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // symlink_status looks at the link itself, so a symbolic link is not listed even when it
        // points to a regular file. Directories are left out too and need their own check.
        if (fs::is_regular_file(fs::symlink_status(item.path())))
            files[fs::relative(item.path(), root).string()] = test::readFile(item.path());
    }
    return files;
}

// For archives that must extract: an exception passes through and fails the calling test. Tests
// that expect an error build the Unzipper themselves.
void extract(const std::vector<Entry>& entries, const fs::path& folder) {
    std::istringstream in(test::makeArchive(entries));
    Unzipper(in, CyrillicEncoding::Oem).unzipToPath(folder);
}

TEST(UnzipToPath, ExtractsFilesBelowTheFolder) {
    testing::TempDir dir;
    const fs::path target = dir / "out" / "deep";
    fs::create_directories(target);
    test::writeFile(target / "old.txt", "old");
    // A backslash separates folders like a slash, and a trailing separator of either kind marks a
    // folder. Dot segments are resolved before writing: "x/../y.txt" goes down one and up one and
    // lands as "y.txt", still inside the target.
    extract({{"a/", ""},
             {"a/b.txt", "b"},
             {"old.txt", "new"},
             {"win\\path\\w.txt", "w"},
             {"x/../y.txt", "y"},
             {"./z.txt", "z"},
             {"empty\\", ""},
             {"папка/файл.txt", "ф"}},
            target);
    EXPECT_EQ(filesBelow(target), (std::map<std::string, std::string>{{"a/b.txt", "b"},
                                                                      {"old.txt", "new"},
                                                                      {"win/path/w.txt", "w"},
                                                                      {"y.txt", "y"},
                                                                      {"z.txt", "z"},
                                                                      {"папка/файл.txt", "ф"}}));
    // filesBelow lists files only, so the folder made from "empty\\" would not show in the map
    // above.
    EXPECT_TRUE(fs::is_directory(target / "empty"));
}

// An existing file is replaced, not rewritten in place: another hard link of
// it keeps the old bytes.
TEST(UnzipToPath, ReplacesExistingFiles) {
    testing::TempDir dir;
    test::writeFile(dir / "old.txt", "old content");
    fs::create_hard_link(dir / "old.txt", dir / "link.txt");
    extract({{"old.txt", "new"}}, dir.path());
    EXPECT_EQ(test::readFile(dir / "old.txt"), "new");
    EXPECT_EQ(test::readFile(dir / "link.txt"), "old content");
}

// Names from outside that would land anywhere but below the folder.
TEST(UnzipToPath, RefusesNamesThatLeaveTheFolder) {
    // Covers upward steps, rooted names, drive letters and names that resolve to the folder
    // itself. "a/../../evil.txt" goes down one level and up two, ending one above the target. The
    // last name needs its explicit length of 8, or the string would end at the null byte after
    // "nul".
    const std::string hostile[] = {
        "../evil.txt",
        "a/../../evil.txt",
        "a\\..\\..\\evil.txt",
        "./../evil.txt",
        "..",
        "/tmp/evil.txt",
        "\\evil.txt",
        "\\\\server\\share\\evil.txt",
        "C:\\evil.txt",
        "C:evil.txt",
        "c:/evil.txt",
        ".",
        "a/..",
        std::string("nul\0.txt", 8),
    };
    for (const std::string& name : hostile) {
        SCOPED_TRACE(name);
        testing::TempDir dir;
        // The target lies one level below the temporary folder, so a file written beside it would
        // still appear in filesBelow(dir.path()).
        const fs::path target = dir / "target";
        // '!' sorts before the first character of every name in the table and '~' after it. The
        // missing "~last.txt" therefore shows that extraction stops at the refused entry instead
        // of skipping it.
        std::istringstream in(
            test::makeArchive({{"!first.txt", "kept"}, {name, "evil"}, {"~last.txt", "never"}}));
        Unzipper unzipper(in, CyrillicEncoding::Oem);
        try {
            unzipper.unzipToPath(target);
            ADD_FAILURE() << "extracted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.code().category().name(), "zip");
            // The number is written out instead of the enumerator, so renumbering Error makes this
            // test fail.
            EXPECT_EQ(e.code().value(), 6);
            // ASSERT, because the next line dereferences the pointer. The message must be the
            // entry name exactly as stored, with its backslashes or null byte.
            ASSERT_TRUE(specificErrorMessage(e));
            EXPECT_EQ(*specificErrorMessage(e), name);
        }
        // The entries before it in name order are there; nothing went elsewhere.
        EXPECT_EQ(filesBelow(dir.path()),
                  (std::map<std::string, std::string>{{"target/!first.txt", "kept"}}));
    }
}

TEST(UnzipToPath, NeverWritesThroughALinkInTheFolder) {
    testing::TempDir dir;
    const fs::path target = dir / "target";
    fs::create_directories(target);
    fs::create_directories(dir / "outside");
    test::writeFile(dir / "outside" / "secret.txt", "secret");
    fs::create_directory_symlink(dir / "outside", target / "linked");
    fs::create_symlink(dir / "outside" / "secret.txt", target / "file.txt");

    // In turn: an existing file behind the linked folder, a new file there, a link as the final
    // component, and a new subfolder behind the link. A regular file in the way is replaced, but a
    // link is refused.
    for (const char* name : {"linked/secret.txt", "linked/new.txt", "file.txt", "linked\\deeper\\n.txt"}) {
        SCOPED_TRACE(name);
        std::istringstream in(test::makeArchive({{name, "overwritten"}}));
        EXPECT_THAT([&] { Unzipper(in, CyrillicEncoding::Oem).unzipToPath(target); },
                    ThrowsError(errorCategory(), Error::InvalidFormat));
    }
    EXPECT_EQ(filesBelow(dir / "outside"), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
}

TEST(UnzipToPath, FolderAndFileFailuresSurface) {
    testing::TempDir dir;
    test::writeFile(dir / "plain", "a file");
    std::istringstream in(test::makeArchive({{"a.txt", "a"}}));
    // The same reader serves both extractions below, so the first failure must leave it usable.
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    // The folder cannot be made below a file.
    try {
        unzipper.unzipToPath(dir / "plain" / "sub");
        ADD_FAILURE() << "extracted below a file";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.code().category().name(), "win32");
        // The win32 category carries the plain errno number here: "plain" is a regular file, so
        // making "plain/sub" gives ENOTDIR.
        EXPECT_EQ(e.code().value(), ENOTDIR);
        ASSERT_TRUE(specificErrorMessage(e));
        EXPECT_EQ(*specificErrorMessage(e),
                  "failed to create directory: " + (dir / "plain" / "sub").string());
    }
    // A folder where the file goes cannot be opened as a file.
    fs::create_directories(dir / "t" / "a.txt");
    EXPECT_THROW(unzipper.unzipToPath(dir / "t"), std::ios_base::failure);
}

// A file that cannot be written completely never passes as extracted.
TEST(UnzipToPath, AFileThatCannotBeWrittenFails) {
    testing::TempDir dir;
    std::istringstream in(test::makeArchive({{"big.txt", test::sampleText(1 << 20)}}));
    Unzipper unzipper(in, CyrillicEncoding::Oem);
    // Set only after the archive is in memory. The entry asks for 1 << 20 = 1048576 characters,
    // over ten times this limit, so writing has to break off part way.
    test::FileSizeLimit limit(100000);
    EXPECT_THROW(unzipper.unzipToPath(dir / "t"), std::ios_base::failure);
}

}  // namespace
}  // namespace nuvex::orvo::zip
