// What the SOAP request action does with an envelope before sending it.
#pragma once

#include "soap/headers.h"
#include "xml_document/document.h"

#include <string>
#include <vector>

namespace nuvex::orvo::soap {

// The expressions that find attachment containers in an envelope: one
// process-wide list, made on first use and never changed.
const std::vector<std::string>& attachmentContainerXpaths();

// Moves Base64 attachments out of the envelope (base64ToMtom); with any,
// writes a multipart/related body under a new random UUID (makeMtomRequest),
// otherwise sets "Content-Type: text/xml; charset=utf-8" and uses the printed
// envelope (utf-8, no pretty printing) as the body.
void prepareSoapBody(Headers& headers, xml::Document& envelope, std::vector<char>& body);

}  // namespace nuvex::orvo::soap
