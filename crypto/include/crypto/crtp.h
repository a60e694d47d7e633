// The pattern every type of the crypto library follows: a front
// `BaseX<Impl>` without virtual functions that forwards to its implementation
// class (static polymorphism), owned through shared or unique pointers whose
// deleter, crtp::DefaultDeleter, destroys the implementation object.
#pragma once

#include <memory>
#include <utility>

namespace nuvex::orvo::crypto::crtp {

template <class Impl>
class Base {
public:
    using Implementation = Impl;

    Impl& impl() { return static_cast<Impl&>(*this); }
    const Impl& impl() const { return static_cast<const Impl&>(*this); }

protected:
    Base() = default;
    // Not virtual: objects are destroyed as their implementation type.
    ~Base() = default;
};

template <class Front>
struct DefaultDeleter {
    void operator()(Front* front) const noexcept {
        delete static_cast<typename Front::Implementation*>(front);
    }
};

template <class Front>
using UniquePtr = std::unique_ptr<Front, DefaultDeleter<Front>>;

template <class Front, class... Args>
std::shared_ptr<Front> makeShared(Args&&... args) {
    using Impl = typename Front::Implementation;
    return std::shared_ptr<Front>(new Impl(std::forward<Args>(args)...), DefaultDeleter<Front>());
}

template <class Front, class... Args>
UniquePtr<Front> makeUnique(Args&&... args) {
    using Impl = typename Front::Implementation;
    return UniquePtr<Front>(new Impl(std::forward<Args>(args)...));
}

}  // namespace nuvex::orvo::crypto::crtp
