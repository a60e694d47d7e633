// "get_var": a copy of a variable's value, looked up from the innermost scope
// outwards. The chart parser also makes it for every variable literal.
#pragma once

#include "abstract_workflow/functor.h"

namespace nuvex::orvo::abstract_workflow::action {

template <class Traits>
class GetVar : public Functor<Traits, GetVar<Traits>, boost::fusion::vector<std::string>, std::any> {
public:
    static constexpr const char* kName = "get_var";

    GetVar() : GetVar::Functor({"name"}) {}

    std::any operator()(ExecutionContext<Traits>& context, const std::string& name) const {
        return context.getVar(name);
    }
};

}  // namespace nuvex::orvo::abstract_workflow::action
