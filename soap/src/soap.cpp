/*
 * Turns an envelope with Base64 attachments into a request body, and a received body back into one
 * envelope. On the way out the attachments leave the document before it is printed, so the printed
 * text already holds the links, and the parts are then written around it. On the way in the
 * boundary is read from the headers, the body is cut into parts, the root part is parsed and the
 * binary parts are put back as text. Ids tie a link to its part: they are URL-encoded when sent,
 * and both sides are decoded before they are compared on receipt. No state is kept between calls
 * beyond one constant list of expressions.
 */
#include "soap/error.h"
#include "soap/headers.h"
#include "soap/mtom.h"
#include "soap/soap_request.h"
#include "utils/base64.h"
#include "utils/buffer_stream.h"
#include "utils/exception.h"
#include "utils/text.h"
#include "utils/url.h"
#include "xml_document/error.h"

#include <boost/format.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::soap {
namespace {

// Serves both as a key of the header map and as the text looked for in a part's header block; both
// look-ups ignore letter case.
const char* const kContentType = "Content-Type";
const char* const kContentId = "Content-Id";
const char* const kRootPartType = "application/xop+xml";
const char* const kMultipartType = "multipart/related";
const char* const kXopNamespace = "http://www.w3.org/2004/08/xop/include";
const char* const kXopInclude = "Include";
const char* const kCidPrefix = "cid:";
const char* const kBoundaryPrefix = "--";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Frozen: peers parse these byte for byte.
const char* const kRequestContentType =
    "multipart/related;boundary=\"uuid:%1%\";start=\"<rootpart*%1%>\";type=\"application/xop+xml\";"
    "start-info=\"text/xml\"";
// Has no line end in front because it opens the body. One argument fills both places of the UUID,
// so the delimiter and the root part's id agree with the boundary and start values of the request
// header.
const char* const kRootPartHead =
    "--uuid:%1%\r\nContent-Id: <rootpart*%1%>\r\nContent-Type: application/xop+xml;charset=utf-8;"
    "type=\"text/xml\"\r\nContent-Transfer-Encoding: binary\r\n\r\n";
// The leading line end belongs to the delimiter and not to the content before it; parseResponse
// takes the same two bytes off when it reads a part.
const char* const kAttachmentPartHead =
    "\r\n--uuid:%1%\r\nContent-Id: <%2%>\r\nContent-Type: application/octet-stream\r\n"
    "Content-Transfer-Encoding: binary\r\n\r\n";
const char* const kClosingDelimiter = "\r\n--uuid:%1%--";

// RFC 2046 allows boundaries of 1 to 70 characters; an empty one would match
// at every "--" of the body.
constexpr std::size_t kMaxBoundary = 70;
// Far more binary parts than any exchange carries; each costs a copy and a
// look-up when the envelope is put together again.
constexpr std::size_t kMaxParts = 1000;

const char* const kContentXpath = "*[local-name()='Content']";
const char* const kIdXpath = "*[local-name()='Id']";

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 become where char is signed.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Position of `needle` in `text` at or after `from`, letter case ignored.
std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    // The first test keeps the subtraction in the second from wrapping round. With a text of 5,
    // from 3 and a needle of 4, only 2 characters remain, so the answer is npos.
    if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), needle.begin(),
                                needle.end(), [](char a, char b) { return lower(a) == lower(b); });
    // The position counts from the start of the text, not from where the search began, so callers
    // can use it as an offset as it stands.
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Returns a view into the argument, so the text behind it must outlive the result.
std::string_view trim(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // Without this exit a text made up wholly of the given characters would go on with npos as its
    // first position.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// Also returns a view. On text that is all white space the first loop runs up to the end, the
// second does not start, and the result is empty.
std::string_view trimSpace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Being noreturn, it lets callers go on after a failed check without an else branch, and lets
// findBoundary end without a return.
[[noreturn]] void fail(Error code, const char* where, const char* detail = nullptr) {
    Exception e(code);
    if (detail != nullptr) e << SpecificErrorMessage(detail);
    ORVO_THROW(e << boost::throw_function(where));
}

}  // namespace

// Adding up lower-cased bytes gives equal names equal hashes, as the map requires: "Ab" and "aB"
// both give 97 + 98 = 195. "bA" gives 195 too, and CaseBlindEqual then tells it apart.
std::size_t CaseBlindHash::operator()(const std::string& name) const {
    std::size_t sum = 0;
    for (char c : name) sum += static_cast<unsigned char>(lower(c));
    return sum;
}

