/*
 * Drives Logger through real files in temporary folders and reads back what the logging macros
 * wrote. init() attaches a sink that writes a numbered file into the given folder; on rotation or
 * removeSink() that file moves into the "logs" subfolder, where the storage limits apply. The
 * macros name no logger, so a record goes to each sink attached at that moment, and a test must
 * remove a sink before it expects the last file among the collected ones.
 */
#include "utils/logger.h"

#include "testing/temp_dir.h"
#include "utils/log.h"

#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>

namespace nuvex::orvo {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, just like an empty one, so a check that text is absent
// does not prove that the file exists.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// File names of a folder, sorted.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> result;
    // A directory_iterator throws on a missing folder, and "logs" may not be there yet, so that
    // case counts as having no files.
    if (!fs::exists(dir)) return result;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) result.push_back(entry.path().filename().string());
    // Directory order is unspecified. The numbers in the names are padded with zeros, so sorting
    // by text also sorts one logger's files by age.
    std::sort(result.begin(), result.end());
    return result;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count
    // separately: "aa" is found twice in "aaa".
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

class LoggerTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too. A sink left attached would go on receiving the records of
    // later tests.
    void TearDown() override {
        logger_.removeSink();
        other_.removeSink();
    }

    // Everything the loggers wrote into `dir`, collected files first.
    std::string everything(const fs::path& dir) const {
        std::string all;
        for (const auto& name : names(dir / "logs")) all += contents(dir / "logs" / name);
        for (const auto& name : names(dir)) all += contents(dir / name);
        return all;
    }

    // Declared before the loggers and so destroyed after them: the folder object outlives whatever
    // writes into it.
    testing::TempDir dir_;
    Logger logger_;
    Logger other_;
};

TEST_F(LoggerTest, LineFormat) {
    logger_.init(dir_.path(), "log");
    const std::time_t before = std::time(nullptr);
    ORVO_LOG_PLAIN(trace) << "t";
    ORVO_LOG_PLAIN(debug) << "d";
    ORVO_LOG_PLAIN(info) << "starting ...";
    ORVO_LOG_PLAIN(warning) << "w";
    // An empty message must still produce a line, with nothing after the severity.
    ORVO_LOG_PLAIN(error) << "";
    ORVO_LOG_PLAIN(fatal) << "already ends in a line break\n";
    ORVO_LOG(error) << "located";
    boost::log::sources::logger withoutSeverity;
    // A record without a severity is not written. The check at the end of the test that no further
    // line follows would catch it.
    BOOST_LOG(withoutSeverity) << "dropped";
    const std::time_t after = std::time(nullptr);

    // The sink is still attached here, so the file keeps its place outside "logs", and the records
    // must have reached it without waiting for removeSink().
    ASSERT_EQ(names(dir_.path()), std::vector<std::string>{"log_00000.txt"});
    std::istringstream in(contents(dir_ / "log_00000.txt"));
    const std::pair<const char*, const char*> expected[] = {
        {"trace", "t"},     {"debug", "d"}, {"info", "starting ..."},
        {"warning", "w"},   {"error", ""},  {"fatal", "already ends in a line break"},
        {"error", nullptr},
    };
    const std::regex stamp(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d <([a-z]+)> (.*)$)");
    std::string line;
    for (const auto& [severity, message] : expected) {
        ASSERT_TRUE(std::getline(in, line)) << severity;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, stamp)) << line;
        EXPECT_EQ(m[1], severity);
        if (message) {
            EXPECT_EQ(m[2], message);
        } else {
            EXPECT_EQ(m[2].str().front(), '(');
            EXPECT_NE(m[2].str().find("logger_test.cpp:"), std::string::npos) << line;
            EXPECT_NE(m[2].str().find("]: located"), std::string::npos) << line;
        }
        std::tm tm{};
        std::istringstream(line.substr(0, 19)) >> std::get_time(&tm, "%d.%m.%Y %H:%M:%S");
        // get_time() does not set this field. -1 makes mktime() work out whether daylight saving
        // applies; a plain 0 could shift the result by an hour in summer.
        tm.tm_isdst = -1;
        const std::time_t written = std::mktime(&tm);
        // The stamp holds whole seconds only, so a second of slack is allowed on either side.
        EXPECT_GE(written, before - 1) << line;
        EXPECT_LE(written, after + 1) << line;
    }
    EXPECT_FALSE(std::getline(in, line)) << "unexpected line: " << line;
}

