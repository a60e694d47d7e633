// SOAP messages with MTOM/XOP attachments.
//
// Before sending, base64ToMtom moves Base64 attachment contents out of an
// envelope into binary parts and makeMtomRequest writes the multipart/related
// body and its Content-Type header. After receiving, getSoapEnvelope finds
// the envelope in a plain or multipart response and puts the binary parts
// back into it as Base64 text.
//
// All operations are stateless and work on the caller's objects; documents
// are changed in place, header maps and bodies overwritten. Failures are
// Exceptions of the "soap" category (soap/error.h); XML and Base64 errors of
// the layers below pass through.
#pragma once

#include "soap/headers.h"
#include "xml_document/document.h"

#include <boost/uuid/uuid.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::soap {

// One binary part: its content id (no angle brackets) and bytes.
struct MtomAttachment {
    std::string id;
    std::vector<char> data;
};

// For every element the expressions select (by default
// attachmentContainerXpaths()), takes its "Content" child's Base64 text and
// its "Id" child's text, appends the decoded bytes under the URL-encoded id,
// and replaces the content with an xop:Include pointing at "cid:" + id.
// A container whose content is only white space is left alone. A container
// without a Content or an Id child: error 6 with the detail "failed to find
// content element" or "failed to find id element".
std::vector<MtomAttachment> base64ToMtom(xml::Document& document);
std::vector<MtomAttachment> base64ToMtom(xml::Document& document,
                                         const std::vector<std::string>& containerXpaths);

// Clears `headers` and `body`, puts the multipart/related Content-Type into
// `headers` and writes the root part and one binary part per attachment,
// with the boundary "uuid:" + the request UUID, into `body`.
void makeMtomRequest(std::string_view rootPart, const std::vector<MtomAttachment>& attachments,
                     const boost::uuids::uuid& requestId, Headers& headers, std::vector<char>& body);

// The SOAP envelope of a response: the root part of a multipart/related body
// (Content-Type compared without regard to case) with its attachments put
// back as Base64 text, else the whole body. A multipart body without an
// application/xop+xml part: error 8.
std::shared_ptr<xml::Document> getSoapEnvelope(const Headers& headers, std::string_view body);
inline std::shared_ptr<xml::Document> getSoapEnvelope(const Headers& headers, const std::vector<char>& body) {
    return getSoapEnvelope(headers, std::string_view(body.data(), body.size()));
}

// "--" and the boundary parameter of the Content-Type header. No header:
// error 1; no boundary parameter, one without "=", an empty one or one longer
// than 70 characters: error 2.
std::string findBoundary(const Headers& headers);

// Splits a multipart body. The last application/xop+xml part becomes
// `rootPart`; every other part is appended to `attachments` (cleared first)
// under its URL-decoded Content-Id. Each part's headers are read only from
// that part's own header block. A part whose headers lack Content-Type:
// error 7; Content-Id: error 3 (4 without a value); content not closed by
// "\r\n" and a delimiter, or more than 1000 parts: error 6. A body that
// ends inside a part's headers ends the parsing quietly with the parts found
// so far. The body is read in one pass.
void parseResponse(const Headers& headers, std::string_view body, std::optional<std::vector<char>>& rootPart,
                   std::vector<MtomAttachment>& attachments);

// Replaces every xop:Include whose "cid:" link names an attachment with the
// attachment's Base64 text, as the text of the Include's parent element.
void mtomToBase64(const std::vector<MtomAttachment>& attachments, xml::Document& document);

}  // namespace nuvex::orvo::soap
