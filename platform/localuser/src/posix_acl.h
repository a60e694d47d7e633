// The entries of a POSIX access ACL as the kernel stores it in the extended
// attribute "system.posix_acl_access", read in place from its bytes.
#pragma once

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>

namespace nuvex::orvo::platform::localuser {

struct AclEntries {
    const posix_acl_xattr_entry* entries = nullptr;
    std::size_t count = 0;
    // The group class's mask; 7 (no limit) when the ACL has no mask entry.
    unsigned mask = 7;
};

// Points into `buffer`, which must outlive the answer; none when the `size`
// bytes are no ACL of the version the kernel writes.
inline std::optional<AclEntries> parseAcl(const char* buffer, ssize_t size) {
    const auto* header = reinterpret_cast<const posix_acl_xattr_header*>(buffer);
    if (size < 0 || static_cast<std::size_t>(size) < sizeof *header ||
        header->a_version != POSIX_ACL_XATTR_VERSION ||
        (static_cast<std::size_t>(size) - sizeof *header) % sizeof(posix_acl_xattr_entry) != 0)
        return std::nullopt;
    AclEntries acl;
    acl.entries = reinterpret_cast<const posix_acl_xattr_entry*>(header + 1);
    acl.count = (static_cast<std::size_t>(size) - sizeof *header) / sizeof(posix_acl_xattr_entry);
    for (std::size_t i = 0; i < acl.count; ++i)
        if (acl.entries[i].e_tag == ACL_MASK) acl.mask = acl.entries[i].e_perm;
    return acl;
}

}  // namespace nuvex::orvo::platform::localuser
