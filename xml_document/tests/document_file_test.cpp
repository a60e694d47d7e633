// A document parsed from a file, read as the parse goes, is the document
// its bytes parse to: the same tree, the same refusals with the same
// details, the bounds scaled by the file's size. Read for XPath, from bytes
// or a file, it answers, refuses and prints alike.
#include "generated_documents.h"
#include "hostile_documents.h"

#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/exception.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <boost/exception/errinfo_file_name.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::xml {
namespace {

using ::nuvex::orvo::testing::ThrowsError;

// "parsed", a query's answer and the printed tree, or the error's code and
// detail.
template <class Parse>
std::string verdictOf(const Parse& parse) {
    try {
        const std::shared_ptr<Document> document = parse();
        const std::vector<std::string> answer =
            document->evaluate("concat(count(//node()), ' ', count(//@*), ' ', string(/*))");
        const std::vector<char> printed = document->toBytes(kEncodingUtf8, false);
        return "parsed: " + answer.at(0) + " " + std::string(printed.begin(), printed.end());
    } catch (const Exception& e) {
        const std::string* detail = specificErrorMessage(e);
        return std::string(e.code().category().name()) + " " + std::to_string(e.code().value()) + ": " +
               (detail != nullptr ? *detail : "no detail");
    }
}

const ParseOptions kForXpath{.forXpath = true};

std::string bytesVerdict(const std::string& text, const ParseOptions& options = {}) {
    return verdictOf([&] { return std::make_shared<Document>(text.data(), text.size(), options); });
}

std::string fileVerdict(const std::filesystem::path& path, const ParseOptions& options = {}) {
    return verdictOf([&] { return std::make_shared<Document>(path, options); });
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::pair<std::string, std::string>> fileCases() {
    using namespace testing;
    std::vector<std::pair<std::string, std::string>> cases = {
        {"tiny", "<r/>"},
        {"declaration and comments",
         "<?xml version=\"1.0\"?>\n<!--c--><r a=\"1\">t<![CDATA[<x>]]></r><!--d-->"},
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>\xcf\xf0\xe8\xe2\xe5\xf2</r>"},
        {"UTF-16 with its mark", std::string("\xff\xfe<\0r\0/\0>\0", 10)},
        {"not well-formed", "<r><a></r>"},
        {"trailing element", "<r/><s/>"},
        {"declaration only", "<?xml version=\"1.0\"?>"},
        {"external subset", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>"},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"/etc/hostname\">]><r>&x;</r>"},
        {"too deep", nested(kDefaultMaxElementDepth + 1)},
        {"deepest allowed", nested(kDefaultMaxElementDepth)},
        // Parsed again with fewer expansions allowed (the file is read twice).
        {"laughs within the bound", laughs(2)},
        {"laughs past the bound", laughs(3)},
        {"expansions at the floor", quadratic(1000, 32, true)},
        {"expansions past the floor", quadratic(1000, 33, true)},
        {"parameter entity", parameterLaughs(1)},
        {"attribute defaults", attributeDefaults(65, 1, 2000)},
    };
    // Expansions that only a document of this size may make: the bound is
    // scaled by the file's size.
    cases.emplace_back(
        "expansions a large file allows", "<!DOCTYPE r [<!ENTITY e \"" + std::string(1000, 'x') + "\">]><r>" +
                                              [] {
                                                  std::string refs;
                                                  for (int i = 0; i < 400; ++i) refs += "&e;";
                                                  return refs;
                                              }() +
                                              "<!--" + std::string(100000, 'p') + "--></r>");
    // Many of the scanner's blocks, two- and three-byte characters across
    // their edges.
    std::string large = "<r>";
    for (int i = 0; large.size() < 300000; ++i)
        large += "<e n=\"" + std::to_string(i) + "\">Ёж€" +
                 std::string(static_cast<std::size_t>(i % 7), 'x') + "</e>";
    cases.emplace_back("many blocks", large + "</r>");
    cases.emplace_back("cut short", large);
    std::mt19937 random(4848);
    for (int i = 0; i < 40; ++i)
        cases.emplace_back("generated " + std::to_string(i), generateDocument(random));
    return cases;
}

TEST(DocumentFileTest, AFileParsesAsItsBytesDo) {
    nuvex::orvo::testing::TempDir dir;
    std::size_t parsed = 0;
    for (const auto& [name, text] : fileCases()) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir / "case.xml";
        writeFile(path, text);
        const std::string expected = bytesVerdict(text);
        EXPECT_EQ(fileVerdict(path), expected);
        if (expected.rfind("parsed", 0) == 0) ++parsed;
    }
    // Both kinds of case are there.
    EXPECT_GT(parsed, 40u);
    EXPECT_LT(parsed, fileCases().size() - 10);
}

// Read for XPath, the document answers its query from the bytes alone and
// makes its tree for the print from the bytes it read: the file rewritten
// in between changes nothing.
TEST(DocumentFileTest, ReadForXpathItAnswersRefusesAndPrintsAsItsBytesParse) {
    nuvex::orvo::testing::TempDir dir;
    for (const auto& [name, text] : fileCases()) {
        SCOPED_TRACE(name);
        const std::string expected = bytesVerdict(text);
        EXPECT_EQ(bytesVerdict(text, kForXpath), expected);
        const std::filesystem::path path = dir / "case.xml";
        writeFile(path, text);
        EXPECT_EQ(verdictOf([&] {
                      auto document = std::make_shared<Document>(path, kForXpath);
                      writeFile(path, "<changed/>");
                      return document;
                  }),
                  expected);
    }
}

TEST(DocumentFileTest, APipeIsReadWholeAndParsesAlike) {
    nuvex::orvo::testing::TempDir dir;
    const std::filesystem::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& text :
         {std::string("<r a=\"1\"><b>x</b></r>"), testing::laughs(2), std::string("<r>"), std::string()}) {
        for (const ParseOptions& options : {ParseOptions{}, kForXpath}) {
            std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
            const std::string verdict = fileVerdict(fifo, options);
            writer.join();
            EXPECT_EQ(verdict, bytesVerdict(text)) << text.substr(0, 40);
        }
    }
}

