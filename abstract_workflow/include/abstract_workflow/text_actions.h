// The generic value actions of the workflow language: collections, pairs,
// texts, regular expressions and the format action, registered by name.
#pragma once

#include "abstract_workflow/collection_actions.h"
#include "abstract_workflow/format_action.h"
#include "abstract_workflow/pair_actions.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/pattern_actions.h"
#include "abstract_workflow/string_actions.h"

namespace nuvex::orvo::abstract_workflow::action {

// Called once by the run-time's constructor, before the parser is used.
template <class Traits>
void registerTextActions(Parser<Traits>& parser) {
    // Bound by reference so that the entries land in the parser's own table; a plain auto would
    // fill a local copy that is gone when the function returns. The type of f depends on Traits,
    // so the calls need the template keyword: without it the < after registerClass would be parsed
    // as a comparison.
    auto& f = parser.functors;
    // The string, not the C++ class name, is what the action is registered under. Renaming
    // ToString therefore leaves charts untouched, while changing "to_string" would cut off charts
    // that still use that name.
    f.template registerClass<ToString<Traits>>("to_string");
    f.template registerClass<ToBuffer<Traits>>("to_buffer");
    f.template registerClass<StrLength<Traits>>("str_length");
    f.template registerClass<Substring<Traits>>("substring");
    f.template registerClass<Concat<Traits>>("concat");
    f.template registerClass<GetCapture<Traits>>("get_capture");
    f.template registerClass<RegexMatch<Traits>>("regex_match");
    f.template registerClass<BoostFormat<Traits>>("boost_format");
    f.template registerClass<EndsWith<Traits>>("ends_with");
    f.template registerClass<Contains<Traits>>("contains");
    f.template registerClass<MakePair<Traits>>("make_pair");
    f.template registerClass<FirstPairValue<Traits>>("first_pair_value");
    f.template registerClass<SecondPairValue<Traits>>("second_pair_value");
    f.template registerClass<GetCollectionValue<Traits>>("get_collection_value");
    f.template registerClass<AppendToCollection<Traits>>("append_to_collection");
    f.template registerClass<AppendToUuidCollection<Traits>>("append_to_uuid_collection");
    f.template registerClass<CollectionSize<Traits>>("collection_size");
    f.template registerClass<EnumCollection<Traits>>("enum_collection");
    f.template registerClass<IsString<Traits>>("is_string");
    f.template registerClass<ToLower<Traits>>("to_lower");
    f.template registerClass<SplitString<Traits>>("split_string");
    // The three collection names go into a second table, separate from functors. The actions that
    // work on collections, such as append_to_collection, stay in the first one.
    auto& s = parser.sequences;
    s.template registerClass<SimpleCollection<Traits>>("simple_collection");
    s.template registerClass<StringCollection<Traits>>("string_collection");
    s.template registerClass<UuidCollection<Traits>>("uuid_collection");
}

}  // namespace nuvex::orvo::abstract_workflow::action
