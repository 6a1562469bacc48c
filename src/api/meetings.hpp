// The school's meeting register: scheduling, minutes and cancelling.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct Meeting {
  std::uint64_t id = 0;
  std::string title;
  std::string meeting_type;  // staff, board, parent, department
  std::string date;          // YYYY-MM-DD
  std::string start_time;    // HH:MM or empty
  std::string end_time;
  std::string venue;
  std::string chair;
  std::string agenda;
  std::string minutes;
  std::string action_points;
  std::string attendees;  // names separated by commas
  std::string status;     // scheduled, held, cancelled
  std::uint64_t recorded_by = 0;
};
BOOST_DESCRIBE_STRUCT(Meeting, (),
                      (id, title, meeting_type, date, start_time, end_time, venue, chair, agenda, minutes,
                       action_points, attendees, status, recorded_by))

struct MeetingListResponse {
  std::vector<Meeting> meetings;
};
BOOST_DESCRIBE_STRUCT(MeetingListResponse, (), (meetings))

// "type" and "status" each only when given.
Result<MeetingListResponse> ListMeetings(const Client& client, const std::string& meetingType,
                                         const std::string& status);
// The screen's meeting body unchanged.
Result<Meeting> CreateMeeting(const Client& client, const boost::json::value& body);
Result<Meeting> RecordMeetingMinutes(const Client& client, std::uint64_t id, const std::string& attendees,
                                     const std::string& minutes, const std::string& actionPoints);
Result<Meeting> UpdateMeetingStatus(const Client& client, std::uint64_t id, const std::string& status);

}  // namespace corvalen::api
