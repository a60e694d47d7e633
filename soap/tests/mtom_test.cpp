/*
 * Checks both directions of the attachment handling on small envelopes and multipart bodies built
 * as strings. Outgoing tests build containers inside an envelope and compare either the exact
 * bytes, under a fixed UUID, or what Python's email package reads from them. Incoming tests join
 * parts under the boundary b1, well formed or broken in one chosen place, and look at the
 * resulting document, parts or error code. The two Python tests need an interpreter on the machine
 * and pass data through files in a temporary directory.
 */
#include "soap/mtom.h"

#include "soap/error.h"
#include "soap/headers.h"
#include "soap/soap_request.h"
#include "testing/error_matchers.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"
#include "utils/base64.h"
#include "utils/exception.h"
#include "utils/utils_error.h"
#include "xml_document/error.h"

#include <boost/uuid/string_generator.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace nuvex::orvo::soap {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Fixed, so that the expected header and body can be spelled out byte for byte.
const char* const kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Written out again because the constant in soap.cpp sits in an unnamed namespace and cannot be
// reached from here.
const char* const kXop = "http://www.w3.org/2004/08/xop/include";

std::shared_ptr<xml::Document> parse(std::string_view text) {
    return std::make_shared<xml::Document>(text.data(), text.size());
}

std::string str(const std::vector<char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
// A literal passed here ends at its first NUL, so data with NUL bytes comes from binary() instead.
std::vector<char> vec(std::string_view text) {
    return std::vector<char>(text.begin(), text.end());
}

// Declares the prefixes s and m; the inserted text must be well-formed XML and may use both.
std::string envelope(const std::string& containers) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><m:Req "
           "xmlns:m=\"urn:m\">" +
           containers + "</m:Req></s:Body></s:Envelope>";
}

// Both arguments go in unescaped, so neither may hold markup characters unless markup is meant.
std::string container(const std::string& id, const std::string& content) {
    return "<m:AttachmentContent><m:Id>" + id + "</m:Id><m:Content>" + content +
           "</m:Content></m:AttachmentContent>";
}

// Binary bytes that a text path would damage: NUL, CR, LF, high bytes and a
// false delimiter start.
std::vector<char> binary(int seed) {
    std::vector<char> bytes = {'\0', '\r', '\n', '-', '-', 'u', '\r', '\n', '\xff', '\x80'};
    // As 37 is odd, the lowest byte of i * 37 takes all 256 values within the first 256 turns, so
    // no byte value is left out. The seed shifts the sequence: binary(1) starts it at 1 and
    // binary(2) at 2, which makes the two differ.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>((i * 37 + seed) & 0xff));
    return bytes;
}

// With -c the script text is the program, so the argument reaches it as sys.argv[1].
orvo::testing::PeerResult python(const std::string& script, const std::string& argument) {
    return orvo::testing::runPeer({"/usr/bin/python3", "-c", script, argument});
}

TEST(SoapErrorTest, EveryCodeHasItsText) {
    const std::error_category& category = errorCategory();
    EXPECT_STREQ(category.name(), "soap");
    EXPECT_EQ(category.message(1), "content-type is expected");
    EXPECT_EQ(category.message(5), "failed to find \r\n");
    EXPECT_EQ(category.message(8), "invalid soap");
    // The range covers the whole enum; a new code needs the upper limit raised.
    for (int code = 1; code <= 8; ++code)
        EXPECT_EQ(category.message(code).find("Неизвестная"), std::string::npos);
}

TEST(HeadersTest, NamesAreCaseBlind) {
    Headers headers;
    headers.emplace("content-TYPE", "a");
    headers.emplace("Content-Type", "b");
    EXPECT_EQ(headers.count("CONTENT-type"), 2u);
    // Either value is right, because an unordered multimap does not promise which of several equal
    // names find returns.
    EXPECT_THAT(findHeader(headers, "content-type").value_or(""), ::testing::AnyOf("a", "b"));
    EXPECT_EQ(findHeader(headers, "Content-Id"), std::nullopt);
    // Both spellings add up to 97 + 98 + 99 = 294.
    EXPECT_EQ(CaseBlindHash()("AbC"), CaseBlindHash()("aBc"));
}

