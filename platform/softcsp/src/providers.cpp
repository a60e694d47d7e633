/*
 * Reads, writes and searches the table of installed providers, a text file in the root folder with
 * a type, a tab and a name on each row. When the file cannot be opened, the built-in table takes
 * its place. selectProvider reads the table anew through installedProviders on each call, so what
 * saveProviderTable wrote counts from the next selection on.
 */
#include "softcsp/providers.h"

#include "failure.h"
#include "files.h"

#include "softcsp/root.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace nuvex::orvo::softcsp {
namespace {

std::filesystem::path tablePath() {
    return rootFolder() / "providers";
}

}  // namespace

bool isSupportedProviderType(unsigned type) {
    return type == kProvTypeDefault || type == kProvTypeGost2001 || type == kProvTypeGost2012_256 ||
           type == kProvTypeGost2012_512;
}

const std::vector<ProviderRow>& defaultProviderTable() {
    static const std::vector<ProviderRow> rows = {
        {kProvTypeDefault, "Tarvik Cryptographic Service Provider"},
        {kProvTypeGost2001, "Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider"},
    };
    return rows;
}

std::vector<ProviderRow> installedProviders() {
    std::ifstream in(tablePath(), std::ios::binary);
    if (!in) return defaultProviderTable();
    std::vector<ProviderRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file on the line, where it would become
        // part of the name. It goes before the test for empty lines, so a blank CRLF line is
        // skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto tab = line.find('\t');
        ProviderRow row;
        // Without a tab the range is empty and no number is read.
        const char* end = line.data() + (tab == std::string::npos ? 0 : tab);
        auto [p, ec] = std::from_chars(line.data(), end, row.type);
        // The number has to fill the whole field: in a row starting with 7x and a tab, from_chars
        // stops at the x, so p differs from end. One malformed row fails the whole read and is not
        // passed over.
        if (tab == std::string::npos || ec != std::errc() || p != end || tab + 1 == line.size())
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadProvType, "malformed provider row: " + line);
        row.name = line.substr(tab + 1);
        rows.push_back(std::move(row));
    }
    return rows;
}

void saveProviderTable(const std::vector<ProviderRow>& rows) {
    std::ostringstream text;
    text << "# type\tname\n";
    for (const auto& row : rows) {
        if (!isSupportedProviderType(row.type))
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadProvType, "provider type " + std::to_string(row.type));
        // A line feed would start a new row, and a carriage return at the end would be cut off
        // when the table is read back.
        if (row.name.empty() || row.name.find_first_of("\t\r\n") != std::string::npos)
            SOFTCSP_FAIL_DETAIL(crypto_codes::kBadData, "provider name: " + row.name);
        text << row.type << '\t' << row.name << '\n';
    }
    // The file is touched only after every row has passed, so a refused row leaves the old table
    // in place.
    std::string bytes = text.str();
    detail::writeFileAtomically(tablePath(), bytes.data(), bytes.size(), 0644);
}

ProviderRow selectProvider(std::string_view name, unsigned type) {
    if (!isSupportedProviderType(type))
        SOFTCSP_FAIL_DETAIL(crypto_codes::kBadProvType, "provider type " + std::to_string(type));
    bool otherType = false;
    for (auto& row : installedProviders()) {
        // An empty name takes the first row of the type, while a given name must match exactly.
        if (name.empty() ? row.type == type : row.name == name) {
            if (row.type == type) return row;
            // The search goes on, since a later row may have the same name with the wanted type;
            // the flag only decides which error is reported.
            otherType = true;
        }
    }
    if (name.empty())
        SOFTCSP_FAIL_DETAIL(crypto_codes::kProvTypeNotDefined, "provider type " + std::to_string(type));
    SOFTCSP_FAIL_DETAIL(otherType ? crypto_codes::kProvTypeNoMatch : crypto_codes::kProviderNotInstalled,
                        std::string(name));
}

}  // namespace nuvex::orvo::softcsp
