// Teachers' professional records: schemes of work with weekly entries,
// records of work, lesson plans, and lesson observation. The server's data is
// handed to the page raw; the screens build each body as an object and pass
// its JSON text, which travels as a JSON string (the server reads either form).
#pragma once

#include <cstdint>
#include <string>

#include "api/client.hpp"

namespace corvalen::api {

using RawReply = Result<boost::json::value>;

RawReply ListTeachingOptions(const Client& client);
RawReply ListSchemes(const Client& client);
RawReply GetScheme(const Client& client, std::uint64_t id);
RawReply CreateScheme(const Client& client, const std::string& body);
RawReply AddSchemeEntry(const Client& client, std::uint64_t schemeId, const std::string& body);
RawReply ToggleSchemeEntry(const Client& client, std::uint64_t entryId);
RawReply ListRecords(const Client& client);
RawReply CreateRecord(const Client& client, const std::string& body);
RawReply GetLessonPlanOptions(const Client& client);
RawReply ListLessonPlans(const Client& client);
RawReply CreateLessonPlan(const Client& client, const std::string& body);
RawReply DeleteLessonPlan(const Client& client, std::uint64_t id);

RawReply GetLessonObservationOptions(const Client& client);
RawReply ListLessonObservations(const Client& client);
RawReply GetLessonObservation(const Client& client, std::uint64_t id);
RawReply CreateLessonObservation(const Client& client, const std::string& body);
RawReply SaveObservationRating(const Client& client, std::uint64_t id, const std::string& body);
RawReply UpdateObservationStatus(const Client& client, std::uint64_t id, const std::string& body);

}  // namespace corvalen::api