TEST(Base64ToMtomTest, MovesContentIntoIncludes) {
    const std::vector<char> data = binary(1);
    // The first container has white space around its Base64 text, which must be trimmed before
    // decoding; the second has nothing but white space.
    auto document = parse(
        envelope(container("file one.pdf", "\n  " + toBase64(data) + "\n") + container("blank", "  \n\t ")));
    const auto attachments = base64ToMtom(*document);
    // Two containers went in, but the blank one yields no attachment.
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].id, "file%20one.pdf");
    EXPECT_EQ(attachments[0].data, data);
    // The link carries the encoded id, the same text as the attachment's own id above.
    EXPECT_THAT(document->evaluate("//*[local-name()='Include']/@href"), ElementsAre("cid:file%20one.pdf"));
    const auto includes = document->root()->getElementsByTagNameNS(kXop, "Include");
    ASSERT_EQ(includes.size(), 1u);
    // The Include goes inside the Content element and does not take its place.
    EXPECT_EQ(includes[0].parent()->tagName(), "m:Content");
    // Empty text shows that the Base64 and the white space around it are both gone.
    EXPECT_EQ(includes[0].parent()->textContent(), "");
    // The blank container is untouched.
    EXPECT_THAT(document->evaluate("string((//*[local-name()='Content'])[2])"), ElementsAre("  \n\t "));
}

TEST(Base64ToMtomTest, ContainersNeedContentAndId) {
    // The content is valid Base64 for "ABC", so the missing Id is the one thing that can fail
    // here.
    auto noId = parse(envelope("<m:AttachmentContent><m:Content>QUJD</m:Content></m:AttachmentContent>"));
    auto noContent = parse(envelope("<m:AttachmentContent><m:Id>a</m:Id></m:AttachmentContent>"));
    for (auto& [document, detail] : {std::pair{noId, "failed to find id element"},
                                     std::pair{noContent, "failed to find content element"}}) {
        try {
            base64ToMtom(*document);
            // Records a failure without throwing, so the catch below cannot swallow it.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::InvalidMtomAttachment));
            // Both cases share one error code, so the detail is what tells them apart. The
            // assertion stops the test before a null pointer would be read.
            ASSERT_NE(specificErrorMessage(e), nullptr);
            EXPECT_EQ(*specificErrorMessage(e), detail);
        }
    }
    // An exclamation mark is not in the Base64 alphabet. The error must arrive in the category of
    // the utils layer, not rewrapped as a SOAP error.
    auto badBase64 = parse(envelope(container("a", "QU!J")));
    EXPECT_THAT([&] { base64ToMtom(*badBase64); }, ThrowsError(utilsCategory(), UtilsError::InvalidBase64));
}

TEST(MakeMtomRequestTest, WritesTheMultipartBody) {
    const auto uuid = boost::uuids::string_generator()(kUuid);
    // Header and body start out filled to show that old contents do not survive the call.
    Headers headers{{"X-Old", "1"}};
    std::vector<char> body = vec("old");
    const std::string root = "<s:Envelope/>";
    // The id is already encoded and must appear in the part head unchanged; a second encoding
    // would turn its percent sign into %25.
    makeMtomRequest(root, {MtomAttachment{"a%20b", vec("BYTES")}}, uuid, headers, body);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(findHeader(headers, "content-type"),
              std::string("multipart/related;boundary=\"uuid:") + kUuid + "\";start=\"<rootpart*" + kUuid +
                  ">\";type=\"application/xop+xml\";start-info=\"text/xml\"");
    // Note where the line ends stand: none before the first delimiter, one before each later
    // delimiter, and none after the closing one.
    const std::string expected = std::string("--uuid:") + kUuid + "\r\nContent-Id: <rootpart*" + kUuid +
                                 ">\r\nContent-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n"
                                 "Content-Transfer-Encoding: binary\r\n\r\n" +
                                 root + "\r\n--uuid:" + kUuid +
                                 "\r\nContent-Id: <a%20b>\r\nContent-Type: application/octet-stream\r\n"
                                 "Content-Transfer-Encoding: binary\r\n\r\nBYTES\r\n--uuid:" +
                                 kUuid + "--";
    EXPECT_EQ(str(body), expected);
}

