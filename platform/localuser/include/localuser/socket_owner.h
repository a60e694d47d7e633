// The machine user behind a local TCP connection, as the kernel's socket
// table records it (sock_diag over NETLINK_SOCK_DIAG, what `ss -e` shows as
// "uid:"): the owner of the peer's own socket, the one whose local end is
// this connection's remote end. Nothing a client sends can change it.
//
//   TcpEnds ends{...};                  // from getsockname/getpeername
//   std::error_code error;
//   if (auto uid = tcpPeerOwner(ends, error)) ...   // none: not known, refuse
//
// Only a connected socket answers (established or closing, still owned):
// a socket in TIME_WAIT or a listener on the same port carries no owner
// and gives none. Any thread; each call opens a netlink socket of its own.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <system_error>

namespace nuvex::orvo::platform::localuser {

// One TCP connection as this process's socket names it.
struct TcpEnds {
    // AF_INET or AF_INET6.
    int family = 0;
    // In network byte order; IPv4 uses the first four bytes.
    std::array<std::uint8_t, 16> localAddress{};
    std::array<std::uint8_t, 16> remoteAddress{};
    // In host byte order.
    std::uint16_t localPort = 0;
    std::uint16_t remotePort = 0;
};

// The owner of the peer's socket of `ends`, or none when the kernel knows no
// such connected socket (`error` clear) or the socket table cannot be asked
// (`error` says why: EMFILE when the process has no descriptor left for
// the query, a malformed answer). Throws nothing, so that a caller can
// handle a process out of descriptors without making an exception.
std::optional<uid_t> tcpPeerOwner(const TcpEnds& ends, std::error_code& error) noexcept;

// The ends of the connected socket `fd`; none when it is not a TCP socket
// over IPv4 or IPv6 or not connected.
std::optional<TcpEnds> tcpEndsOf(int fd);

}  // namespace nuvex::orvo::platform::localuser
