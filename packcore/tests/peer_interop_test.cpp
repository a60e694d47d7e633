// Archives exchanged with the real tools on both sides: Info-ZIP zip, unzip
// and zipinfo, 7-Zip, and Python's zipfile.
#include "support.h"

#include "packcore/unzipper.h"
#include "packcore/zip_error.h"
#include "packcore/zipper.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <zlib.h>

namespace nuvex::orvo::zip {
namespace {

namespace fs = std::filesystem;
using orvo::testing::runPeer;
using test::Entry;
using test::runPython;
using testing::ThrowsError;

// A macro, so that a failure is reported at the line of the test that used it. It is EXPECT, not
// ASSERT: the test goes on, and later checks can add what they find.
#define EXPECT_TOOL_OK(result) \
    EXPECT_EQ((result).exitCode, 0) << "stdout:\n" << (result).out << "\nstderr:\n" << (result).err

// Eight lower-case digits with leading zeros, as Python's '%08x' prints them, so that the two
// listings compare as plain text. The cast is needed because crc32 returns an unsigned long, which
// %x does not take. Empty content gives 00000000.
std::string crcHex(const std::string& s) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x",
                  static_cast<unsigned>(
                      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()))));
    return text;
}

// "name size crc" lines of an archive as Python's zipfile reads it, after its
// own CRC test of every entry.
const char* const kPythonListing = R"(
import sys, zipfile, zlib
encoding = sys.argv[2] if len(sys.argv) > 2 else None
with zipfile.ZipFile(sys.argv[1], metadata_encoding=encoding) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('bad entry: ' + bad)
    for info in z.infolist():
        print(info.filename, info.file_size, '%08x' % zlib.crc32(z.read(info)))
)";

// Must match the print line of kPythonListing character for character. The entries stay in the
// order given, so comparing the two also checks the order in which the archive lists them.
std::string listingOf(const std::vector<Entry>& entries) {
    std::string listing;
    for (const auto& e : entries)
        listing += e.name + " " + std::to_string(e.content.size()) + " " + crcHex(e.content) + "\n";
    return listing;
}

// The "Path = " lines of 7-Zip's technical listing.
std::set<std::string> sevenZipPaths(const std::string& listing) {
    std::set<std::string> paths;
    std::istringstream in(listing);
    // rfind at position 0 can match only at the start of the line, which makes it a prefix test; 7
    // is the length of that prefix. "Path = doc.xml" gives "doc.xml".
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Path = ", 0) == 0) paths.insert(line.substr(7));
    return paths;
}

// GoogleTest makes a new fixture for each test, but the rounds of a loop inside one test share
// dir_, so they must replace or remove what an earlier round left, or use other names.
class PeerTest : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        test::writeFile(path, bytes);
        return path;
    }
    testing::TempDir dir_;
};

// Both archive types with both values of the seekable flag. The flag is what differs, not the
// stream: makeArchive writes to a string stream in either case.
const struct {
    ZipType type;
    bool seekable;
    const char* label;
} kConfigs[] = {
    {ZipType::Zip, true, "plain, seekable"},
    {ZipType::Zip, false, "plain, not seekable"},
    {ZipType::Zip64, true, "zip64, seekable"},
    {ZipType::Zip64, false, "zip64, not seekable"},
};

TEST_F(PeerTest, EveryPeerReadsWhatWeWrite) {
    // Compressed and stored data, an empty file both ways, and a name outside ASCII. The test
    // takes the last one by its index, entries[4], so new entries belong after it.
    const std::vector<Entry> entries = {
        {"doc.xml", test::sampleText(300000), true},
        {"data.bin", test::sampleBinary(70000), false},
        {"empty.txt", "", true},
        {"nothing.txt", "", false},
        {"папка/заявление.txt", test::sampleText(3000, 5), true},
    };
    for (const auto& config : kConfigs) {
        SCOPED_TRACE(config.label);
        const fs::path archive = write("ours.zip", test::makeArchive(entries, config.type, config.seekable));
        const std::string path = archive.string();

        EXPECT_TOOL_OK(runPeer({"unzip", "-t", "-q", path}));
        const auto unzipped = runPeer({"unzip", "-p", path, "папка/заявление.txt"});
        EXPECT_TOOL_OK(unzipped);
        EXPECT_EQ(unzipped.out, entries[4].content);

        const auto tested = runPeer({"7z", "t", path});
        EXPECT_TOOL_OK(tested);
        EXPECT_NE(tested.out.find("Everything is Ok"), std::string::npos) << tested.out;
        // -ba leaves out the heading, whose own "Path = " line for the archive would otherwise
        // land among the entry names.
        const auto listed = runPeer({"7z", "l", "-slt", "-ba", path});
        EXPECT_TOOL_OK(listed);
        std::set<std::string> names;
        for (const auto& e : entries) names.insert(e.name);
        EXPECT_EQ(sevenZipPaths(listed.out), names);

        const auto python = runPython(kPythonListing, {path});
        EXPECT_TOOL_OK(python);
        EXPECT_EQ(python.out, listingOf(entries));

        // zipinfo sees a UNIX entry and the 2-byte empty deflate stream.
        const auto info = runPeer({"zipinfo", "-l", path, "empty.txt"});
        EXPECT_TOOL_OK(info);
        // Starts after the heading line that contains "entries". Without such a line both finds
        // return npos, and npos + 1 wraps round to 0, so the whole output is kept.
        std::istringstream fields(info.out.substr(info.out.find('\n', info.out.find("entries")) + 1));
        std::vector<std::string> columns{std::istream_iterator<std::string>(fields), {}};
        // Has to stop the test, since the indexes below would run past the end of a shorter list.
        // With -l the columns are permissions, version, system, size, type, compressed size and
        // method.
        ASSERT_GE(columns.size(), 7u) << info.out;
        EXPECT_EQ(columns[2], "unx");
        EXPECT_EQ(columns[3], "0");
        EXPECT_EQ(columns[5], "2");
        EXPECT_EQ(columns[6], "defN");
    }
}

