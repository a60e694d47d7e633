#include "soap/error.h"

namespace nuvex::orvo::soap {
namespace {

// The texts are the system's own, English as they stand; code 5 ends in a
// real carriage return and line feed.
const ErrorTable kMessages = {
    {1, "content-type is expected"},    {2, "can't find mime boundary"},
    {3, "failed to find content-id"},   {4, "failed to find content-id value"},
    {5, "failed to find \r\n"},         {6, "invalid mtom attachment"},
    {7, "failed to find content-type"}, {8, "invalid soap"},
};

}  // namespace

ORVO_DEFINE_ERROR_CATEGORY(Error, "soap", kMessages)

}  // namespace nuvex::orvo::soap