bool CaseBlindEqual::operator()(const std::string& a, const std::string& b) const {
    // The size test must come first, as std::equal is given no end for the second name and would
    // read past a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> findHeader(const Headers& headers, const std::string& name) {
    const auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------- requests

std::vector<MtomAttachment> base64ToMtom(xml::Document& document) {
    return base64ToMtom(document, attachmentContainerXpaths());
}

// Containers are converted one after another in the caller's document, so an exception at a later
// one leaves the earlier ones already replaced.
std::vector<MtomAttachment> base64ToMtom(xml::Document& document,
                                         const std::vector<std::string>& containerXpaths) {
    std::vector<MtomAttachment> attachments;
    for (const std::string& expression : containerXpaths) {
        for (const xml::Element& container : document.selectElements(nullptr, expression)) {
            // The expressions name direct children of the container and ignore the namespace
            // prefix. Where there are several, the first Content and the first Id count.
            const std::vector<xml::Element> contents = document.selectElements(&container, kContentXpath);
            if (contents.empty())
                fail(Error::InvalidMtomAttachment, "base64ToMtom", "failed to find content element");
            const std::vector<xml::Element> ids = document.selectElements(&container, kIdXpath);
            // Both children are checked before the blank test, so a container with blank content
            // still needs an Id.
            if (ids.empty()) fail(Error::InvalidMtomAttachment, "base64ToMtom", "failed to find id element");
            xml::Element content = contents.front();
            // The trimmed view below points into this string, so it has to live until the decoding
            // is done.
            const std::string text = content.textContent();
            const std::string_view base64 = trimSpace(text);
            if (base64.empty()) continue;
            MtomAttachment attachment;
            // The encoded form is used for the link and later for the part's Content-Id, so the
            // two match: "file one.pdf" becomes "file%20one.pdf" in both.
            attachment.id = urlEncode(ids.front().textContent());
            // Decoding comes before the element is changed, so bad Base64 throws while this
            // container still has its text.
            attachment.data = fromBase64(base64);
            content.setTextContent("");
            xml::Element include = document.createElementNS(kXopNamespace, kXopInclude);
            include.setAttribute("href", kCidPrefix + attachment.id);
            content.appendChild(include);
            // The move comes last because the link above still reads the id.
            attachments.push_back(std::move(attachment));
        }
    }
    return attachments;
}

void makeMtomRequest(std::string_view rootPart, const std::vector<MtomAttachment>& attachments,
                     const boost::uuids::uuid& requestId, Headers& headers, std::vector<char>& body) {
    headers.clear();
    // The root part must not be a view into this vector, since its bytes would be gone before they
    // are written.
    body.clear();
    const std::string u = boost::uuids::to_string(requestId);
    headers.emplace(kContentType, (boost::format(kRequestContentType) % u).str());
    BufferRefStream out(body);
    out << (boost::format(kRootPartHead) % u).str();
    out.write(rootPart.data(), static_cast<std::streamsize>(rootPart.size()));
    for (const MtomAttachment& attachment : attachments) {
        out << (boost::format(kAttachmentPartHead) % u % attachment.id).str();
        // Written by length, so NUL bytes and line ends in the data go out unchanged.
        out.write(attachment.data.data(), static_cast<std::streamsize>(attachment.data.size()));
    }
    out << (boost::format(kClosingDelimiter) % u).str();
    out.flush();
}

const std::vector<std::string>& attachmentContainerXpaths() {
    // The leading // finds containers at any depth, and local-name() accepts any namespace prefix.
    static const std::vector<std::string> expressions = {"//*[local-name()='AttachmentContent']"};
    return expressions;
}

void prepareSoapBody(Headers& headers, xml::Document& envelope, std::vector<char>& body) {
    // Has to run before the printing below: it changes the envelope, and the printed root part
    // must hold the links instead of the Base64 text.
    const std::vector<MtomAttachment> attachments = base64ToMtom(envelope, attachmentContainerXpaths());
    const std::vector<char> printed = envelope.toBytes(xml::kEncodingUtf8, false);
    if (!attachments.empty()) {
        makeMtomRequest(std::string_view(printed.data(), printed.size()), attachments,
                        boost::uuids::random_generator()(), headers, body);
        return;
    }
    // Adds to what the caller's map already holds, as emplace on a multimap replaces nothing. The
    // multipart branch starts from an emptied map instead.
    headers.emplace(kContentType, "text/xml; charset=utf-8");
    body = printed;
}

// ---------------------------------------------------------------- responses

std::string findBoundary(const Headers& headers) {
    const std::optional<std::string> type = findHeader(headers, kContentType);
    if (!type) fail(Error::ContentTypeExpected, "findBoundary");
    for (const std::string_view raw : splitAtChar(*type, ';')) {
        const std::string_view parameter = trim(raw, " \t\r\n\v\f");
        // A prefix test at position 0 that respects letter case; the first parameter that passes
        // it decides the result.
        if (parameter.rfind("boundary", 0) != 0) continue;
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos)
            fail(Error::NoMimeBoundary, "findBoundary", "mime boundary value is invalid");
        // Quotes and spaces go from both ends, so the value " abc " in quotes gives abc. The
        // length limit below is measured on what is left.
        const std::string_view boundary = trim(parameter.substr(equals + 1), "\" ");
        if (boundary.empty()) fail(Error::NoMimeBoundary, "findBoundary", "mime boundary value is empty");
        if (boundary.size() > kMaxBoundary)
            fail(Error::NoMimeBoundary, "findBoundary", "mime boundary value is longer than 70 characters");
        // With the dashes in front, parseResponse can search for the result directly. The closing
        // delimiter begins with the same text and is found the same way.
        return kBoundaryPrefix + std::string(boundary);
    }
    fail(Error::NoMimeBoundary, "findBoundary", "failed to find mime boundary");
}

