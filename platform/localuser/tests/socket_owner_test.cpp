#include "localuser/socket_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <grp.h>
#include <thread>
#include <unistd.h>

namespace nuvex::orvo::platform::localuser {
namespace socket_owner_test {

// An account-less id: the kernel records it as the socket's owner all the same.
constexpr uid_t kOther = 61003;

struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    int accept() const { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }

    int fd;
    std::uint16_t port;
};

// The owner, checking that the socket table answered.
std::optional<uid_t> ownerOf(const TcpEnds& ends) {
    std::error_code error;
    const auto owner = tcpPeerOwner(ends, error);
    EXPECT_FALSE(error) << error.message();
    return owner;
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SocketOwnerTest, ThePeersOwnerIsThisProcesssUser) {
    Listener listener;
    const int client = connectTo(listener.port);
    ASSERT_GE(client, 0);
    const int served = listener.accept();
    ASSERT_GE(served, 0);
    const auto ends = tcpEndsOf(served);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->family, AF_INET);
    EXPECT_EQ(ends->localPort, listener.port);
    EXPECT_EQ(ownerOf(*ends), ::geteuid());

    // A "peer" on the listening port: the kernel finds the listener, which
    // is no connected peer; and ends that name nothing at all.
    auto listening = *ends;
    listening.remotePort = listener.port;
    listening.localPort = 1;
    EXPECT_EQ(ownerOf(listening), std::nullopt);
    auto nobody = *ends;
    nobody.remotePort = 1;
    EXPECT_EQ(ownerOf(nobody), std::nullopt);
    EXPECT_EQ(tcpEndsOf(listener.fd), std::nullopt);

    // With no descriptor left for its query the lookup says so, and throws
    // nothing: a server that asks has no descriptor to spare either. The
    // lowest free descriptor becomes the limit, so none can be opened.
    const int lowestFree = ::dup(served);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    std::error_code error;
    const auto owner = tcpPeerOwner(*ends, error);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(owner, std::nullopt);
    EXPECT_EQ(error, std::errc::too_many_files_open);
    EXPECT_EQ(ownerOf(*ends), ::geteuid());
    ::close(client);
    ::close(served);
}

// The peer is a process of another user, which connects and then closes
// first: its socket then lingers in TIME_WAIT, which records no owner and
// must not read as root.
TEST(SocketOwnerTest, AnotherUsersPeerAndItsClosedSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Listener listener;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
            ::setresuid(kOther, kOther, kOther) != 0)
            ::_exit(2);
        const int fd = connectTo(listener.port);
        if (fd < 0) ::_exit(3);
        char go;
        // Waits until the parent has looked, then closes first.
        if (::read(ready[0], &go, 1) != 1) ::_exit(4);
        ::close(fd);
        ::_exit(0);
    }
    ::close(ready[0]);
    const int served = listener.accept();
    ASSERT_GE(served, 0);
    const auto ends = tcpEndsOf(served);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ownerOf(*ends), kOther);

    ASSERT_EQ(::write(ready[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(served);
    // The peer's socket passes FIN_WAIT2 into TIME_WAIT: an owner while it
    // is still a full socket, none after.
    std::optional<uid_t> owner = kOther;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (owner == kOther && std::chrono::steady_clock::now() < deadline) {
        owner = ownerOf(*ends);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(owner, std::nullopt);
    ::close(ready[1]);
}

}  // namespace socket_owner_test
}  // namespace nuvex::orvo::platform::localuser
