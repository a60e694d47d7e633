/*
 * Fills a boost::format pattern from type-erased arguments, unpacking each one to a concrete type
 * before feeding it in.
 */
#include "abstract_workflow/format_action.h"

#include "abstract_workflow/any_conversion.h"
#include "abstract_workflow/error.h"
#include "utils/exception.h"

#include <boost/format.hpp>

#include <cstdint>

namespace nuvex::orvo::abstract_workflow {

std::string formatValues(const std::string& pattern, const std::vector<std::any>& args,
                         const char* actionName) {
    // With Boost's default settings a malformed pattern throws here, a surplus argument throws at
    // the % operator, and a missing one throws at str().
    boost::format format(pattern);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& value = args[i];
        if (const auto* text = std::any_cast<std::string>(&value)) {
            format % *text;
        } else if (auto number = integerFromAny<std::int64_t>(value); number.valid) {
            format % number.value;
        } else if (const auto* single = std::any_cast<float>(&value)) {
            format % *single;
        } else if (const auto* real = std::any_cast<double>(&value)) {
            format % *real;
        } else if (const auto* truth = std::any_cast<bool>(&value)) {
            // Under a plain %1% true prints as 1, unlike anyToString, which gives "true".
            format % *truth;
        } else {
            // The reported index counts from zero: args[ 1 ] is the value that the pattern calls
            // %2%.
            ORVO_THROW(Exception(Error::InvalidArgumentType)
                       << SpecificErrorMessage((boost::format("functor <%3%> args[ %1% ].type = %2%") % i %
                                                typeName(value.type()) % actionName)
                                                   .str()));
        }
    }
    return format.str();
}

}  // namespace nuvex::orvo::abstract_workflow
