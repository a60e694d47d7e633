// The journal event catalogue: the Russian names of the journal schema's
// categories, severities and sources, and for each of the nine categories
// (AUTHORIZATION 0, WORKFLOW 1, SYSTEM_EVENTS 2, CRYPTO 3, ADMINISTRATION 4,
// FTP_UPLOAD 5, SIGN_SERVICE 6, ESIA_SERVICE 7, CA_PROXY_SERVICE 8) the names
// of its event codes, all UTF-8.
//
// eventNameTables() is the catalogue itself: the nine event tables, indexed
// by category. eventName() is the look-up through which the journal client
// names an event. The codes are those the journal service knows: never
// renumber them.
//
// The tables are built on first use, are read-only afterwards and live until
// the process ends; every function may be called from any thread. The views
// returned point into static storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace nuvex::orvo::journal {

inline constexpr std::size_t kCategoryCount = 9;

using EventNameTable = std::unordered_map<std::uint32_t, std::string_view>;
using EventNameTables = std::array<EventNameTable, kCategoryCount>;

const EventNameTables& eventNameTables();

// The name of event `code` of `category`. A category outside 0 to 8 gives the
// empty name; a code its category does not list throws std::runtime_error
// "invalid event code " + the code in decimal.
std::string_view eventName(std::int32_t category, std::uint32_t code);

// The name of a category, severity or source value; empty for a value the
// schema does not have.
std::string_view categoryName(std::int32_t value);
std::string_view severityName(std::int32_t value);
std::string_view sourceName(std::int32_t value);

}  // namespace nuvex::orvo::journal
