/*
 * Helpers for reading a chart document: one words the error for a state whose base is absent from
 * the scheme, the other copies an element's attributes out of the DOM as UTF-8 name and value
 * pairs.
 */
#include "abstract_workflow/parser.h"

namespace nuvex::orvo::abstract_workflow {

std::string baseStateMessage(const std::string& stateId, const std::string& baseId) {
    return "Состояние " + stateId + " помечено, как дочернее (атрибут base) от " + baseId +
           " которое отсутствует в схеме";
}

std::vector<std::pair<std::string, std::string>> elementAttributes(const xml::Element& element) {
    std::vector<std::pair<std::string, std::string>> result;
    const auto* attributes = element.domElement()->getAttributes();
    if (!attributes) return result;
    // A DOM attribute map promises no particular order, so callers can't rely on source order.
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const auto* attribute = attributes->item(i);
        result.emplace_back(xml::toUtf8(attribute->getNodeName()), xml::toUtf8(attribute->getNodeValue()));
    }
    return result;
}

}  // namespace nuvex::orvo::abstract_workflow
