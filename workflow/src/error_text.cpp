/*
 * Builds error text from exceptions and workflow identity, cutting user names and passwords out of
 * the URLs it contains.
 */
#include "workflow/error_text.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cctype>

namespace nuvex::orvo::workflow {

std::string withoutUrlCredentials(std::string text) {
    std::string clean;
    std::size_t copied = 0;
    for (std::size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at)) {
        // Only after a scheme: a letter, then letters, digits, "+", "-" or ".".
        std::size_t scheme = at;
        while (scheme > copied &&
               (std::isalnum(static_cast<unsigned char>(text[scheme - 1])) || text[scheme - 1] == '+' ||
                text[scheme - 1] == '-' || text[scheme - 1] == '.'))
            --scheme;
        const std::size_t authority = at + 3;
        at = authority;
        if (scheme == authority - 3 || !std::isalpha(static_cast<unsigned char>(text[scheme]))) continue;
        const std::size_t end = std::min(text.find_first_of("/?#\\ \t\r\n\"'<>", authority), text.size());
        const std::size_t userinfo = text.find_last_of('@', end - 1);
        if (userinfo == std::string::npos || userinfo < authority) continue;
        clean.append(text, copied, authority - copied);
        copied = userinfo + 1;
        at = copied;
    }
    // Each cut moves copied past an "@", so zero means that nothing was removed.
    if (copied == 0) return text;
    clean.append(text, copied, std::string::npos);
    return clean;
}

std::string diagnosticText(const std::exception& error) {
    // Cleaning runs on the finished text, so URLs in attached error details are covered too.
    return withoutUrlCredentials(boost::diagnostic_information(error, true));
}

std::string workflowSuffix(const boost::uuids::uuid& id, const std::string& type,
                           const std::string& stateId) {
    return (boost::format("(workflow_id: %1%, type: %2%, stateId: %3%)") % boost::uuids::to_string(id) %
            type % stateId)
        .str();
}

}  // namespace nuvex::orvo::workflow