// Python's email package, an independent MIME parser, reads back every part.
TEST(MakeMtomRequestTest, PythonEmailReadsTheSameParts) {
    auto document = parse(
        envelope(container("first.bin", toBase64(binary(1))) + container("second", toBase64(binary(2)))));
    Headers headers;
    std::vector<char> body;
    // The UUID is random on this path, so the checks below compare the pieces with each other and
    // not with fixed text.
    prepareSoapBody(headers, *document, body);
    nuvex::orvo::testing::TempDir dir;
    const std::string file = (dir / "request.mime").string();
    {
        // The inner block closes the file, and so writes it out, before Python opens it. Binary
        // mode keeps the line ends and data bytes as they are.
        std::ofstream out(file, std::ios::binary);
        // The parser expects a whole message, while the code under test keeps the header apart
        // from the body, so the two are joined here with an empty line between them.
        out << "Content-Type: " << *findHeader(headers, "Content-Type") << "\r\nMIME-Version: 1.0\r\n\r\n";
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    // Prints one TYPE line for the message and one PART line per part, with the fields separated
    // by spaces. The content comes last as Base64, so that any bytes get through the splitting
    // into lines and words below.
    const std::string script =
        "import sys, email, email.policy, base64\n"
        "m = email.message_from_bytes(open(sys.argv[1], \"rb\").read(), policy=email.policy.compat32)\n"
        "print(\"TYPE\", m.get_content_type(), m.get_param(\"type\"), m.get_param(\"start\"), "
        "m.get_boundary())\n"
        "for p in m.get_payload():\n"
        "    data = p.get_payload(decode=True)\n"
        "    print(\"PART\", p[\"Content-Id\"], p.get_content_type(), p.get_param(\"type\"), "
        "base64.b64encode(data).decode())\n";
    const auto result = python(script, file);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::vector<std::vector<std::string>> parts;
    std::vector<std::string> type;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        // Splitting at white space works because none of the printed values contains a space.
        for (std::string w; words >> w;) fields.push_back(w);
        if (fields.at(0) == "TYPE") type = fields;
        if (fields.at(0) == "PART") parts.push_back(fields);
    }
    // The word TYPE and four values: media type, type parameter, start and boundary. The assertion
    // guards the indexing that follows.
    ASSERT_EQ(type.size(), 5u) << result.out;
    EXPECT_EQ(type[1], "multipart/related");
    EXPECT_EQ(type[2], "application/xop+xml");
    EXPECT_EQ(type[4].rfind("uuid:", 0), 0u);
    // The root part and the two attachments. A false delimiter inside the binary data would have
    // raised this number.
    ASSERT_EQ(parts.size(), 3u) << result.out;
    EXPECT_EQ(parts[0][1], type[3]);  // start names the root part
    EXPECT_EQ(parts[0][2], "application/xop+xml");
    EXPECT_EQ(parts[0][3], "text/xml");
    // The root part is the envelope with cid: links to the other parts.
    const std::vector<char> rootBytes = fromBase64(parts[0].back());
    auto root = parse(str(rootBytes));
    // These ids need no encoding, so the links show them unchanged and in document order.
    EXPECT_THAT(root->evaluate("//*[local-name()='Include']/@href"),
                ElementsAre("cid:first.bin", "cid:second"));
    EXPECT_EQ(parts[1][1], "<first.bin>");
    EXPECT_EQ(parts[1][2], "application/octet-stream");
    // Compares the raw bytes, so a lost NUL or a changed line end in the data would show.
    EXPECT_EQ(fromBase64(parts[1].back()), binary(1));
    EXPECT_EQ(parts[2][1], "<second>");
    EXPECT_EQ(fromBase64(parts[2].back()), binary(2));
}

TEST(PrepareSoapBodyTest, WithoutAttachmentsTheBodyIsTheEnvelope) {
    // The envelope has no attachment container, so base64ToMtom returns nothing and the plain
    // branch is taken.
    auto document = parse(envelope("<m:x/>"));
    Headers headers;
    std::vector<char> body;
    prepareSoapBody(headers, *document, body);
    EXPECT_EQ(findHeader(headers, "Content-Type"), "text/xml; charset=utf-8");
    // Printing again gives a fair comparison, because the envelope is not changed when there is
    // nothing to move.
    EXPECT_EQ(body, document->toBytes(xml::kEncodingUtf8, false));
}

