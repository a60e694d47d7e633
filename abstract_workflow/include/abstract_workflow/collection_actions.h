// Collections of the workflow language: the sequences that gather their
// children's results ("simple_collection", "string_collection",
// "uuid_collection") and the functors that count, enumerate, extend and read
// collections.
//
// A collection is a std::vector<std::any> (elements of any type, empty ones
// and nested collections included); a uuid collection is a
// std::vector<boost::uuids::uuid>. Collections are values: every action here
// returns a new one and never changes its argument. The actions keep no state
// of their own and may run on several threads at once; an enumerator is owned
// by whoever holds it and is not for concurrent calls.
#pragma once

#include "abstract_workflow/functor.h"

#include <boost/uuid/uuid.hpp>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace nuvex::orvo::abstract_workflow::action {

using AnyVector = std::vector<std::any>;
using UuidVector = std::vector<boost::uuids::uuid>;
using Enumerator = std::function<std::any()>;

// "simple_collection": every result that holds a value, unchanged, in child
// order; a child's collection stays one element.
template <class Traits>
class SimpleCollection : public ISequenceAction<Traits> {
public:
    std::type_index resultType() const override { return typeid(AnyVector); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        AnyVector result;
        for (const auto& child : this->children) {
            auto value = child->execute(context);
            if (value.has_value()) result.push_back(std::move(value));
        }
        return result;
    }
};

// Gathers the children's results of one element type into a vector of
// Stored: an Element is taken, a collection is walked at every depth, a
// vector of Element is taken whole, everything else is skipped (nothing is
// converted). A failing child ends the action; what was gathered is dropped.
template <class Traits, class Element, class Stored>
class BaseElementCollection : public ISequenceAction<Traits> {
public:
    using Result = std::vector<Stored>;

    std::type_index resultType() const override { return typeid(Result); }
    std::any execute(ExecutionContext<Traits>& context) const override {
        Result result;
        result.reserve(this->children.size());
        for (const auto& child : this->children) {
            auto value = child->execute(context);
            if (value.has_value()) gather(value, result);
        }
        return result;
    }

private:
    static void gather(const std::any& value, Result& result) {
        if (const auto* element = std::any_cast<Element>(&value)) {
            result.push_back(Stored(*element));
        } else if (const auto* collection = std::any_cast<AnyVector>(&value)) {
            for (const auto& item : *collection) gather(item, result);
        } else if (const auto* elements = std::any_cast<std::vector<Element>>(&value)) {
            result.reserve(result.size() + elements->size());
            for (const auto& item : *elements) result.push_back(Stored(item));
        }
    }
};

// "string_collection": the texts among the results, flattened.
template <class Traits>
class StringCollection : public BaseElementCollection<Traits, std::string, std::any> {};

// "uuid_collection": the uuids among the results, flattened; uuid text is
// not a uuid here.
template <class Traits>
class UuidCollection : public BaseElementCollection<Traits, boost::uuids::uuid, boost::uuids::uuid> {};

// "collection_size": the number of elements, nested collections counting one.
template <class Traits>
class CollectionSize
    : public Functor<Traits, CollectionSize<Traits>, boost::fusion::vector<AnyVector>, std::size_t> {
public:
    static constexpr const char* kName = "collection_size";
    CollectionSize() : CollectionSize::Functor({"collection"}) {}
    std::size_t operator()(ExecutionContext<Traits>&, const AnyVector& collection) const {
        return collection.size();
    }
};

// "enum_collection": an enumerator over its own copy of the collection; it
// yields each element in turn and then the empty value on every call. A
// copy of the enumerator goes on from the copied position by itself.
template <class Traits>
class EnumCollection
    : public Functor<Traits, EnumCollection<Traits>, boost::fusion::vector<AnyVector>, Enumerator> {
public:
    static constexpr const char* kName = "enum_collection";
    EnumCollection() : EnumCollection::Functor({"collection"}) {}
    Enumerator operator()(ExecutionContext<Traits>&, AnyVector collection) const {
        return [items = std::move(collection), position = std::size_t{0}]() mutable -> std::any {
            if (position >= items.size()) return {};
            return items[position++];
        };
    }
};

// "append_to_collection": a copy with "element" at the end, also an empty one.
template <class Traits>
class AppendToCollection : public Functor<Traits, AppendToCollection<Traits>,
                                          boost::fusion::vector<AnyVector, std::any>, AnyVector> {
public:
    static constexpr const char* kName = "append_to_collection";
    AppendToCollection() : AppendToCollection::Functor({"collection", "element"}) {}
    AnyVector operator()(ExecutionContext<Traits>&, AnyVector collection, std::any element) const {
        collection.push_back(std::move(element));
        return collection;
    }
};

// "append_to_uuid_collection": the same over uuids; unbound, the nil uuid.
template <class Traits>
class AppendToUuidCollection
    : public Functor<Traits, AppendToUuidCollection<Traits>,
                     boost::fusion::vector<UuidVector, boost::uuids::uuid>, UuidVector> {
public:
    static constexpr const char* kName = "append_to_uuid_collection";
    AppendToUuidCollection() : AppendToUuidCollection::Functor({"collection", "element"}) {}
    UuidVector operator()(ExecutionContext<Traits>&, UuidVector collection,
                          const boost::uuids::uuid& element) const {
        collection.push_back(element);
        return collection;
    }
};

// "get_collection_value": the element at "index"; out of range, "default",
// or std::out_of_range when there is no default.
template <class Traits>
class GetCollectionValue
    : public Functor<Traits, GetCollectionValue<Traits>,
                     boost::fusion::vector<AnyVector, std::int64_t, std::any>, std::any> {
public:
    static constexpr const char* kName = "get_collection_value";
    GetCollectionValue() : GetCollectionValue::Functor({"collection", "index", "default"}) {}
    std::any operator()(ExecutionContext<Traits>&, const AnyVector& collection, std::int64_t index,
                        std::any fallback) const {
        if (index >= 0 && static_cast<std::uint64_t>(index) < collection.size())
            return collection[static_cast<std::size_t>(index)];
        if (fallback.has_value()) return fallback;
        throw std::out_of_range("invalid vector subscript");
    }
};

}  // namespace nuvex::orvo::abstract_workflow::action