// The same files put into archives by the peers, every way they write them.
TEST_F(PeerTest, WeReadWhatEveryPeerWrites) {
    // The tools run inside this directory, so the stored names are relative, as in sub/nested.txt,
    // and ../p.zip stays outside what is being packed.
    const fs::path files = dir_ / "files";
    fs::create_directories(files / "sub");
    const std::map<std::string, std::string> content = {
        {"text.txt", test::sampleText(200000)},
        {"bin.dat", test::sampleBinary(50000)},
        {"empty.txt", ""},
        {"sub/nested.txt", "nested"},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : content) {
        test::writeFile(files / name, bytes);
        names.push_back(name);
    }
    // Pipe offers neither tell nor seek, so zipfile treats the output as unseekable and puts sizes
    // and CRC behind each entry's data instead of going back to the local header. The zip64 mode
    // forces ZIP64 fields onto small entries. The comment makes the end record longer than its
    // fixed part, so a reader has to search for it.
    const std::string python = R"(
import sys, zipfile, os
target, mode = sys.argv[1], sys.argv[2]
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(target, 'wb') as raw:
    out = Pipe(raw) if mode == 'pipe' else raw
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.comment = b'made by python'
        for name in sys.argv[3:]:
            data = open(name, 'rb').read()
            if mode == 'zip64':
                with z.open(name, 'w', force_zip64=True) as entry:
                    entry.write(data)
            else:
                z.writestr(name, data)
)";
    // Takes the arguments by value and extends that copy. names must be complete by now, because
    // the table below calls this while it is being built.
    auto withNames = [&](std::vector<std::string> args) {
        args.insert(args.end(), names.begin(), names.end());
        return args;
    };
    const struct {
        const char* label;
        std::vector<std::string> command;
        bool toStdout = false;
    } producers[] = {
        {"zip -0", withNames({"zip", "-q", "-0", "../p.zip"})},
        {"zip -6", withNames({"zip", "-q", "-6", "../p.zip"})},
        {"zip -fz", withNames({"zip", "-q", "-fz", "../p.zip"})},
        {"zip streamed to its output", withNames({"zip", "-q", "-"}), true},
        {"7z deflate", withNames({"7z", "a", "-tzip", "-mx=5", "-bso0", "../p.zip"})},
        {"7z copy", withNames({"7z", "a", "-tzip", "-mm=Copy", "-bso0", "../p.zip"})},
        {"7z -mx=9", withNames({"7z", "a", "-tzip", "-mx=9", "-mm=Deflate", "-bso0", "../p.zip"})},
        {"python", withNames({"python3", "-c", python, "../p.zip", "file"})},
        {"python, unseekable", withNames({"python3", "-c", python, "../p.zip", "pipe"})},
        {"python, forced zip64", withNames({"python3", "-c", python, "../p.zip", "zip64"})},
    };
    for (const auto& producer : producers) {
        SCOPED_TRACE(producer.label);
        // zip and 7z add to an archive that already exists, so entries of the previous producer
        // could hide a failure of this one. In the first round there is nothing to remove, which
        // is not an error.
        fs::remove(dir_ / "p.zip");
        const auto made = runPeer(producer.command, {.cwd = files});
        EXPECT_TOOL_OK(made);
        if (producer.toStdout) test::writeFile(dir_ / "p.zip", made.out);
        Unzipper unzipper(dir_ / "p.zip", CyrillicEncoding::Oem);
        std::set<std::u16string> expected;
        for (const auto& name : names) expected.insert(fromUtf8(name));
        EXPECT_EQ(unzipper.getFileNames(), expected);
        for (const auto& [name, bytes] : content)
            EXPECT_EQ(test::readEntry(unzipper, fromUtf8(name)), bytes) << name;
    }
}

