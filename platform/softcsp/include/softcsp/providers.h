// The installed providers: rows of (type, name) in the file "providers" of
// the root folder, one row a line as "<type><TAB><name>"; lines starting with
// "#" are comments. Without the file the default table holds the two rows
// the crypto library tries in order. Every supported type (2, and the GOST
// types 75, 80 and 81 that key containers and user settings name) reaches
// the one implementation of this layer.
//
// Reading and writing the table are not synchronised with each other; the
// administration tool and test set-up are the only writers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nuvex::orvo::softcsp {

struct ProviderRow {
    unsigned type = 0;
    std::string name;
    bool operator==(const ProviderRow&) const = default;
};

inline constexpr unsigned kProvTypeDefault = 2;
inline constexpr unsigned kProvTypeGost2001 = 75;
inline constexpr unsigned kProvTypeGost2012_256 = 80;
inline constexpr unsigned kProvTypeGost2012_512 = 81;

bool isSupportedProviderType(unsigned type);

const std::vector<ProviderRow>& defaultProviderTable();

// The table in force: the file's rows, or the default table when there is no
// file. A malformed row throws NTE_BAD_PROV_TYPE with the line in the detail
// text.
std::vector<ProviderRow> installedProviders();

// Writes the table (an empty table means no provider is installed). Rows
// with an unsupported type or a name holding a tab or line break are
// refused with NTE_BAD_PROV_TYPE / NTE_BAD_DATA before anything is written.
void saveProviderTable(const std::vector<ProviderRow>& rows);

// The installed row a CryptAcquireContext-style call selects: by name and
// type, or the first row of the type when the name is empty. Failures:
// NTE_BAD_PROV_TYPE (type not supported), NTE_PROV_TYPE_NOT_DEF (no row of
// that type), NTE_KEYSET_NOT_DEF (no row of that name), NTE_PROV_TYPE_NO_MATCH
// (the name is installed with another type).
ProviderRow selectProvider(std::string_view name, unsigned type);

}  // namespace nuvex::orvo::softcsp
