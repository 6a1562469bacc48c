/*
 * Maps the timetable and attendance endpoints onto client calls. Most reads return the server's
 * raw JSON, and every update returns only a Status. Only the config is decoded into
 * TimetableConfig, and it is patched after decoding so that lessons_per_day is not left at 0 when
 * periods_per_day is set. The class and attendance lookups turn what the screens pass, a class
 * name or an "All Streams" choice, into the query values the server receives.
 */
#include "api/timetable.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

// Takes the first run of digits anywhere in the name. "Form 3 East" gives "3" and "12B" gives
// "12". "East" gives "" because find_first_of finds nothing. When the digits run to the end of the
// name, end is npos, and passing npos as the count makes substr take the rest.
std::string classLevelOf(std::string_view className) {
  auto first = className.find_first_of("0123456789");
  if (first == std::string_view::npos) return {};
  auto end = className.find_first_not_of("0123456789", first);
  return std::string(className.substr(first, end == std::string_view::npos ? end : end - first));
}

Result<boost::json::value> GetTimetable(const Client& client) { return raw(client.get("/edu/api/v1/timetable")); }

Result<TimetableConfig> GetTimetableConfig(const Client& client) {
  auto config = decoded<TimetableConfig>(client.get("/edu/api/v1/timetable/config"));
  // A lessons_per_day of 0, the member's default, takes periods_per_day. A reply with
  // periods_per_day 8 and no lessons_per_day yields 8. The step is skipped when decoding failed.
  if (config && config->lessons_per_day == 0) config->lessons_per_day = config->periods_per_day;
  return config;
}
Status UpdateTimetableConfig(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("PUT", "/edu/api/v1/timetable/config", body));
}
// Only a Status comes back; progress is read separately through GetTimetableStatus.
Status GenerateTimetable(const Client& client) { return ignored(client.doJSON("POST", "/edu/api/v1/timetable/generate")); }
Result<boost::json::value> GetTimetableStatus(const Client& client) {
  return raw(client.get("/edu/api/v1/timetable/generate/status"));
}
Status ClearTimetable(const Client& client) { return ignored(client.del("/edu/api/v1/timetable/clear")); }
Result<boost::json::value> GetBlockTimetable(const Client& client) { return raw(client.get("/edu/api/v1/timetable/block")); }
Status UpdateTimetableSlot(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("PUT", "/edu/api/v1/timetable/slot", body));
}
Status UpdateDoubleLessons(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("PUT", "/edu/api/v1/timetable/double-lessons", body));
}
Result<boost::json::value> GetTeacherTimetable(const Client& client, std::uint64_t teacherId) {
  return raw(client.get(fmt::format("/edu/api/v1/timetable/teacher/{}", teacherId)));
}
// The query is built by hand rather than through given. For "Form 2" and stream "North" it is
// form=2&stream=North. For "Staff" with no stream it is a single empty form.
Result<boost::json::value> GetClassTimetable(const Client& client, std::string_view className, std::string_view stream) {
  // "form" goes even when empty; "stream" only when chosen.
  Query query{{"form", classLevelOf(className)}};
  if (!stream.empty()) query.emplace("stream", std::string(stream));
  return raw(client.get("/edu/api/v1/timetable/class", query));
}
Result<boost::json::value> GetSchoolTimetable(const Client& client) { return raw(client.get("/edu/api/v1/timetable/school")); }
Result<boost::json::value> ListCustomTimetables(const Client& client) { return raw(client.get("/edu/api/v1/timetable/custom")); }
Result<boost::json::value> GetCustomTimetable(const Client& client, std::uint64_t id) {
  return raw(client.get(fmt::format("/edu/api/v1/timetable/custom/{}", id)));
}
Result<boost::json::value> ListTeacherAvailability(const Client& client, std::uint64_t teacherId) {
  return raw(client.get("/edu/api/v1/timetable/restrictions/teacher-availability",
                        given({{"teacher_id", nonZero(teacherId)}})));
}
Status SetTeacherAvailability(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/timetable/restrictions/teacher-availability", body));
}

Result<boost::json::value> GetAttendance(const Client& client, std::string_view date, std::string_view form,
                                         std::string_view stream) {
  // Only the exact text "All Streams" becomes an empty stream. Any other spelling, such as "all
  // streams", is sent as it was given.
  return raw(client.get("/edu/api/v1/attendance",
                        given({{"date", std::string(date)},
                               {"form", std::string(form)},
                               {"stream", stream == "All Streams" ? std::string() : std::string(stream)}})));
}
Status SaveAttendance(const Client& client, const boost::json::value& body) {
  return ignored(client.doJSON("POST", "/edu/api/v1/attendance", body));
}

}  // namespace corvalen::api
