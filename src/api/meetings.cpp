/*
 * Thin calls to the server's meeting endpoints. Each one builds a path, and a query or JSON body,
 * then passes the reply to decoded for the type the caller asked for.
 */
#include "api/meetings.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

Result<MeetingListResponse> ListMeetings(const Client& client, const std::string& meetingType,
                                         const std::string& status) {
  // An empty meetingType or status is passed to given like any other value.
  return decoded<MeetingListResponse>(
      client.get("/edu/api/v1/meetings", given({{"type", meetingType}, {"status", status}})));
}

Result<Meeting> CreateMeeting(const Client& client, const boost::json::value& body) {
  // The screen's body goes out as it is, with no fields added or checked here.
  return decoded<Meeting>(client.doJSON("POST", "/edu/api/v1/meetings", body));
}

Result<Meeting> RecordMeetingMinutes(const Client& client, std::uint64_t id, const std::string& attendees,
                                     const std::string& minutes, const std::string& actionPoints) {
  // The three strings go out under the server's key names, so actionPoints travels as
  // "action_points", matching Meeting's field. An id of 42 posts to
  // /edu/api/v1/meetings/42/minutes.
  return decoded<Meeting>(client.doJSON(
      "POST", fmt::format("/edu/api/v1/meetings/{}/minutes", id),
      boost::json::value{{"attendees", attendees}, {"minutes", minutes}, {"action_points", actionPoints}}));
}

Result<Meeting> UpdateMeetingStatus(const Client& client, std::uint64_t id, const std::string& status) {
  // The status string is not checked here, so whether a value is accepted is up to the server.
  return decoded<Meeting>(
      client.doJSON("POST", fmt::format("/edu/api/v1/meetings/{}/status", id), boost::json::value{{"status", status}}));
}

}  // namespace corvalen::api
