// The document layer's own printer for the common case of print: UTF-8
// output without pretty printing. It writes the bytes the library's
// serializer (DOMLSSerializer, default settings) writes for such a
// document, namespace fix-up, escapes and declaration included; stored
// files and signatures hold those bytes, so they are frozen here.
//
// The library's serializer spends most of its time in its formatter, one
// escape-list search and one transcoder call per character run; here each
// text is escaped and encoded in one pass.
//
// Only what it can write exactly is written here: a document with a
// document type, entity references, a version other than 1.0, characters
// XML 1.0 does not allow, a CDATA section holding "]]>", or a node nested
// deeper than the parse bound (maxElementDepth) lets through is refused
// (false, the target left as it was) and goes to the library, whose
// serializer recurses and so measures the tree's depth first.
#pragma once

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>

namespace nuvex::orvo::xml {

// The encoding the serializer would use for `document` given the output's
// own `encoding` (null or empty: none), in its order: the output's, the
// document's input encoding, its declared encoding, "UTF-8".
const XMLCh* serializerEncoding(const xercesc::DOMDocument* document, const XMLCh* encoding);

// Appends the print of `document` to `target` when the resolved encoding
// is UTF-8 and the document is of the kind described above; false, with
// `target` unchanged, otherwise.
bool printUtf8(const xercesc::DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding,
               xercesc::MemBufFormatTarget& target);
// The same into any target, a block at a time as the print goes; false
// before anything is written, or part way (the target then holds part of
// the print, for the caller to drop).
bool printUtf8(const xercesc::DOMDocument* document, bool xmlDeclaration, const XMLCh* encoding,
               xercesc::XMLFormatTarget& target);

}  // namespace nuvex::orvo::xml
