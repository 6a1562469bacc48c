// The state of one return to a national body (KNEC CBA, TPAD, KEMIS), as the
// server computes it from stored data: shared by the returns and appraisal areas.
#pragma once

#include <cstdint>
#include <string>

#include <boost/describe.hpp>

namespace corvalen::api {

struct RegulatorySummary {
  std::string module;
  std::string status;
  std::string message;
  std::string last_synced;
  std::int64_t record_count = 0;
};
BOOST_DESCRIBE_STRUCT(RegulatorySummary, (), (module, status, message, last_synced, record_count))

}  // namespace corvalen::api