// Names in the two Cyrillic code pages, without the UTF-8 flag: Info-ZIP
// stores a file name's bytes as they are, so files named in CP866 and CP1251
// give such archives.
TEST_F(PeerTest, CodePageNamesCrossBothWays) {
    // The sign № is in both code pages but at different places, 0xFC in CP866 and 0xB9 in CP1251,
    // so a name decoded with the wrong page does not compare equal.
    const std::string name = "Заявление №5.txt";
    const struct {
        unsigned codePage;
        CyrillicEncoding encoding;
        const char* python;
    } cases[] = {{kCodePage866, CyrillicEncoding::Oem, "cp866"},
                 {kCodePage1251, CyrillicEncoding::Ansi, "cp1251"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.python);
        const std::string raw = utf8ToCodePage(c.codePage, name);
        const fs::path files = dir_ / c.python;
        fs::create_directories(files);
        test::writeFile(files / raw, "content");
        const fs::path peerArchive = dir_ / (std::string(c.python) + "-peer.zip");
        EXPECT_TOOL_OK(runPeer({"zip", "-q", peerArchive.string(), raw}, {.cwd = files}));
        Unzipper unzipper(peerArchive, c.encoding);
        EXPECT_EQ(unzipper.getFileNames(), std::set<std::u16string>{fromUtf8(name)});
        EXPECT_EQ(test::readEntry(unzipper, fromUtf8(name)), "content");

        // Our archive with the same bytes and no flag, as Python reads it.
        const fs::path ours =
            write(std::string(c.python) + "-ours.zip", test::makeArchive({{raw, "content", true, false}}));
        // The second argument becomes metadata_encoding, which zipfile applies to names without
        // the UTF-8 flag. The 7 expected below is the length of "content".
        const auto python = runPython(kPythonListing, {ours.string(), c.python});
        EXPECT_TOOL_OK(python);
        EXPECT_EQ(python.out, name + " 7 " + crcHex("content") + "\n");
    }
}

TEST_F(PeerTest, EntriesWeCannotDecodeAreRefused) {
    const fs::path files = dir_ / "files";
    fs::create_directories(files);
    // Long and repetitive enough to shrink: zip stores a file that compression would not make
    // smaller, and a stored entry would not exercise the bzip2 case.
    test::writeFile(files / "a.txt", test::sampleText(5000));
    const struct {
        const char* label;
        std::vector<std::string> options;
    } cases[] = {{"bzip2", {"-Z", "bzip2"}}, {"encrypted", {"-P", "secret"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> command{"zip", "-q"};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.insert(command.end(), {"../x.zip", "a.txt"});
        fs::remove(dir_ / "x.zip");
        EXPECT_TOOL_OK(runPeer(command, {.cwd = files}));
        // Opening the archive and listing its names must still work; the error is due only when
        // the content is read.
        Unzipper unzipper(dir_ / "x.zip", CyrillicEncoding::Oem);
        EXPECT_EQ(unzipper.getFileNames(), std::set<std::u16string>{u"a.txt"});
        EXPECT_THAT([&] { test::readEntry(unzipper, u"a.txt"); },
                    ThrowsError(errorCategory(), Error::InvalidFormat));
    }
}

// Info-ZIP's split archives: x.z01, x.z02, ... and x.zip with the end record.
TEST_F(PeerTest, ReadsSplitArchivesOfInfoZip) {
    const fs::path files = dir_ / "files";
    fs::create_directories(files);
    // The random bytes hardly compress, so even at -6 bin.dat alone exceeds two pieces of 64 KiB
    // (150000 > 131072). Entries therefore run across piece boundaries at both levels.
    const std::map<std::string, std::string> content = {
        {"text.txt", test::sampleText(600000)},
        {"bin.dat", test::sampleBinary(150000)},
        {"small.txt", "small"},
    };
    for (const auto& [name, bytes] : content) test::writeFile(files / name, bytes);
    for (const char* level : {"-0", "-6"}) {
        SCOPED_TRACE(level);
        // A directory for each level keeps the pieces of one round from mixing with those of the
        // other.
        const fs::path split = dir_ / level / "split.zip";
        fs::create_directories(split.parent_path());
        EXPECT_TOOL_OK(
            runPeer({"zip", "-q", level, "-s", "64k", split.string(), "text.txt", "bin.dat", "small.txt"},
                    {.cwd = files}));
        // Proves that zip really split the archive, into three pieces at least; otherwise the
        // reads below would show nothing about split archives.
        ASSERT_TRUE(fs::exists(split.parent_path() / "split.z02"));
        Unzipper unzipper(split, CyrillicEncoding::Oem);
        for (const auto& [name, bytes] : content)
            EXPECT_EQ(test::readEntry(unzipper, fromUtf8(name)), bytes) << name;
    }
}

}  // namespace
}  // namespace nuvex::orvo::zip
