// CBC curriculum set-up and Senior School placement. Every reply is handed to
// the page raw; the screens read them through one reader of their own.
#pragma once

#include <boost/json/value.hpp>
#include <string>

#include "api/client.hpp"

namespace corvalen::api {

Result<boost::json::value> GetCurriculumOverview(const Client& client);
// The body is the screen's choices, sent unchanged.
Result<boost::json::value> ApplyCurriculum(const Client& client, const boost::json::value& body);
// "year" only when not empty.
Result<boost::json::value> GetPlacementOverview(const Client& client, const std::string& year);
// The body is a JSON string holding the import object, sent unchanged.
Result<boost::json::value> ImportPlacementResults(const Client& client, const boost::json::value& body);
Result<boost::json::value> GetPlacementTemplate(const Client& client, const std::string& assessmentType,
                                                const std::string& matchBy);

}  // namespace corvalen::api
