// Canonical XML of a Xerces DOM: inclusive 1.0 and 1.1 and exclusive
// canonicalisation (with its InclusiveNamespaces prefix list), with or
// without comments, over a whole document, over an element's subtree or over
// a node set such as the reference transforms produce. Digests of signed XML
// are computed over these bytes, so they follow the recommendations byte for
// byte: every verifier elsewhere computes the same.
//
// The DOM carries no namespace nodes: the namespaces in scope of an element
// come from the xmlns attributes of it and its ancestors, plus the binding of
// its own prefix and its attributes' prefixes where a DOM built in code left a
// declaration out. In a node set an element's namespace nodes belong to the
// set exactly when the element does.
//
// The walk uses its own stack (no recursion on the tree) and produces output
// step by step as it is read. A canonicaliser only reads the DOM, which must
// stay unchanged while it is read, and belongs to one thread.
#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace nuvex::orvo::xmldsig {

enum class C14nMethod { Inclusive10, Inclusive11, Exclusive };

struct C14nParams {
    C14nMethod method = C14nMethod::Inclusive10;
    bool withComments = false;
    // Exclusive only: the prefixes rendered by the inclusive rules; the empty
    // prefix stands for the default namespace ("#default" in a PrefixList).
    std::vector<std::u16string> inclusivePrefixes;
};

// The method a canonicalisation or transform algorithm URI names.
std::optional<C14nParams> c14nParamsFromUri(std::u16string_view uri);

// The prefixes of an InclusiveNamespaces PrefixList (white-space separated,
// "#default" for the default namespace).
std::vector<std::u16string> parsePrefixList(std::u16string_view list);

// A node set made of whole subtrees, as the enveloped-signature transform
// and XPath Filter 2.0 make it: the nodes of `start` (a document, or an
// element with its descendants and attributes) that every filter keeps. A
// filter is a list of steps, each intersecting the set with, subtracting
// from it or joining to it the subtrees of its roots (nodes of the
// document: elements, attributes, any node); the last step whose subtrees
// decide for a node wins. Whether a node is in the set is a question about
// its ancestors, answered as the walk meets them: no node is listed.
struct SubtreeSet {
    enum class Operation { Intersect, Subtract, Union };
    struct Step {
        Operation operation = Operation::Subtract;
        std::vector<const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode*> roots;  // sorted, without repeats
    };
    using Filter = std::vector<Step>;

    const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* start = nullptr;
    std::vector<Filter> filters;
};

class Canonicalizer {
public:
    // Whether a node (an element, attribute, text, comment or processing
    // instruction of the document) is in the node set.
    using NodeSet = std::function<bool(const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode*)>;

    // The subtree of `start`: a document, or an element with its
    // descendants, attributes and the namespaces in scope.
    Canonicalizer(const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* start, C14nParams params);
    // The nodes of `document` that `inSet` accepts.
    Canonicalizer(const XERCES_CPP_NAMESPACE_QUALIFIER DOMDocument* document, NodeSet inSet,
                  C14nParams params);
    // The nodes of `set`. A subtree the set leaves out whole is not walked.
    Canonicalizer(SubtreeSet set, C14nParams params);
    ~Canonicalizer();
    Canonicalizer(const Canonicalizer&) = delete;
    Canonicalizer& operator=(const Canonicalizer&) = delete;

    // Appends the next output to `out` until it holds at least `atLeast`
    // bytes or the output ends; false once the output has ended and nothing
    // was appended.
    bool read(std::string& out, std::size_t atLeast);
    std::string readAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole output at once.
std::string canonicalize(const XERCES_CPP_NAMESPACE_QUALIFIER DOMNode* start, const C14nParams& params);

// The exclusive canonical form of a whole document given as bytes, read by
// a streaming parser with the document layer's settings (namespaces on, no
// validation, no external entity, the same element depth bound) and without
// building a DOM: the same bytes as canonicalising the document layer's
// parse of them. A document type declaration (default attributes, entities)
// needs the DOM: begin() says so, and the caller parses the bytes instead.
class ByteStreamCanonicalizer {
public:
    // `bytes` must outlive the object; `params.method` must be Exclusive.
    ByteStreamCanonicalizer(std::string_view bytes, C14nParams params);
    ~ByteStreamCanonicalizer();
    ByteStreamCanonicalizer(const ByteStreamCanonicalizer&) = delete;
    ByteStreamCanonicalizer& operator=(const ByteStreamCanonicalizer&) = delete;

    // Reads up to the document element; false when the bytes declare a
    // document type.
    bool begin();
    // As Canonicalizer::read, begin() first. Bytes that do not parse, or
    // nest elements too deep, throw error 1 of "xml" as the document
    // layer's parse does, at the point where the parse fails.
    bool read(std::string& out, std::size_t atLeast);
    std::string readAll();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The canonical form of the document in `bytes`: streamed for exclusive
// canonicalisation of a document without a document type, from the
// document layer's parse otherwise. Bytes that do not parse: error 1 of
// "xml".
std::string canonicalizeBytes(std::string_view bytes, const C14nParams& params);

}  // namespace nuvex::orvo::xmldsig
