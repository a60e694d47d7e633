// Documents of random shape for the tests that hold two ways of reading a
// document against each other, made in the test from a seeded generator.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace nuvex::orvo::xml::testing {

// A document of random shape over a few namespaces, with attributes,
// texts, CDATA, comments, processing instructions, an entity and ID
// attributes declared in an internal subset.
inline std::string generateDocument(std::mt19937& random) {
    // Gives 0 to n - 1; n must be above zero. Each call takes one number from the caller's
    // generator, so adding or removing a call changes everything generated after it.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* const prefixes[] = {"a", "b", "c"};
    std::string text;
    const bool withDtd = pick(3) == 0;
    // The entity holds an element, so a reference to it brings in more than text. Only e1 has its
    // id declared as an ID.
    if (withDtd) text += "<!DOCTYPE r [<!ENTITY ent \"E<i>x</i>\"><!ATTLIST e1 id ID #IMPLIED>]>";
    if (pick(2)) text += "<!--before-->";
    if (pick(2)) text += "<?pi before?>\n";
    text += "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"";
    if (pick(2)) text += " xmlns=\"urn:d\"";
    text += " id=\"root\">";
    int serial = 0;
    std::vector<std::string> open;
    // From 20 to 79 steps.
    const int steps = 20 + pick(60);
    for (int step = 0; step < steps; ++step) {
        switch (pick(9)) {
            // Three of the nine cases open an element and one closes, so nesting tends to grow.
            case 0:
            case 1:
            case 2: {
                std::string name;
                if (pick(2)) name = std::string(prefixes[pick(3)]) + ":";
                name += "e" + std::to_string(1 + pick(3));
                text += "<" + name;
                // The root does not bind c, so each such element binds it itself, to urn:c0 or
                // urn:c1: one prefix can mean different namespaces in one document.
                if (name.rfind("c:", 0) == 0) text += " xmlns:c=\"urn:c" + std::to_string(pick(2)) + "\"";
                // The empty value undoes a default namespace inherited from above.
                if (pick(4) == 0) text += " xmlns=\"" + std::string(pick(2) ? "urn:d2" : "") + "\"";
                // The serial keeps the ids distinct, as ID attributes must be.
                if (pick(2)) text += " id=\"i" + std::to_string(serial++) + "\"";
                if (pick(3) == 0) text += " a:n=\"" + std::to_string(pick(5)) + "\"";
                if (pick(3) == 0) text += " m=\" v " + std::to_string(pick(5)) + "\"";
                if (pick(3) == 0) {
                    text += "/>";
                } else {
                    text += ">";
                    open.push_back(name);
                }
                break;
            }
            case 3:
                // With nothing open the step adds nothing, so r is not closed early.
                if (!open.empty()) {
                    text += "</" + open.back() + ">";
                    open.pop_back();
                }
                break;
            case 4:
                text += pick(2) ? "t" + std::to_string(pick(9)) : "  \n ";
                break;
            case 5:
                text += "<![CDATA[c" + std::to_string(pick(9)) + "<]]>";
                break;
            case 6:
                text += "<!--k" + std::to_string(pick(9)) + "-->";
                break;
            case 7:
                text += "<?p" + std::to_string(pick(2)) + " d" + std::to_string(pick(9)) + "?>";
                break;
            case 8:
                // ent is declared only with the internal subset; without it the reference would
                // not be well-formed.
                text += withDtd ? "&ent;" : "&amp;x";
                break;
        }
    }
    // Closes what is still open, innermost first.
    while (!open.empty()) {
        text += "</" + open.back() + ">";
        open.pop_back();
    }
    text += "</r>";
    if (pick(2)) text += "<!--after-->";
    return text;
}

}  // namespace nuvex::orvo::xml::testing