void parseResponse(const Headers& headers, std::string_view body, std::optional<std::vector<char>>& rootPart,
                   std::vector<MtomAttachment>& attachments) {
    // Cleared before anything can return or throw. rootPart is not reset, so it keeps the caller's
    // value unless a root part is found.
    attachments.clear();
    const std::string delimiter = findBoundary(headers);
    const std::size_t first = body.find(delimiter);
    // A body without the delimiter is no error here; getSoapEnvelope reports it, as no root part
    // was found. Text in front of the first delimiter is skipped.
    if (first == std::string_view::npos) return;
    // One pass: every search starts where the part starts and stops at the
    // delimiter that ends it, so the body is read a bounded number of times.
    std::size_t headStart = first + delimiter.size();
    std::size_t parts = 0;
    for (bool firstPart = true;; firstPart = false) {
        const std::size_t next = body.find(delimiter, headStart);
        // After the last delimiter (the closing one, or a body cut short)
        // there is no part.
        if (next == std::string_view::npos && !firstPart) return;
        // This part's header block ends at its first empty line, before the
        // delimiter that ends the part; the headers are looked up inside it
        // only. A body that ends inside it is done.
        const std::string_view before = body.substr(0, next == std::string_view::npos ? body.size() : next);
        const std::size_t headerEnd = before.find(kHeaderEnd, headStart);
        if (headerEnd == std::string_view::npos) {
            // Tells two cases apart: no empty line in the rest of the body means it was cut short,
            // while one behind the next delimiter means this part's headers ran into the following
            // part.
            if (body.find(kHeaderEnd, headStart) == std::string_view::npos) return;
            fail(Error::InvalidMtomAttachment, "parseResponse");
        }
        // The root part counts as well, so the limit leaves room for it and 999 attachments.
        if (++parts > kMaxParts) fail(Error::InvalidMtomAttachment, "parseResponse", "too many parts");
        // Starts at the beginning of the body so that positions in it are body positions, and
        // includes the line end of the last header so that this line can be cut out like the
        // others.
        const std::string_view head = body.substr(0, headerEnd + kLineEnd.size());
        const std::size_t start = headStart;

        const std::size_t typeAt = findNoCase(head, kContentType, start);
        if (typeAt == std::string_view::npos) fail(Error::NoContentType, "parseResponse");
        const std::size_t typeEnd = head.find(kLineEnd, typeAt);
        if (typeEnd == std::string_view::npos) fail(Error::NoLineEnd, "parseResponse");
        const std::string_view typeLine = head.substr(typeAt, typeEnd - typeAt);

        const std::size_t idAt = findNoCase(head, kContentId, start);
        if (idAt == std::string_view::npos) fail(Error::NoContentId, "parseResponse");
        const std::size_t idEnd = head.find(kLineEnd, idAt);
        if (idEnd == std::string_view::npos) fail(Error::NoLineEnd, "parseResponse");
        const std::string_view idLine = head.substr(idAt, idEnd - idAt);
        const std::size_t colon = idLine.find(':');
        if (colon == std::string_view::npos) fail(Error::NoContentIdValue, "parseResponse");
        // Decoded before the brackets are trimmed: "<a%62c>" becomes "<abc>" and then "abc". The
        // link is decoded too in mtomToBase64, so both sides compare in plain form.
        const std::string decoded = urlDecode(idLine.substr(colon + 1));
        const std::string id(trim(decoded, "<>, "));

        const std::size_t contentStart = headerEnd + kHeaderEnd.size();
        if (next == std::string_view::npos) fail(Error::InvalidMtomAttachment, "parseResponse");
        // The size test makes sure the line end found is not the one that closed the headers.
        // Empty content passes when the delimiter stands exactly two bytes after the content
        // start.
        if (next < contentStart + kLineEnd.size() ||
            body.substr(next - kLineEnd.size(), kLineEnd.size()) != kLineEnd)
            fail(Error::InvalidMtomAttachment, "parseResponse");
        // With delimiter "--b1", 30 bytes of headers and the content "hi", the header block ends
        // at 36, the content starts at 40 and the next delimiter is at 44, which leaves 44 - 2 -
        // 40 = 2 bytes.
        const std::string_view content = body.substr(contentStart, next - kLineEnd.size() - contentStart);

        if (typeLine.find(kRootPartType) != std::string_view::npos)
            rootPart.emplace(content.begin(), content.end());
        else
            attachments.push_back(MtomAttachment{id, std::vector<char>(content.begin(), content.end())});
        headStart = next + delimiter.size();
    }
}