TEST_F(LoggerTest, SecondInitReplacesTheSink) {
    logger_.init(dir_.path(), "log");
    ORVO_LOG_PLAIN(info) << "first";
    logger_.init(dir_.path(), "log");
    ORVO_LOG_PLAIN(info) << "second";
    logger_.removeSink();
    ORVO_LOG_PLAIN(info) << "third";

    // The second init() retires the first file into "logs" and opens number 1; removeSink() then
    // retires that one too, which leaves the folder itself without files.
    EXPECT_EQ(names(dir_ / "logs"), (std::vector<std::string>{"log_00000.txt", "log_00001.txt"}));
    EXPECT_TRUE(names(dir_.path()).empty());
    EXPECT_EQ(count(contents(dir_ / "logs" / "log_00000.txt"), "first"), 1u);
    EXPECT_EQ(count(contents(dir_ / "logs" / "log_00001.txt"), "second"), 1u);
    const std::string all = everything(dir_.path());
    EXPECT_EQ(count(all, "first"), 1u);
    EXPECT_EQ(count(all, "second"), 1u);
    EXPECT_EQ(count(all, "third"), 0u);
}

TEST_F(LoggerTest, SinksOfSeveralLoggers) {
    testing::TempDir otherDir;
    EXPECT_FALSE(logger_.hasSink());
    logger_.init(dir_.path(), "log");
    other_.init(otherDir.path(), "client");
    EXPECT_TRUE(logger_.hasSink());
    ORVO_LOG_PLAIN(info) << "both";
    other_.removeSink();
    other_.removeSink();  // nothing left to remove
    EXPECT_FALSE(other_.hasSink());
    EXPECT_TRUE(logger_.hasSink());
    ORVO_LOG_PLAIN(info) << "one";

    EXPECT_EQ(count(everything(dir_.path()), "both"), 1u);
    EXPECT_EQ(count(everything(dir_.path()), "one"), 1u);
    EXPECT_EQ(names(otherDir / "logs"), std::vector<std::string>{"client_00000.txt"});
    EXPECT_EQ(count(everything(otherDir.path()), "both"), 1u);
    EXPECT_EQ(count(everything(otherDir.path()), "one"), 0u);
}

TEST_F(LoggerTest, MakesItsFolders) {
    // None of these three levels exists yet, so init() has to create the whole chain.
    const fs::path folder = dir_ / "Tarvik" / "orvo_client_2" / "client";
    logger_.init(folder, "log");
    EXPECT_TRUE(fs::is_directory(folder / "logs"));
    ORVO_LOG_PLAIN(info) << "made";
    EXPECT_EQ(count(contents(folder / "log_00000.txt"), "made"), 1u);

    // A regular file stands where a folder is needed, so init() cannot create its path. It must
    // throw and leave no sink attached.
    std::ofstream(dir_ / "file") << "in the way";
    EXPECT_THROW(other_.init(dir_ / "file" / "log", "log"), std::exception);
    EXPECT_FALSE(other_.hasSink());
}

