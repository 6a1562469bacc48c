// The school's own settings: the school record and the organisation
// configuration, both read and written at one path.
#pragma once

#include <boost/json/value.hpp>

#include "api/client.hpp"

namespace corvalen::api {

// Both parts are handed on as the server wrote them, so keys the screens do
// not know go back unchanged.
struct Settings {
  json::Raw school;
  json::Raw org_config;

  static constexpr std::array omit_empty{"school", "org_config"};
};
BOOST_DESCRIBE_STRUCT(Settings, (), (school, org_config))

Result<Settings> GetSettings(const Client& client);
// One part of the settings; null when the server sent none.
Result<boost::json::value> GetSchool(const Client& client);
Result<boost::json::value> GetSchoolConfig(const Client& client);

// The screen's object, sent unwrapped; the server tells the school record and
// the configuration apart by their keys.
Status UpdateSettings(const Client& client, const boost::json::value& body);

}  // namespace corvalen::api