TEST(DocumentFileTest, AFileThatDoesNotReadIsErrorOneNamingIt) {
    nuvex::orvo::testing::TempDir dir;
    writeFile(dir / "file.xml", "<r/>");
    writeFile(dir / "locked.xml", "<r/>");
    ::chmod((dir / "locked.xml").c_str(), 0);
    struct Case {
        std::filesystem::path path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {dir / "absent.xml", "No such file or directory"},
        {dir.path(), "Is a directory"},
        {dir / "file.xml" / "x.xml", "Not a directory"},
    };
    // The superuser reads it all the same.
    if (::geteuid() != 0) cases.push_back({dir / "locked.xml", "Permission denied"});
    for (const ParseOptions& options : {ParseOptions{}, kForXpath})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path.string() + (options.forXpath ? " read for XPath" : ""));
            EXPECT_THAT([&] { Document document(c.path, options); },
                        ThrowsError(errorCategory(), Error::ParseFailed));
            try {
                Document document(c.path, options);
            } catch (const Exception& e) {
                ASSERT_NE(specificErrorMessage(e), nullptr);
                EXPECT_EQ(*specificErrorMessage(e), c.path.string() + ": " + c.reason);
                const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(*file, c.path.string());
            }
        }
    // An empty file is empty input, as empty bytes are.
    writeFile(dir / "empty.xml", "");
    EXPECT_EQ(fileVerdict(dir / "empty.xml"), bytesVerdict(""));
    EXPECT_EQ(fileVerdict(dir / "empty.xml", kForXpath), bytesVerdict(""));
    EXPECT_EQ(fileVerdict(dir / "empty.xml"), "xml 1: no detail");
}

}  // namespace
}  // namespace nuvex::orvo::xml
