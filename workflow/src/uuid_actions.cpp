/*
 * Converts UUIDs from and to text and reads the creation time they carry. `timestamp` returns that
 * time after a range check on the raw count, while `expired` compares it with the current UTC time
 * in whole hours.
 */
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/uuid.h"
#include "workflow/utility_actions.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <ctime>
#include <stdexcept>

namespace nuvex::orvo::workflow::uuids {

namespace pt = boost::posix_time;

namespace {

// 100-nanosecond steps from the UUID epoch 1582-10-15 to 1970-01-01.
constexpr std::uint64_t kUnixEpochCount = 122'192'928'000'000'000ull;

// Rebuilds the 60-bit count from big-endian fields: bytes 6 and 7 give the top 12 bits once the
// mask drops the version, bytes 4 and 5 the middle 16, bytes 0 to 3 the low 32.
std::uint64_t timeCount(const boost::uuids::uuid& uuid) {
    auto field = [&uuid](int from, int count) {
        std::uint64_t value = 0;
        for (int i = from; i < from + count; ++i) value = value << 8 | uuid.data[i];
        return value;
    };
    return (field(6, 2) & 0x0FFF) << 48 | field(4, 2) << 32 | field(0, 4);
}

}  // namespace

boost::uuids::uuid fromCanonical(const std::string& text) {
    return boost::lexical_cast<boost::uuids::uuid>(text);
}

std::string toText(const boost::uuids::uuid& uuid) {
    return boost::uuids::to_string(uuid);
}

pt::ptime timestamp(const boost::uuids::uuid& uuid) {
    // Before 1970 the count would wrap round to a moment 58,000 years on,
    // which no later action could write.
    if (timeCount(uuid) < kUnixEpochCount)
        ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue))
                   << SpecificErrorMessage("the UUID's time lies before 1970"));
    return getTimestampFromUuid(uuid);
}

bool expired(const std::string& text, int expiresInHours) {
    const auto uuid = boost::uuids::string_generator()(text);
    const auto made = getTimestampFromUuid(uuid);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (!gmtime_r(&now, &utc)) throw std::runtime_error("could not convert calendar time to UTC time");
    // The divisor is one hour in microsecond ticks and the division drops the rest. With a limit
    // of 24, an age of 24 h 59 min is not expired; 25 h is.
    const auto hours = (pt::ptime_from_tm(utc) - made).ticks() / 3'600'000'000;
    return hours > expiresInHours;
}

}  // namespace nuvex::orvo::workflow::uuids