// A default ACL that gives everyone everything on the folder above (what
// `setfacl -d` leaves) and an open umask: the log's folders and files are
// still the owner's alone, a file opened later in the existing folder too.
TEST_F(LoggerTest, TheLogIsTheOwnersAloneWhateverTheUmaskOrADefaultAcl) {
    // A non-zero status means that the tool is missing or the file system refuses ACLs; the test
    // is then skipped, as it would have nothing to prove.
    if (std::system(
            ("setfacl -d -m g::rwx,o::rwx,u:nobody:rwx " + dir_.path().string() + " 2>/dev/null").c_str()) !=
        0)
        GTEST_SKIP() << "no setfacl, or no ACLs in " << dir_.path();
    // The umask belongs to the whole process. The old value is kept and put back before the
    // checks, so that an early return from an assertion cannot leave it open for other tests.
    const mode_t umask = ::umask(0);
    logger_.init(dir_ / "made", "log");
    ORVO_LOG_PLAIN(info) << "in a folder made for it";
    other_.init(dir_.path(), "other");
    ORVO_LOG_PLAIN(info) << "in the folder with the ACL";
    ::umask(umask);
    struct Row {
        fs::path path;
        mode_t mode;
    } rows[] = {{dir_ / "made", 0700},
                {dir_ / "made" / "logs", 0700},
                {dir_ / "made" / "log_00000.txt", 0600},
                {dir_ / "logs", 0700},
                {dir_ / "other_00000.txt", 0600}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        struct stat st {};
        ASSERT_EQ(::stat(row.path.c_str(), &st), 0);
        // The mask takes in the setuid, setgid and sticky bits as well, so none of those may be
        // set either.
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        // With a zero size the call only asks for the attribute's length. A negative result means
        // there is no access ACL, so the entry for "nobody" was not inherited.
        EXPECT_LT(::getxattr(row.path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    }
}

TEST_F(LoggerTest, NumberingContinuesPastStoredFiles) {
    fs::create_directories(dir_ / "logs");
    std::ofstream(dir_ / "logs" / "log_00007.txt") << "seven\n";
    std::ofstream(dir_ / "logs" / "log_00009.txt") << "nine\n";
    std::ofstream(dir_ / "logs" / "other_00042.txt") << "not ours\n";
    // The next number is one above the highest stored under the same prefix: 9 gives 10. The gap
    // at 8 is not filled, and other_00042.txt does not count.
    logger_.init(dir_.path(), "log");
    ORVO_LOG_PLAIN(info) << "ten";
    EXPECT_EQ(names(dir_.path()), std::vector<std::string>{"log_00010.txt"});
    logger_.removeSink();
    EXPECT_EQ(names(dir_ / "logs"), (std::vector<std::string>{"log_00007.txt", "log_00009.txt",
                                                              "log_00010.txt", "other_00042.txt"}));
    EXPECT_EQ(count(contents(dir_ / "logs" / "log_00010.txt"), "ten"), 1u);
}

TEST_F(LoggerTest, KeepsAFileLeftByACrashedRun) {
    // The file lies outside "logs", as it does when a run ends without removeSink(). The new run
    // must append to it, neither truncating it nor starting another.
    std::ofstream(dir_ / "log_00000.txt") << "before the crash\n";
    logger_.init(dir_.path(), "log");
    ORVO_LOG_PLAIN(info) << "after the restart";
    logger_.removeSink();
    const std::string text = contents(dir_ / "logs" / "log_00000.txt");
    EXPECT_EQ(text.find("before the crash\n"), 0u) << text;
    EXPECT_EQ(count(text, "after the restart"), 1u) << text;
}

// Lines of the rotation tests are 35 bytes: "dd.mm.yyyy hh:mm:ss <info> line 00\n".
TEST_F(LoggerTest, RotatesBeforeAFileReachesTheSizeLimit) {
    logger_.init(dir_.path(), "log", {.rotationSize = 100, .storageSize = 1 << 20});
    for (int i = 0; i < 9; ++i) ORVO_LOG_PLAIN(info) << "line 0" << i;
    logger_.removeSink();

    const auto files = names(dir_ / "logs");
    // Two lines make 70 bytes and a third would make 105, over the limit of 100. Nine lines
    // therefore fill four files with two each and leave one for the fifth.
    ASSERT_EQ(files, (std::vector<std::string>{"log_00000.txt", "log_00001.txt", "log_00002.txt",
                                               "log_00003.txt", "log_00004.txt"}));
    std::string all;
    for (const auto& name : files) {
        const std::string text = contents(dir_ / "logs" / name);
        EXPECT_LE(text.size(), 100u) << name;
        all += text;
    }
    std::istringstream in(all);
    std::string line;
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(std::getline(in, line));
        // The stamp takes 19 characters and a space follows, so the severity starts at index 20.
        // Reading the files in name order must give the lines in the order they were logged.
        EXPECT_EQ(line.substr(20), "<info> line 0" + std::to_string(i));
    }
    EXPECT_FALSE(std::getline(in, line));
}

TEST_F(LoggerTest, StorageDropsTheOldestFiles) {
    // Ten lines make five files of 70 bytes. Two of them take 140 bytes and a third would bring
    // 210, so at most two fit into 150 and the early lines go.
    logger_.init(dir_.path(), "log", {.rotationSize = 100, .storageSize = 150});
    for (int i = 0; i < 10; ++i) ORVO_LOG_PLAIN(info) << "line 0" << i;
    logger_.removeSink();

    std::uintmax_t total = 0;
    for (const auto& name : names(dir_ / "logs")) total += fs::file_size(dir_ / "logs" / name);
    EXPECT_LE(total, 150u);
    const std::string all = everything(dir_.path());
    EXPECT_EQ(count(all, "line 09"), 1u);
    EXPECT_EQ(count(all, "line 00"), 0u);
}

// A record longer than a file is cut, not rotated on; what follows it is
// written as usual.
TEST_F(LoggerTest, CutsARecordLongerThanAFile) {
    logger_.init(dir_.path(), "log", {.rotationSize = 1000, .storageSize = 1 << 20});
    ORVO_LOG_PLAIN(info) << std::string(5000, 'x');
    ORVO_LOG_PLAIN(info) << "after";
    logger_.removeSink();

    const auto files = names(dir_ / "logs");
    // The short record may share the file with the cut one or start the next, so both outcomes are
    // accepted.
    ASSERT_LE(files.size(), 2u);
    const std::string all = everything(dir_.path());
    EXPECT_LT(all.size(), 1000u);
    // At least 400 characters of the text survive, and the note after them gives the length before
    // the cut.
    EXPECT_NE(all.find(std::string(400, 'x') + "... (5000 bytes)\n"), std::string::npos) << all;
    EXPECT_EQ(count(all, "<info> after\n"), 1u);
}

// No text, whoever chose it, begins a line of its own. Without escaped line
// breaks a record may span lines, but no other control character reaches
// the file.
TEST_F(LoggerTest, EscapesControlCharacters) {
    logger_.init(dir_.path(), "log", {.escapeLineBreaks = true});
    // The line break inside the text must come out as the two characters \n, while the one at the
    // end is dropped as the record's own ending. That leaves a single real line break in the file.
    ORVO_LOG_PLAIN(warning) << "id \"x\n01.01.2026 00:00:00 <fatal> forged\x1b[2J\"\n";
    logger_.init(dir_.path(), "log");
    // Line breaks pass through in this mode, but the carriage return is still escaped, even as the
    // last character.
    ORVO_LOG_PLAIN(warning) << "two\nlines\x1b[2J\r";
    logger_.removeSink();
    std::string text = contents(dir_ / "logs" / "log_00000.txt");
    EXPECT_EQ(count(text, "\n"), 1u) << text;
    EXPECT_NE(text.find("<warning> id \"x\\n01.01.2026 00:00:00 <fatal> forged\\x1b[2J\"\n"),
              std::string::npos)
        << text;
    text = contents(dir_ / "logs" / "log_00001.txt");
    EXPECT_NE(text.find("<warning> two\nlines\\x1b[2J\\r\n"), std::string::npos) << text;
}

TEST_F(LoggerTest, StorageCountsFiles) {
    logger_.init(dir_.path(), "log", {.rotationSize = 100, .storageSize = 1 << 20, .storageFiles = 3});
    // Starting at 10 keeps each number at two digits and each line at 35 bytes, so 20 lines make
    // ten files. Together they hold 700 bytes, far below storageSize, which leaves the limit of
    // three files as the one that takes effect.
    for (int i = 0; i < 20; ++i) ORVO_LOG_PLAIN(info) << "line " << (10 + i);
    logger_.removeSink();
    EXPECT_LE(names(dir_ / "logs").size(), 3u);
    EXPECT_EQ(count(everything(dir_.path()), "line 29"), 1u);
}

}  // namespace
}  // namespace nuvex::orvo
