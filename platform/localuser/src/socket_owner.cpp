/*
 * Finds the account that owns the other end of a TCP connection on this machine by asking the
 * kernel over a sock_diag netlink socket. tcpEndsOf reads both ends from a connected descriptor;
 * tcpPeerOwner turns them round into the peer's view, sends one request and reads until an answer
 * settles it. An empty result has two meanings, told apart by the error code: clear when there is
 * no owner to name, set when the query itself failed.
 */
#include "localuser/socket_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace nuvex::orvo::platform::localuser {

namespace {

// Reads errno at once, so it has to come before any other system call; the returns below take it
// before the netlink socket's destructor closes the descriptor.
std::error_code lastSystemError() {
    return std::error_code(errno, std::system_category());
}

// Closes the netlink socket however the query ends.
struct NetlinkSocket {
    NetlinkSocket() : fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (fd >= 0) ::close(fd);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd;
};

// A connected socket still owned by a process: not a listener, not a
// TIME_WAIT or SYN_RECV stub (those report no owner, read as uid 0).
bool ownedConnectedState(std::uint8_t state) {
    switch (state) {
        case TCP_ESTABLISHED:
        case TCP_FIN_WAIT1:
        case TCP_FIN_WAIT2:
        case TCP_CLOSE_WAIT:
        case TCP_CLOSING:
        case TCP_LAST_ACK:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Ports are expected in host order and addresses as network-order bytes, the form tcpEndsOf gives.
// A family other than IPv4 or IPv6 is answered with no owner and no error.
std::optional<uid_t> tcpPeerOwner(const TcpEnds& ends, std::error_code& error) noexcept {
    error.clear();
    if (ends.family != AF_INET && ends.family != AF_INET6) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // No NLM_F_DUMP: the kernel looks up the one socket of this exact pair.
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = 1;
    query.request.sdiag_family = static_cast<std::uint8_t>(ends.family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    // The request leaves no state out; the state is judged on the answer, by ownedConnectedState.
    query.request.idiag_states = ~0u;
    // The peer's socket: its source is our remote end, its destination ours.
    query.request.id.idiag_sport = htons(ends.remotePort);
    // With remotePort 50000 and localPort 443 the request names the socket that goes from 50000 to
    // 443, the peer's. Unswapped, it would name our own socket and report our own account.
    query.request.id.idiag_dport = htons(ends.localPort);
    std::memcpy(query.request.id.idiag_src, ends.remoteAddress.data(), ends.remoteAddress.size());
    std::memcpy(query.request.id.idiag_dst, ends.localAddress.data(), ends.localAddress.size());
    // No cookie of the peer's socket is known here, so the addresses and ports alone must identify
    // it.
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    NetlinkSocket netlink;
    if (netlink.fd < 0) {
        error = lastSystemError();
        return std::nullopt;
    }
    // The port id stays zero, which addresses the kernel; its answers are recognised below by the
    // same zero.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(netlink.fd, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = lastSystemError();
        return std::nullopt;
    }

    // The bytes are read in place as nlmsghdr, so the buffer needs that type's alignment.
    alignas(nlmsghdr) char answer[8192];
    // One datagram may hold several messages, or none that fits the request; the loop then goes on
    // to receive the next one.
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got =
            ::recvfrom(netlink.fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = lastSystemError();
            return std::nullopt;
        }
        // Only the kernel's own answers count.
        if (from.nl_pid != 0) continue;
        int left = static_cast<int>(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != query.header.nlmsg_seq) continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                // A truncated error message is reported as malformed before its error field is
                // read.
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                    error = std::make_error_code(std::errc::bad_message);
                    return std::nullopt;
                }
                // ENOENT: no socket of that pair (the peer is gone).
                if (failure->error == -ENOENT || failure->error == 0) return std::nullopt;
                // The kernel sends errno values negated: -13 becomes 13, EACCES.
                error = std::error_code(-failure->error, std::system_category());
                return std::nullopt;
            }
            if (message->nlmsg_type == NLMSG_DONE) return std::nullopt;
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            // The kernel answers the pair it was asked for; check it anyway.
            if (found->id.idiag_sport != query.request.id.idiag_sport ||
                found->id.idiag_dport != query.request.id.idiag_dport ||
                std::memcmp(found->id.idiag_src, query.request.id.idiag_src, sizeof found->id.idiag_src) != 0)
                return std::nullopt;
            // Without this check a socket in TIME_WAIT, which reports uid 0, would be taken for
            // one of root's.
            if (!ownedConnectedState(found->idiag_state)) return std::nullopt;
            return static_cast<uid_t>(found->idiag_uid);
        }
    }
}

// Gives nothing when either end cannot be read, as for a socket that is not connected, or when the
// socket is not IPv4 or IPv6.
std::optional<TcpEnds> tcpEndsOf(int fd) {
    sockaddr_storage local{}, remote{};
    socklen_t localSize = sizeof local, remoteSize = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0)
        return std::nullopt;
    if (local.ss_family != remote.ss_family) return std::nullopt;
    TcpEnds ends;
    ends.family = local.ss_family;
    if (local.ss_family == AF_INET) {
        const auto& l = reinterpret_cast<const sockaddr_in&>(local);
        const auto& r = reinterpret_cast<const sockaddr_in&>(remote);
        // An IPv4 address fills only the first four bytes, the same place the kernel's request
        // keeps it in.
        std::memcpy(ends.localAddress.data(), &l.sin_addr, sizeof l.sin_addr);
        std::memcpy(ends.remoteAddress.data(), &r.sin_addr, sizeof r.sin_addr);
        ends.localPort = ntohs(l.sin_port);
        ends.remotePort = ntohs(r.sin_port);
    } else if (local.ss_family == AF_INET6) {
        const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
        const auto& r = reinterpret_cast<const sockaddr_in6&>(remote);
        std::memcpy(ends.localAddress.data(), &l.sin6_addr, sizeof l.sin6_addr);
        std::memcpy(ends.remoteAddress.data(), &r.sin6_addr, sizeof r.sin6_addr);
        ends.localPort = ntohs(l.sin6_port);
        ends.remotePort = ntohs(r.sin6_port);
    } else {
        return std::nullopt;
    }
    return ends;
}

}  // namespace nuvex::orvo::platform::localuser
