// Documents that hit the parser's bounds, made in the test rather than
// checked in.
#pragma once

#include <cstddef>
#include <string>

namespace nuvex::orvo::xml::testing {

// `depth` elements nested in one another.
inline std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    text += "x";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// One entity of `size` characters referenced `references` times, in text or
// in an attribute: each reference is small, each expansion large, and the
// expansion count stays far below the security manager's limit.
inline std::string quadratic(std::size_t size, std::size_t references, bool inAttribute) {
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&e;";
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(size, 'x') + "\">]>" +
           (inAttribute ? "<r a=\"" + refs + "\"/>" : "<r>" + refs + "</r>");
}

// `size` empty elements in one entity, referenced `references` times: no
// character data at all, each reference still a large part of the tree.
inline std::string elementsEntity(std::size_t size, std::size_t references) {
    std::string elements;
    for (std::size_t i = 0; i < size; ++i) elements += "<a/>";
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&e;";
    return "<!DOCTYPE r [<!ENTITY e \"" + elements + "\">]><r>" + refs + "</r>";
}

// Declarations of entities l1 to l`levels`, each of ten references to the
// one before; `kind` is "% " for parameter entities, `reference` opens one.
inline std::string tenfoldEntities(int levels, const char* kind, const char* reference) {
    std::string text;
    for (int i = 1; i <= levels; ++i) {
        text += std::string("<!ENTITY ") + kind + "l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) text += reference + ("l" + std::to_string(i - 1)) + ";";
        text += "\">";
    }
    return text;
}

// "Billion laughs": the first entity "ha", the last one used in the text.
inline std::string laughs(int levels) {
    return "<!DOCTYPE l [<!ENTITY l0 \"ha\">" + tenfoldEntities(levels, "", "&") + "]><l>&l" +
           std::to_string(levels) + ";</l>";
}

// The same with parameter entities inside the document type, the first a
// comment: each level's references are written as character references
// (&#37;), which become references again when the entity is read.
inline std::string parameterLaughs(int levels) {
    return "<!DOCTYPE r [<!ENTITY % l0 \"<!-- ha -->\">" + tenfoldEntities(levels, "% ", "&#37;") + "%l" +
           std::to_string(levels) + ";]><r/>";
}

// One parameter entity of a comment of `size` characters, referenced
// `references` times between the declarations.
inline std::string parameterComments(std::size_t size, std::size_t references) {
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "%c;";
    return "<!DOCTYPE r [<!ENTITY % c \"<!-- " + std::string(size, 'x') + " -->\">" + refs + "]><r/>";
}

// An entity of `size` characters, then an attribute list whose default
// refers to it `references` times; `body` characters of text in the root.
inline std::string attributeDefaults(std::size_t size, std::size_t references, std::size_t body = 0) {
    std::string refs;
    for (std::size_t i = 0; i < references; ++i) refs += "&e;";
    return "<!DOCTYPE r [<!ENTITY e \"" + std::string(size, 'x') + "\"><!ATTLIST r d CDATA \"" + refs +
           "\">]><r>" + std::string(body, 'y') + "</r>";
}

}  // namespace nuvex::orvo::xml::testing