TEST(FindBoundaryTest, Parameters) {
    // A quoted value, a bare one, and one in a folded header with spaces inside the quotes. In the
    // last, the piece between the semicolons is trimmed first, then quotes and spaces come off the
    // value after the equals sign, which leaves abc.
    const std::pair<const char*, const char*> good[] = {
        {"multipart/related; boundary=\"abc\"", "--abc"},
        {"multipart/related;boundary=abc", "--abc"},
        {"multipart/related;\r\n\ttype=\"application/xop+xml\"; boundary= \" abc \" ;start=x", "--abc"},
    };
    // The longest length still accepted; the value of 71 further down is the first one refused.
    const std::string longest(70, 'b');
    EXPECT_EQ(findBoundary(Headers{{"content-type", "multipart/related; boundary=\"" + longest + "\""}}),
              "--" + longest);
    for (const auto& [value, expected] : good)
        EXPECT_EQ(findBoundary(Headers{{"content-type", value}}), expected);
    EXPECT_THAT([] { findBoundary(Headers{}); }, ThrowsError(errorCategory(), Error::ContentTypeExpected));
    // All of these give the same code, so the detail shows which check refused the value. The
    // capital B is refused because the parameter name is compared with letter case.
    const std::pair<const char*, const char*> bad[] = {
        {"multipart/related; boundary", "mime boundary value is invalid"},
        {"multipart/related; type=x", "failed to find mime boundary"},
        {"multipart/related; Boundary=abc", "failed to find mime boundary"},
        // An empty boundary would match every "--" of the body.
        {"multipart/related; boundary=\"\"", "mime boundary value is empty"},
        {"multipart/related; boundary=", "mime boundary value is empty"},
    };
    const std::string tooLong = "multipart/related; boundary=" + std::string(71, 'b');
    EXPECT_THAT(
        [&] {
            findBoundary(Headers{{"Content-Type", tooLong}});
        },
        ThrowsError(errorCategory(), Error::NoMimeBoundary));
    for (const auto& [value, detail] : bad) {
        try {
            findBoundary(Headers{{"Content-Type", value}});
            ADD_FAILURE() << value;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::NoMimeBoundary));
            EXPECT_EQ(*specificErrorMessage(e), detail) << value;
        }
    }
}

// The capitals in the media type show that getSoapEnvelope ignores letter case there. With this
// boundary the parts are divided by "--b1".
const Headers kMultipart{
    {"Content-Type", "Multipart/Related; boundary=\"b1\"; type=\"application/xop+xml\""}};

