// Machine users for the tests of who may do what: accounts made for one
// test (when it runs as root; else it is skipped) and removed after it,
// and requests sent to the local API by a process of such a user (curl
// under setpriv), so that the kernel, not the test, says who calls.
#pragma once

#include "testing/loopback_http.h"
#include "testing/peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nuvex::orvo::client::core::testing {

class MachineAccounts {
public:
    // Accounts named for `roles` (and this process, so that test programs
    // that run at once never share one), each with a group of its own;
    // those in `adminRoles` are members of the group `adminGroup` as well.
    MachineAccounts(const std::vector<std::string>& roles, const std::string& adminGroup = {},
                    const std::vector<std::string>& adminRoles = {}) {
        const std::string suffix = std::to_string(::getpid());
        if (!adminGroup.empty()) {
            group_ = adminGroup + suffix;
            run({"groupadd", group_});
        }
        for (const auto& role : roles) {
            const std::string name = "ot" + role + suffix;
            std::vector<std::string> argv{"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                          "--user-group"};
            for (const auto& admin : adminRoles)
                if (admin == role) argv.insert(argv.end(), {"--groups", group_});
            argv.push_back(name);
            run(argv);
            names_.push_back(name);
        }
    }
    ~MachineAccounts() {
        for (const auto& name : names_) run({"userdel", name});
        if (!group_.empty()) run({"groupdel", group_});
    }
    MachineAccounts(const MachineAccounts&) = delete;
    MachineAccounts& operator=(const MachineAccounts&) = delete;

    const std::string& name(std::size_t i) const { return names_.at(i); }
    uid_t uid(std::size_t i) const {
        const passwd* entry = ::getpwnam(names_.at(i).c_str());
        return entry ? entry->pw_uid : static_cast<uid_t>(-1);
    }
    gid_t gid(std::size_t i) const {
        const passwd* entry = ::getpwnam(names_.at(i).c_str());
        return entry ? entry->pw_gid : static_cast<gid_t>(-1);
    }
    // The administrators' group, with this process's suffix.
    const std::string& adminGroup() const { return group_; }

private:
    // The account files are locked while another program changes them:
    // tried again for a while.
    static void run(const std::vector<std::string>& argv) {
        nuvex::orvo::testing::PeerResult result;
        for (int attempt = 0; attempt < 50; ++attempt) {
            nuvex::orvo::testing::PeerOptions options;
            options.mergeStderr = true;
            result = nuvex::orvo::testing::runPeer(argv, options);
            if (result.exitCode == 0 || result.out.find("lock") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.out;
    }

    std::vector<std::string> names_;
    std::string group_;
};

// One POST to 127.0.0.1:`port` by a process of machine user `user`.
inline nuvex::orvo::testing::HttpReply httpRequestAs(const std::string& user, std::uint16_t port,
                                                     const std::string& target, const std::string& body,
                                                     const nuvex::orvo::testing::HttpHeaders& headers = {}) {
    std::vector<std::string> argv{"setpriv",
                                  "--reuid=" + user,
                                  "--regid=" + user,
                                  "--init-groups",
                                  "--",
                                  "curl",
                                  "-sS",
                                  "-i",
                                  "--noproxy",
                                  "*",
                                  "-X",
                                  "POST",
                                  "--data-binary",
                                  "@-",
                                  "-H",
                                  "Content-Type: application/json"};
    for (const auto& [name, value] : headers) argv.insert(argv.end(), {"-H", name + ": " + value});
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + target);
    nuvex::orvo::testing::PeerOptions options;
    options.input = body;
    const auto result = nuvex::orvo::testing::runPeer(argv, options);
    nuvex::orvo::testing::HttpReply reply;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto headEnd = result.out.find("\r\n\r\n");
    if (headEnd == std::string::npos) return reply;
    reply.body = result.out.substr(headEnd + 4);
    std::string_view head(result.out.data(), headEnd);
    auto line = head.substr(0, head.find("\r\n"));
    const auto space = line.find(' ');
    if (space != std::string_view::npos)
        reply.status = static_cast<unsigned>(std::stoul(std::string(line.substr(space + 1, 3))));
    while (head.find("\r\n") != std::string_view::npos) {
        head.remove_prefix(head.find("\r\n") + 2);
        line = head.substr(0, head.find("\r\n"));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return reply;
}

}  // namespace nuvex::orvo::client::core::testing