void mtomToBase64(const std::vector<MtomAttachment>& attachments, xml::Document& document) {
    // By id, the first attachment of an id winning; a look-up per include
    // keeps many parts linear.
    std::unordered_map<std::string_view, const MtomAttachment*> byId;
    // The keys are views of the ids and the values point into the vector, so the attachments must
    // stay unchanged while the map is in use.
    for (const MtomAttachment& attachment : attachments) byId.emplace(attachment.id, &attachment);
    const std::vector<xml::Element> includes =
        document.root()->getElementsByTagNameNS(kXopNamespace, kXopInclude);
    bool changed = false;
    for (const xml::Element& include : includes) {
        // The link "cid:a%20b" is decoded to "cid:a b" and, without its prefix, looked up as "a
        // b". A link without the prefix is looked up whole.
        std::string href = urlDecode(include.getAttribute("href"));
        if (const auto at = href.find(kCidPrefix); at != std::string::npos)
            href.erase(at, std::string_view(kCidPrefix).size());
        const auto attachment = byId.find(href);
        // An Include without a matching part stays in the document as it is, without an error.
        if (attachment == byId.end()) continue;
        std::optional<xml::Element> parent = include.parent();
        if (!parent) continue;
        // Xerces hands the removed node back and keeps its memory until release() is called, so
        // the Include must not be used after this line.
        parent->domElement()->removeChild(include.domElement())->release();
        changed = true;
        // Replaces whatever else the parent held, so the Base64 text becomes its whole content.
        parent->setTextContent(toBase64(attachment->second->data));
    }
    if (changed) document.resetXpathContext();
}

std::shared_ptr<xml::Document> getSoapEnvelope(const Headers& headers, std::string_view body) {
    const std::optional<std::string> type = findHeader(headers, kContentType);
    if (type && findNoCase(*type, kMultipartType) != std::string_view::npos) {
        std::optional<std::vector<char>> root;
        std::vector<MtomAttachment> attachments;
        parseResponse(headers, body, root, attachments);
        if (!root) fail(Error::InvalidSoap, "getSoapEnvelope");
        auto document = std::make_shared<xml::Document>(root->data(), root->size());
        mtomToBase64(attachments, *document);
        return document;
    }
    // Also taken when there is no Content-Type at all, so such a body is parsed as a plain
    // envelope.
    return std::make_shared<xml::Document>(body.data(), body.size());
}

}  // namespace nuvex::orvo::soap
