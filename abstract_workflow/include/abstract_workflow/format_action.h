// "boost_format": a text from a Boost.Format pattern ("%1%", "%05d", ...) and
// a collection of arguments: texts, integers (fed as 64-bit), float, double
// and bool ("1" or "0"). Any other element is abstract_workflow error 1
// naming its index and type; the format library's own errors (bad pattern,
// too many or too few arguments) pass unchanged. Bytes of texts pass through
// unchanged. Stateless.
#pragma once

#include "abstract_workflow/functor.h"

#include <any>
#include <string>
#include <vector>

namespace nuvex::orvo::abstract_workflow {

std::string formatValues(const std::string& pattern, const std::vector<std::any>& args,
                         const char* actionName);

namespace action {

template <class Traits>
class BoostFormat : public Functor<Traits, BoostFormat<Traits>,
                                   boost::fusion::vector<std::string, std::vector<std::any>>, std::string> {
public:
    static constexpr const char* kName = "boost_format";
    static const char* name() { return kName; }
    BoostFormat() : BoostFormat::Functor({"pattern", "args"}) {}
    std::string operator()(ExecutionContext<Traits>&, const std::string& pattern,
                           const std::vector<std::any>& args) const {
        return formatValues(pattern, args, name());
    }
};

}  // namespace action
}  // namespace nuvex::orvo::abstract_workflow
