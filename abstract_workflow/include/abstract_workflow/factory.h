// Factory: a registry of classes by key, each with a stateless creator.
//
// The run-time keeps two (functors and sequences by action name). Registering
// a key again replaces and destroys the earlier creator: the last
// registration wins. Registration happens while the owner is constructed;
// afterwards lookups and creation may run from any thread without a lock.
#pragma once

#include <map>
#include <memory>

namespace nuvex::orvo {

template <class Interface, class Key>
class Factory {
public:
    template <class... Args>
    class BaseCreator {
    public:
        virtual ~BaseCreator() = default;
        // A new object; the caller owns it.
        virtual Interface* create(Args... args) const = 0;
        // A new object, made in one allocation with its reference count.
        virtual std::shared_ptr<Interface> createShared(Args... args) const = 0;
    };

    template <class T>
    class Creator final : public BaseCreator<> {
    public:
        Interface* create() const override { return new T(); }
        std::shared_ptr<Interface> createShared() const override { return std::make_shared<T>(); }
    };

    template <class T>
    void registerClass(const Key& key) {
        std::unique_ptr<BaseCreator<>> creator = std::make_unique<Creator<T>>();
        auto& slot = creators[key];
        slot.swap(creator);  // the replaced creator goes with `creator`
    }

    // The creator of `key`, or null.
    const BaseCreator<>* find(const Key& key) const {
        auto it = creators.find(key);
        return it == creators.end() ? nullptr : it->second.get();
    }

    bool contains(const Key& key) const { return creators.count(key) != 0; }

    std::map<Key, std::unique_ptr<BaseCreator<>>> creators;
};

}  // namespace nuvex::orvo