// The line end after the content belongs to the delimiter that must follow, so the caller has to
// add another part or "--b1--".
std::string part(const std::string& headers, const std::string& content) {
    return "--b1\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

// Carries no line end at the end, since part() adds the empty line. The xop type here is what
// makes a part the root part.
const std::string kRootHeaders = "Content-Id: <root>\r\nContent-Type: application/xop+xml; type=\"text/xml\"";

TEST(GetSoapEnvelopeTest, PlainAndMultipartResponses) {
    const std::string xml = "<e><f/></e>";
    EXPECT_EQ(getSoapEnvelope(Headers{{"content-type", "text/xml"}}, vec(xml))->root()->tagName(), "e");
    // Without any header the body still counts as a plain envelope and is not an error.
    EXPECT_EQ(getSoapEnvelope(Headers{}, vec(xml))->root()->tagName(), "e");

    // One link has a part to go with it and the other has none, so one document shows both
    // outcomes.
    const std::string root =
        "<e xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"><a><xop:Include href=\"cid:a%20b\"/></a>"
        "<b><xop:Include href=\"cid:missing\"/></b></e>";
    // The preamble must be skipped. The part's id is written with a plain space and a lower-case
    // header name, while the link has %20, so the match depends on decoding and on the case-blind
    // search.
    const std::string body = "preamble\r\n" + part(kRootHeaders, root) +
                             part("Content-Type: application/octet-stream\r\ncontent-id: <a b>", "DATA") +
                             "--b1--";
    auto document = getSoapEnvelope(kMultipart, vec(body));
    // The four bytes of DATA come back as REFUQQ==, in the place of the Include.
    EXPECT_THAT(document->evaluate("string(/e/a)"), ElementsAre(toBase64(std::string_view("DATA"))));
    // The Include that is left is the one whose id has no part.
    EXPECT_EQ(document->root()->getElementsByTagNameNS(kXop, "Include").size(), 1u);
}

TEST(ParseResponseTest, ContentIdForms) {
    std::string body;
    // The same id with brackets, without them, with spaces inside them, and with its middle letter
    // percent-encoded; %62 is b.
    for (const char* id : {"<abc>", "abc", "< abc >", "<a%62c>"})
        body += part(std::string("Content-Type: application/octet-stream\r\nContent-Id: ") + id, "x");
    body += "--b1--";
    std::optional<std::vector<char>> root;
    // The stale entry must be gone afterwards, since the list is cleared and not added to.
    std::vector<MtomAttachment> attachments{MtomAttachment{"stale", {}}};
    parseResponse(kMultipart, body, root, attachments);
    // Finding no root part is no error at this level; getSoapEnvelope is the one that insists on
    // it.
    EXPECT_FALSE(root.has_value());
    ASSERT_EQ(attachments.size(), 4u);
    // Equal ids are kept as separate attachments here; a choice between them is made later, in
    // mtomToBase64.
    for (const auto& a : attachments) EXPECT_EQ(a.id, "abc");
}

TEST(ParseResponseTest, Failures) {
    // Each case is broken in one way and names the code that must come out. In the case that ends
    // in "tail", the content has its line end but no delimiter follows, so the first part is
    // refused and not quietly dropped. In the case with headers running on, the first empty line
    // lies behind the second delimiter.
    struct Case {
        const char* name;
        std::string body;
        Error code;
    } const cases[] = {
        {"no xop part", part("Content-Type: text/plain\r\nContent-Id: <x>", "x") + "--b1--",
         Error::InvalidSoap},
        {"content not closed by a line end", "--b1\r\n" + kRootHeaders + "\r\n\r\n<e/>--b1--",
         Error::InvalidMtomAttachment},
        {"content without a following delimiter", part(kRootHeaders, "<e/>") + "tail",
         Error::InvalidMtomAttachment},
        {"no content type", part("Content-Id: <x>", "x") + "--b1--", Error::NoContentType},
        {"headers running into the next part",
         "--b1\r\nContent-Type: text/plain\r\nContent-Id: <x>\r\n" + part(kRootHeaders, "<e/>") + "--b1--",
         Error::InvalidMtomAttachment},
        {"no content id value", part("Content-Type: text/plain\r\nContent-Id <x>", "x") + "--b1--",
         Error::NoContentIdValue},
        // Each part's headers are its own: a part without a Content-Id must
        // not borrow the next part's.
        {"content id only in the next part",
         part("Content-Type: application/octet-stream", "x") + part(kRootHeaders, "<e/>") + "--b1--",
         Error::NoContentId},
        {"content type only in the next part",
         part("Content-Id: <x>", "x") + part(kRootHeaders, "<e/>") + "--b1--", Error::NoContentType},
    };
    // Goes through getSoapEnvelope and not parseResponse, because a missing root part is reported
    // there.
    for (const Case& c : cases)
        EXPECT_THAT([&] { getSoapEnvelope(kMultipart, vec(c.body)); }, ThrowsError(errorCategory(), c.code))
            << c.name;
    // A root part that is not XML is the XML layer's error.
    EXPECT_THAT([&] { getSoapEnvelope(kMultipart, vec(part(kRootHeaders, "not xml") + "--b1--")); },
                ThrowsError(xml::errorCategory(), xml::Error::ParseFailed));
}

TEST(ParseResponseTest, PartCountIsCapped) {
    // Each part once: 1000 parts, every one put back into the envelope.
    auto many = [](int count) {
        // The count includes the root part, so the loop below makes count - 1 attachments, each
        // with its own link in the root.
        std::string root = "<e xmlns:xop=\"http://www.w3.org/2004/08/xop/include\">";
        std::string parts;
        for (int i = 1; i < count; ++i) {
            root += "<a><xop:Include href=\"cid:p" + std::to_string(i) + "\"/></a>";
            parts +=
                part("Content-Type: application/octet-stream\r\nContent-Id: <p" + std::to_string(i) + ">",
                     "D" + std::to_string(i));
        }
        // The root part stands first, which puts attachment number i in part i + 1.
        return part(kRootHeaders, root + "</e>") + parts + "--b1--";
    };
    auto document = getSoapEnvelope(kMultipart, vec(many(1000)));
    // The last of the 999 attachments must be in its place, which shows that the limit itself is
    // still accepted.
    EXPECT_THAT(document->evaluate("string(/e/a[999])"), ElementsAre(toBase64(std::string_view("D999"))));
    // The first count is one part over the limit. The second is far over it and must end at the
    // same part, without the rest being read.
    for (int count : {1001, 50000}) {
        SCOPED_TRACE(count);
        try {
            getSoapEnvelope(kMultipart, vec(many(count)));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), make_error_code(Error::InvalidMtomAttachment));
            ASSERT_NE(specificErrorMessage(e), nullptr);
            // Several failures share this code; the detail proves that the limit was the reason.
            EXPECT_EQ(*specificErrorMessage(e), "too many parts");
        }
    }
}

