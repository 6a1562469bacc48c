// Small pieces several areas share: reading members of a body, the school's
// current term, the grade scale and the message outbox.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database.hpp"
#include "envelope.hpp"

namespace corvalen::server {

// A text member, or "" when absent or not text.
std::string textOf(const boost::json::object& o, std::string_view key);

// A list of ids from the body: absent gives an empty list; anything but an
// array of whole non-negative numbers is a problem recorded under `key`.
std::vector<std::int64_t> idList(const boost::json::object& body, std::string_view key, FieldErrors& errors);

// Whether every id names a record of the table in the school.
bool allOfSchool(db::Connection& conn, std::string_view table, std::int64_t schoolId,
                 const std::vector<std::int64_t>& ids);

struct SchoolTerm {
  int year = 0;
  int term = 1;
};
// The school's current term: its current_term and the first four-digit run
// of its academic year (this calendar year when it has none).
SchoolTerm currentTerm(db::Connection& conn, std::int64_t schoolId);
int calendarYear();

// The grade of a percentage on the national secondary scale (A to E).
std::string gradeOf(double percent);
// Rounded to one decimal, for figures people read.
double oneDecimal(double value);

// Queues a text message or e-mail for the gateway; answers the outbox id.
std::int64_t queueMessage(db::Connection& conn, std::int64_t schoolId, std::string_view channel,
                          std::string_view recipient, std::string_view subject, std::string_view body,
                          std::string_view kind, std::int64_t relatedId, std::int64_t staffId);

}  // namespace corvalen::server
