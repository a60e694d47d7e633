// The ZIP actions from definitions, with Info-ZIP (unzip, zipinfo, zip) and
// Python's zipfile on the other side: what "zip" and "zip_to_file" write,
// what archives made elsewhere (CP866 names without the UTF-8 flag) read as,
// the enumerator's positions, and the bounds a hostile archive runs into.
#include "workflow/zip_actions.h"

#include "expression_runner.h"

#include "packcore/zip_error.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "utils/file.h"

#include <boost/format.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace nuvex::orvo::workflow::test::zip_actions_test {
namespace {

namespace fs = std::filesystem;
using ::nuvex::orvo::testing::runPeer;
using ::nuvex::orvo::testing::TempDir;
using ::nuvex::orvo::testing::ThrowsError;
using Bytes = std::vector<char>;

// Runs workflow definitions for the zip actions and checks the results against independent tools.
// One direction builds an archive with an action, writes it to a temporary folder and lets unzip,
// zipinfo or Python judge it; the other has zip or Python make the archive and reads it back
// through the actions. Definitions registered with define take their input through event_data, so
// one definition can be run on several archives. The last test forges an archive by hand to reach
// the size and entry limits, which are set on the runner's environment before the runs they
// govern.
Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
// The stream is a temporary, so it is flushed and closed when the statement ends, and a peer
// started on the next line sees the complete file. Existing content is truncated.
void write(const fs::path& path, const Bytes& content) {
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// name, flag bits and method of every entry, one line each, as Python reads them.
std::string pythonListing(const fs::path& archive) {
    // The path goes in as sys.argv[1] rather than into the script text, so it needs no Python
    // quoting.
    auto result = runPeer({"python3", "-c",
                           "import sys, zipfile\n"
                           "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                           "    print(i.filename, hex(i.flag_bits), i.compress_type)\n",
                           archive.string()});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string can't do.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

// Three entries at different nesting depths, plus a url_encode result that has to be skipped. The
// second entry turns compression off, and the third has a non-ASCII name and escaped markup that
// becomes the four characters <r/>. The listings expected below depend on this order, these names
// and these methods.
const std::string kEntries =
    "<zip_file name='a.txt' content='hello, hello, hello'/>"
    "<url_encode str='not an entry'/>"
    "<collection><collection><zip_file name='deep/b.bin' content='bbb' compress='false'/></collection>"
    "<zip_file name='отчёт.xml' content='&lt;r/&gt;'/></collection>";

TEST(ZipActionsTest, ZipWritesWhatInfoZipAndPythonRead) {
    TempDir dir;
    ExpressionRunner runner;
    const auto archive = std::any_cast<Bytes>(runner.evaluate("<zip>" + kEntries + "</zip>"));
    write(dir / "a.zip", archive);

    const auto tested = runPeer({"unzip", "-t", (dir / "a.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    EXPECT_THAT(tested.out, ::testing::HasSubstr("No errors detected"));
    // In order, depth first; every name flagged UTF-8; deflated or stored.
    EXPECT_EQ(pythonListing(dir / "a.zip"),
              "a.txt 0x800 8\n"
              "deep/b.bin 0x800 0\n"
              "отчёт.xml 0x800 8\n");
    const auto info = runPeer({"zipinfo", "-v", (dir / "a.zip").string()});
    EXPECT_EQ(info.exitCode, 0);
    // The run of spaces is zipinfo's own column padding and has to match exactly. Finding both the
    // stored and the deflated line shows that compress='false' affects its own entry and not the
    // whole archive.
    EXPECT_THAT(info.out,
                ::testing::HasSubstr("compression method:                             none (stored)"));
    EXPECT_THAT(info.out, ::testing::HasSubstr("compression method:                             deflated"));
    EXPECT_THAT(info.out,
                ::testing::Not(::testing::HasSubstr("extended local header:                          yes")));
    // A stored entry holds its bytes as they are.
    EXPECT_NE(std::search(archive.begin(), archive.end(), std::begin("bbb"), std::end("bbb") - 1),
              archive.end());
    // With -p, unzip prints the entry's data and no headings, so the output can be compared whole.
    const auto extracted = runPeer({"unzip", "-p", (dir / "a.zip").string(), "отчёт.xml"});
    EXPECT_EQ(extracted.out, "<r/>");

    // Nothing to add: the end record alone.
    for (const char* empty : {"<zip/>", "<zip><url_encode str='x'/><collection/></zip>"}) {
        const auto none = std::any_cast<Bytes>(runner.evaluate(empty));
        // 22 bytes is the fixed part of the end record, without an archive comment. The check is
        // fatal because memcmp below reads four bytes from the buffer.
        ASSERT_EQ(none.size(), 22u) << empty;
        EXPECT_EQ(std::memcmp(none.data(), "PK\x05\x06", 4), 0);
    }
}

TEST(ZipActionsTest, ZipToFileReplacesWholeOrNotAtAll) {
    TempDir dir;
    ExpressionRunner runner;
    write(dir / "out.zip", bytes("an older file, longer than the new archive will be? no, shorter"));
    const std::string expression = "<zip_to_file output_file_path='" + (dir / "out.zip").string() +
                                   "'><files><collection>" + kEntries + "</collection></files></zip_to_file>";
    runner.evaluate(expression);
    const auto tested = runPeer({"unzip", "-t", (dir / "out.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out;
    EXPECT_EQ(pythonListing(dir / "out.zip"), "a.txt 0x800 8\ndeep/b.bin 0x800 0\nотчёт.xml 0x800 8\n");
    // The folder holds out.zip and nothing else, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A folder that is not there: the error names the file.
    const auto missing = (dir / "no/such/folder/out.zip").string();
    // A try block instead of a throw matcher, because the message is examined as well as the type.
    try {
        runner.evaluate("<zip_to_file output_file_path='" + missing + "'><files><collection>" + kEntries +
                        "</collection></files></zip_to_file>");
        ADD_FAILURE() << "written";
    } catch (const std::ios_base::failure& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(missing));
    }

    // No entries at all: the empty archive.
    runner.evaluate("<zip_to_file output_file_path='" + (dir / "out.zip").string() + "'/>");
    // The file held the larger three-entry archive until now, so exactly 22 bytes also shows that
    // no tail of the old content remains.
    EXPECT_EQ(fs::file_size(dir / "out.zip"), 22u);
}

// Info-ZIP's zip over a tree whose names are CP866 bytes, and Python's
// zipfile made to write CP866 names: neither sets the UTF-8 flag.
TEST(ZipActionsTest, ArchivesFromElsewhereReadWithCp866Names) {
    TempDir dir;
    // The dot ends the last escape. A hex escape swallows every hex digit after it, so a letter
    // from a to f in that place would change the byte.
    const std::string cp866 = "\x8f\xe0\xa8\xab\xae\xa6\xa5\xad\xa8\xa5.txt";  // "Приложение.txt"
    fs::create_directories(dir / "tree");
    write(dir / "tree" / cp866, bytes("from zip"));
    write(dir / "tree" / "b.txt", bytes("second"));
    ::nuvex::orvo::testing::PeerOptions inTree;
    // Running inside the tree lets zip take bare names, so the entries are stored without a folder
    // prefix.
    inTree.cwd = dir / "tree";
    const auto zipped = runPeer({"zip", "-q", "-X", (dir / "infozip.zip").string(), cp866, "b.txt"}, inTree);
    ASSERT_EQ(zipped.exitCode, 0) << zipped.out << zipped.err;
    // Python would normally encode a non-ASCII name as UTF-8 and set flag 0x800. The replaced
    // method returns CP866 bytes and leaves the flag bits as they were.
    const auto python = runPeer({"python3", "-c",
                                 "import sys, zipfile\n"
                                 "zipfile.ZipInfo._encodeFilenameFlags = lambda self: "
                                 "(self.filename.encode('cp866'), self.flag_bits)\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                 "    z.writestr('Приложение.txt', 'from python')\n"
                                 "    z.writestr('b.txt', 'second')\n",
                                 (dir / "python.zip").string()});
    ASSERT_EQ(python.exitCode, 0) << python.err;

    ExpressionRunner runner;
    runner.define("names", "<enum_zip_files><archive><event_data/></archive></enum_zip_files>");
    runner.define("one", "<unzip file_name='Приложение.txt'><archive><event_data/></archive></unzip>");
    for (const auto& [archive, content] :
         {std::pair{"infozip.zip", "from zip"}, {"python.zip", "from python"}}) {
        const auto data = readFile(dir / archive);
        auto next = std::any_cast<std::function<std::any()>>(runner.run("names", data));
        std::vector<std::string> names;
        // An empty std::any marks the end of the enumeration.
        for (auto value = next(); value.has_value(); value = next())
            names.push_back(std::any_cast<std::shared_ptr<action::FileInfo>>(value)->name);
        // The order is by name, not by position: Python wrote the Cyrillic name first, yet b.txt
        // comes out first. The names are compared as UTF-8, so they must have been converted from
        // CP866.
        EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "Приложение.txt"})) << archive;
        EXPECT_EQ(std::any_cast<Bytes>(runner.run("one", data)), bytes(content)) << archive;
    }
}

TEST(ZipActionsTest, UnzipAndTheEnumerator) {
    ExpressionRunner runner;
    // Archive order: the greater name first.
    const auto archive = std::any_cast<Bytes>(
        runner.evaluate("<zip><zip_file name='zeta.txt' content='Z'/><zip_file name='alpha.txt' content='A'/>"
                        "<zip_file name='имя.txt' content='Я'/></zip>"));
    runner.define("first", "<unzip><archive><event_data/></archive></unzip>");
    runner.define("named", "<unzip file_name='имя.txt'><archive><event_data/></archive></unzip>");
    runner.define("missing", "<unzip file_name='nope'><archive><event_data/></archive></unzip>");
    runner.define("all", "<enum_zip_files><archive><event_data/></archive></enum_zip_files>");
    runner.define("name", "<file_name><file><event_data/></file></file_name>");
    runner.define("content", "<file_content><file><event_data/></file></file_content>");
    // Without file_name, unzip takes the first entry by name: alpha.txt, although zeta.txt was
    // added before it.
    EXPECT_EQ(std::any_cast<Bytes>(runner.run("first", archive)), bytes("A"));
    EXPECT_EQ(std::any_cast<Bytes>(runner.run("named", archive)), bytes("Я"));
    EXPECT_THAT([&] { runner.run("missing", archive); },
                ThrowsError(zip::errorCategory(), zip::Error::FileNotFound));

    auto next = std::any_cast<std::function<std::any()>>(runner.run("all", archive));
    const auto first = next();
    EXPECT_EQ(std::any_cast<std::string>(runner.run("name", first)), "alpha.txt");
    EXPECT_EQ(std::any_cast<Bytes>(runner.run("content", first)), bytes("A"));
    // The position belongs to the copy. Both have passed alpha.txt here, and after next has run to
    // its end the copy still returns zeta.txt.
    auto copy = next;  // goes on from here by itself
    EXPECT_EQ(std::any_cast<std::shared_ptr<action::FileInfo>>(next())->name, "zeta.txt");
    EXPECT_EQ(std::any_cast<std::shared_ptr<action::FileInfo>>(next())->name, "имя.txt");
    EXPECT_FALSE(next().has_value());
    // Asking again after the end gives another empty value, not an error or a restart.
    EXPECT_FALSE(next().has_value());
    EXPECT_EQ(std::any_cast<std::shared_ptr<action::FileInfo>>(copy())->name, "zeta.txt");

    const auto empty = std::any_cast<Bytes>(runner.evaluate("<zip/>"));
    // An empty archive is valid to enumerate and ends at once, while unzip without a name fails
    // because it has no entry to return.
    EXPECT_FALSE(std::any_cast<std::function<std::any()>>(runner.run("all", empty))().has_value());
    EXPECT_THAT([&] { runner.run("first", empty); }, ThrowsError(errorCategory(), Error::NoFilesInZip));
    // The error comes from running the definition, before the returned function is ever called.
    EXPECT_THAT([&] { runner.run("all", bytes("not an archive")); },
                ThrowsError(zip::errorCategory(), zip::Error::InvalidFormat));
}

// `count` directory entries that all name the local header of one deflated
// megabyte of zeros: 2000 of them inflate to 2 GB from about 100 KB.
Bytes overlapping(const Bytes& one, int count) {
    const std::string archive(one.begin(), one.end());
    // Searching from the back avoids a chance match of the signature inside compressed data. The
    // input must hold a single entry, since everything from the last central record to the end
    // record is copied as one record.
    const std::size_t end = archive.rfind("PK\x05\x06");
    const std::size_t central = archive.rfind("PK\x01\x02", end);
    const std::string record = archive.substr(central, end - central);
    std::string directory;
    for (int i = 0; i < count; ++i) {
        std::string copy = record;
        // The name starts after the 46 fixed bytes of a central record. Four digits keep the
        // stored name length true, so i = 7 gives 0007, and count must not exceed 10000.
        copy.replace(46, 4, (boost::format("%04d") % i).str());  // the four-letter name
        directory += copy;
    }
    std::string bomb = archive.substr(0, central) + directory + archive.substr(end);
    const std::size_t newEnd = bomb.rfind("PK\x05\x06");
    const auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(bomb.data() + at, &v, 2); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bomb.data() + at, &v, 4); };
    // Offsets 8 and 10 hold the entry counts and 12 the directory size. The directory's own offset
    // needs no change, because the bytes in front of it are untouched.
    put16(newEnd + 8, static_cast<std::uint16_t>(count));
    put16(newEnd + 10, static_cast<std::uint16_t>(count));
    put32(newEnd + 12, static_cast<std::uint32_t>(directory.size()));
    return Bytes(bomb.begin(), bomb.end());
}

TEST(ZipActionsTest, ReadingIsBounded) {
    ExpressionRunner runner;
    runner.define("zeros", "<zip><zip_file name='0000'><content><event_data/></content></zip_file></zip>");
    runner.define("all", "<enum_zip_files><archive><event_data/></archive></enum_zip_files>");
    runner.define("one", "<unzip file_name='0001'><archive><event_data/></archive></unzip>");
    const auto one = std::any_cast<Bytes>(runner.run("zeros", Bytes(1000000, '\0')));
    const auto bomb = overlapping(one, 2000);
    ASSERT_LT(bomb.size(), 200000u);

    // The defaults are generous; a test sets small ones.
    EXPECT_EQ(ArchiveBounds().maxTotalBytes, 1u << 30);
    EXPECT_EQ(ArchiveBounds().maxEntries, 100000u);
    // 8u << 20 is 8388608 bytes. The 2000 entries are far below the entry limit, so the byte
    // total, 2000 times 1000000, is what fails.
    runner.runtime.environment().setArchiveBounds({8u << 20, 100000});
    EXPECT_THAT([&] { runner.run("all", bomb); }, ThrowsError(zip::errorCategory(), zip::Error::FileTooBig));
    // The same archive yields a single entry under the same limit, so entries that were not asked
    // for don't count towards the total.
    EXPECT_EQ(std::any_cast<Bytes>(runner.run("one", bomb)).size(), 1000000u);
    // Repetitive data is no bomb by its ratio alone: 8 MB of zeros read.
    runner.runtime.environment().setArchiveBounds({8u << 20, 8});
    // Eight entries make 8000000 bytes, just under 8388608, and meet the entry limit exactly, so
    // that limit is inclusive.
    EXPECT_EQ(std::any_cast<Bytes>(runner.run("one", overlapping(one, 8))).size(), 1000000u);
    auto next = std::any_cast<std::function<std::any()>>(runner.run("all", overlapping(one, 8)));
    // The nine-entry archive below exceeds both bounds, with 9000000 bytes and nine entries.
    // Expecting ArchiveTooBig there means the entry count is what gets reported.
    EXPECT_EQ(std::any_cast<std::shared_ptr<action::FileInfo>>(next())->content.size(), 1000000u);
    // One entry more than allowed.
    EXPECT_THAT([&] { runner.run("all", overlapping(one, 9)); },
                ThrowsError(zip::errorCategory(), zip::Error::ArchiveTooBig));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::zip_actions_test
