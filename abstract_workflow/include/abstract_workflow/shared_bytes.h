// SharedBytes: a byte buffer that several holders keep at once without a
// copy each, such as a large answer of another system that stays in its
// exchange record and goes into workflow variables as well.
//
// To a definition it is a byte buffer like any other (std::vector<char>):
// it converts, compares, prints and names its type as one (any_conversion.h,
// comparison_actions.h). Its bytes never change once it is made; an action
// argument that needs a buffer of its own gets a copy, or the buffer itself
// when nothing else holds it. The buffer goes with its last holder, and
// whatever was tied to it (the owner's deleter) goes then.
//
// A SharedBytes may be copied and read on several threads at once; take()
// needs the value itself to be held by one thread only.
#pragma once

#include <any>
#include <memory>
#include <utility>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

class SharedBytes {
public:
    SharedBytes() = default;
    // Takes the buffer, with its deleter if it has one; an empty pointer is
    // an empty buffer.
    explicit SharedBytes(std::shared_ptr<std::vector<char>> bytes) : bytes_(std::move(bytes)) {}
    explicit SharedBytes(std::vector<char> bytes)
        : bytes_(std::make_shared<std::vector<char>>(std::move(bytes))) {}

    const std::vector<char>& bytes() const { return bytes_ ? *bytes_ : none(); }
    bool empty() const { return bytes().empty(); }
    std::size_t size() const { return bytes().size(); }
    // How many values hold this buffer (0 for none).
    long holders() const { return bytes_.use_count(); }

    // A buffer of the caller's own: this one, moved out, when no other value
    // holds it, else a copy. Leaves this value empty.
    std::vector<char> take() && {
        auto held = std::exchange(bytes_, nullptr);
        if (!held) return {};
        if (held.use_count() == 1) return std::move(*held);
        return *held;
    }

private:
    static const std::vector<char>& none() {
        static const std::vector<char> nothing;
        return nothing;
    }

    std::shared_ptr<std::vector<char>> bytes_;
};

// The bytes a workflow value holds: a std::vector<char> or a SharedBytes;
// nullptr for any other value.
inline const std::vector<char>* heldBytes(const std::any& value) {
    if (const auto* bytes = std::any_cast<std::vector<char>>(&value)) return bytes;
    if (const auto* shared = std::any_cast<SharedBytes>(&value)) return &shared->bytes();
    return nullptr;
}

}  // namespace nuvex::orvo::abstract_workflow
