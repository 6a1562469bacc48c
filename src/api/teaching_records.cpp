/*
 * Wraps each teaching-records endpoint in a one-line call. The path is built from one of two base
 * paths, plus an id where one is needed, and sent through the client's get, doJSON or del. Every
 * reply is passed to raw. Each call that carries a body sends the page's JSON text through
 * asString, so the body travels as a JSON string rather than as an object.
 */
#include "api/teaching_records.hpp"

#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {

namespace {
constexpr const char* kTeaching = "/edu/api/v1/teaching";
// The observation paths sit under the teaching base but are spelled out in full, so changing
// kTeaching does not move them.
constexpr const char* kObservation = "/edu/api/v1/teaching/lesson-observation";

// The body as the page gave it, sent as one JSON string.
std::optional<boost::json::value> asString(const std::string& body) {
  // The text is never parsed here. A body of {"week":1} goes out as the JSON string
  // "{\"week\":1}", so malformed text reaches the server as it is. The optional returned is always
  // engaged.
  return boost::json::value(boost::json::string(body));
}
}  // namespace

RawReply ListTeachingOptions(const Client& client) { return raw(client.get(fmt::format("{}/options", kTeaching))); }
RawReply ListSchemes(const Client& client) { return raw(client.get(fmt::format("{}/schemes", kTeaching))); }
RawReply GetScheme(const Client& client, std::uint64_t id) {
  return raw(client.get(fmt::format("{}/schemes/{}", kTeaching, id)));
}
RawReply CreateScheme(const Client& client, const std::string& body) {
  return raw(client.doJSON("POST", fmt::format("{}/schemes", kTeaching), asString(body)));
}
RawReply AddSchemeEntry(const Client& client, std::uint64_t schemeId, const std::string& body) {
  return raw(client.doJSON("POST", fmt::format("{}/schemes/{}/entries", kTeaching, schemeId), asString(body)));
}
RawReply ToggleSchemeEntry(const Client& client, std::uint64_t entryId) {
  // Unlike the other POSTs here, this passes no body argument; the entry id in the path is all the
  // toggle carries.
  return raw(client.doJSON("POST", fmt::format("{}/entries/{}/toggle", kTeaching, entryId)));
}
RawReply ListRecords(const Client& client) { return raw(client.get(fmt::format("{}/records", kTeaching))); }
RawReply CreateRecord(const Client& client, const std::string& body) {
  return raw(client.doJSON("POST", fmt::format("{}/records", kTeaching), asString(body)));
}
RawReply GetLessonPlanOptions(const Client& client) {
  return raw(client.get(fmt::format("{}/lesson-plans/options", kTeaching)));
}
RawReply ListLessonPlans(const Client& client) { return raw(client.get(fmt::format("{}/lesson-plans", kTeaching))); }
RawReply CreateLessonPlan(const Client& client, const std::string& body) {
  return raw(client.doJSON("POST", fmt::format("{}/lesson-plans", kTeaching), asString(body)));
}
RawReply DeleteLessonPlan(const Client& client, std::uint64_t id) {
  return raw(client.del(fmt::format("{}/lesson-plans/{}", kTeaching, id)));
}

RawReply GetLessonObservationOptions(const Client& client) {
  return raw(client.get(fmt::format("{}/options", kObservation)));
}
// The base path itself is the list endpoint, so it is passed as it stands with no formatting.
RawReply ListLessonObservations(const Client& client) { return raw(client.get(kObservation)); }
RawReply GetLessonObservation(const Client& client, std::uint64_t id) {
  return raw(client.get(fmt::format("{}/{}", kObservation, id)));
}
RawReply CreateLessonObservation(const Client& client, const std::string& body) {
  return raw(client.doJSON("POST", kObservation, asString(body)));
}
RawReply SaveObservationRating(const Client& client, std::uint64_t id, const std::string& body) {
  // The rating is saved with PUT, while the status update below uses POST on a sibling path.
  return raw(client.doJSON("PUT", fmt::format("{}/{}/rating", kObservation, id), asString(body)));
}
RawReply UpdateObservationStatus(const Client& client, std::uint64_t id, const std::string& body) {
  return raw(client.doJSON("POST", fmt::format("{}/{}/status", kObservation, id), asString(body)));
}

}  // namespace corvalen::api