TEST(ParseResponseTest, TruncatedHeadersEndQuietly) {
    // The second part stops in the middle of a header name. No delimiter follows it, so parsing
    // returns there with the first part already stored.
    const std::string body =
        part(kRootHeaders, "<e/>") + "--b1\r\nContent-Type: application/octet-stream\r\nCont";
    std::optional<std::vector<char>> root;
    std::vector<MtomAttachment> attachments;
    parseResponse(kMultipart, body, root, attachments);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(str(*root), "<e/>");
    EXPECT_TRUE(attachments.empty());
}

// A multipart/related response made by Python's email package.
TEST(GetSoapEnvelopeTest, ReadsPythonMadeResponses) {
    nuvex::orvo::testing::TempDir dir;
    const std::string file = (dir / "response.mime").string();
    // Python builds the message, writes the body to the file and prints the Content-Type value
    // with its folding removed. The attachment is left unencoded, so its raw bytes reach the
    // parser. Its id holds an @ that the link writes as %40, and the header is spelled Content-ID,
    // so decoding and case-blind look-up are both needed for a match.
    const std::string script =
        "import sys\n"
        "from email.mime.multipart import MIMEMultipart\n"
        "from email.mime.application import MIMEApplication\n"
        "from email.mime.base import MIMEBase\n"
        "from email import policy, encoders\n"
        "m = MIMEMultipart(\"related\", boundary=\"uuid:1234\", type=\"application/xop+xml\")\n"
        "root = MIMEBase(\"application\", \"xop+xml\", type=\"text/xml\")\n"
        "root.set_payload(b\"<e xmlns:x=\\\"http://www.w3.org/2004/08/xop/include\\\"><c><x:Include "
        "href=\\\"cid:att%401\\\"/></c></e>\")\n"
        "root.add_header(\"Content-ID\", \"<root>\")\n"
        "m.attach(root)\n"
        "a = MIMEApplication(bytes(b for b in range(256) if b not in (10, 13)), \"octet-stream\", "
        "encoders.encode_noop)\n"
        "a.add_header(\"Content-ID\", \"<att@1>\")\n"
        "m.attach(a)\n"
        "data = m.as_bytes(policy=policy.HTTP)\n"
        "head, body = data.split(b\"\\r\\n\\r\\n\", 1)\n"
        "open(sys.argv[1], \"wb\").write(body)\n"
        "print(m[\"Content-Type\"].replace(\"\\r\\n\", \"\"))\n";
    const auto result = python(script, file);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Still ends in the line end that print adds, which the loop below takes off before the value
    // is used as a header.
    std::string type = result.out;
    while (!type.empty() && (type.back() == '\n' || type.back() == '\r')) type.pop_back();
    auto document = getSoapEnvelope(Headers{{"Content-Type", type}}, body);
    // Rebuilds the attachment's 254 bytes, the 256 byte values without line feed (10) and carriage
    // return (13), in the order in which the script wrote them.
    std::vector<char> all;
    // The generator rewrites line ends inside parts, so the bytes avoid them.
    for (int i = 0; i < 256; ++i)
        if (i != 10 && i != 13) all.push_back(static_cast<char>(i));
    EXPECT_THAT(document->evaluate("string(/e/c)"), ElementsAre(toBase64(all)));
}

}  // namespace
}  // namespace nuvex::orvo::soap
