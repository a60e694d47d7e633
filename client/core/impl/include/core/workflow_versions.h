// WorkflowVersions: the snapshot of the version in force of each workflow
// type, taken from the platform's monitoring service when a person's
// workflow run-time starts, and answered to the interface from then on
// without asking the platform again. It is not refreshed while the session
// lives; a call that failed at the start leaves it empty.
//
// Any thread: readers copy under a shared lock, replace takes it exclusively.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>

namespace nuvex::orvo::client::core {

class WorkflowVersions {
public:
    // Workflow type to version text.
    using Map = std::map<std::string, std::string>;

    Map snapshot() const {
        std::shared_lock lock(mutex_);
        return versions_;
    }
    // The empty text for a type that is not in the snapshot.
    std::string version(const std::string& workflowType) const {
        std::shared_lock lock(mutex_);
        auto it = versions_.find(workflowType);
        return it == versions_.end() ? std::string() : it->second;
    }
    void replace(Map versions) {
        std::unique_lock lock(mutex_);
        versions_.swap(versions);
    }

private:
    mutable std::shared_mutex mutex_;
    Map versions_;
};

}  // namespace nuvex::orvo::client::core
