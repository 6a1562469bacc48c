/*
 * Request functions for the academic and report endpoints: each builds a path with a query or JSON
 * body, calls Client, and passes the reply to raw so the caller gets the JSON value unparsed.
 * CheckMarksPermission is the exception that decodes one boolean, and SaveMarks keeps only success
 * or failure. Filter texts go through given, which the header says leaves empty ones out; numbers
 * that must always appear are added by emplace or a plain Query. GetReportFormsOverview is the
 * only call that reshapes its input, joining class and stream and turning a numeric term into
 * text.
 */
#include "api/marks.hpp"

#include <cmath>
#include <fmt/format.h>

#include "api/calls.hpp"

namespace corvalen::api {
using boost::json::value;

namespace {
// Ends in a slash, so callers of academic pass names without one: academic("rankings") gives
// "/edu/api/v1/academic/rankings".
constexpr const char* kAcademic = "/edu/api/v1/academic/";

std::string academic(std::string_view rest) { return kAcademic + std::string(rest); }

// The overview's term: an integer, the whole part of a fraction, or a text.
std::string termText(const value* term) {
  // A missing term yields an empty text, which keeps "term" out of the query.
  if (!term) return {};
  if (term->is_int64()) return std::to_string(term->get_int64());
  if (term->is_uint64()) return std::to_string(term->get_uint64());
  // Non-finite doubles fall through to the empty result; finite ones are cut toward zero and
  // printed with no decimals, e.g. 2.9 becomes "2", with no ".0".
  if (term->is_double() && std::isfinite(term->get_double())) return fmt::format("{:.0f}", std::trunc(term->get_double()));
  if (term->is_string()) return std::string(term->get_string());
  // Booleans, null, arrays and objects also give an empty term.
  return {};
}

// A key that is missing or holds a non-string, say "class": 2, reads as empty, so a numeric class
// value is dropped without an error.
std::string textIn(const std::map<std::string, value>& filters, const std::string& key) {
  auto it = filters.find(key);
  return it != filters.end() && it->second.is_string() ? std::string(it->second.get_string()) : std::string{};
}
}  // namespace

Result<value> GetClassPerformance(const Client& client, const std::string& className, const std::string& stream,
                                  const std::string& subjectId, const std::string& term, const std::string& examType) {
  return raw(client.get(academic("class-performance"), given({{"class", className},
                                                              {"stream", stream},
                                                              {"subject_id", subjectId},
                                                              {"term", term},
                                                              {"exam_type", examType}})));
}

Result<value> GetClassesPerformanceSummary(const Client& client, const std::string& term, const std::string& examType) {
  return raw(client.get(academic("performance-summary"), given({{"term", term}, {"exam_type", examType}})));
}

Result<value> GetAtRiskStudents(const Client& client, const std::string& term, const std::string& examType) {
  return raw(client.get(academic("at-risk"), given({{"term", term}, {"exam_type", examType}})));
}

Result<value> GetClassRankings(const Client& client, const std::string& className, const std::string& stream,
                               const std::string& term, const std::string& examType) {
  return raw(client.get(academic("rankings"),
                        given({{"class", className}, {"stream", stream}, {"term", term}, {"exam_type", examType}})));
}

Result<value> GetClassMatrix(const Client& client, const std::string& className, const std::string& stream, int term,
                             const std::string& examType) {
  // term is kept out of given and added afterwards so that 0 is still sent, as the header
  // promises.
  Query query = given({{"class", className}, {"stream", stream}, {"exam_type", examType}});
  query.emplace("term", std::to_string(term));
  return raw(client.get(academic("matrix"), query));
}

namespace {
// Only "allowed" is described, so it is the one field read from the permission reply.
struct Permission {
  bool allowed = false;
};
BOOST_DESCRIBE_STRUCT(Permission, (), (allowed))
}  // namespace

Result<bool> CheckMarksPermission(const Client& client, std::uint64_t staffId, const std::string& role,
                                  std::uint64_t classId, std::uint64_t streamId, std::uint64_t subjectId) {
  // All five values go in a plain Query, so ids of 0 and an empty role are still sent.
  auto reply = decoded<Permission>(client.get(academic("marks-permission"),
                                              Query{{"staff_id", std::to_string(staffId)},
                                                    {"role", role},
                                                    {"class_id", std::to_string(classId)},
                                                    {"stream_id", std::to_string(streamId)},
                                                    {"subject_id", std::to_string(subjectId)}}));
  // A reply that failed or did not decode converts to false and its error is dropped, so the
  // caller gets a plain false; otherwise the server's allowed flag is returned.
  return reply && reply->allowed;
}

// The entries are forwarded untouched, and of the reply only success or failure is kept.
Status SaveMarks(const Client& client, const value& entries) {
  return ignored(client.doJSON("POST", academic("marks"), entries));
}

Result<value> GetAuthorisedSubjects(const Client& client, std::uint64_t staffId, const std::string& role,
                                    std::uint64_t classId, std::uint64_t streamId) {
  // A plain Query, as in CheckMarksPermission, so every value is sent, 0 included.
  return raw(client.get(academic("authorised-subjects"), Query{{"staff_id", std::to_string(staffId)},
                                                               {"role", role},
                                                               {"class_id", std::to_string(classId)},
                                                               {"stream_id", std::to_string(streamId)}}));
}

Result<value> GetStudentReport(const Client& client, std::uint64_t studentId, int term, int year,
                               const std::string& examType) {
  // studentId goes in the path; term, year and exam_type always go in the query, even when 0 or
  // empty.
  return raw(client.get(fmt::format("/edu/api/v1/reports/student/{}", studentId),
                        Query{{"term", std::to_string(term)}, {"year", std::to_string(year)}, {"exam_type", examType}}));
}

Result<value> GetReportFormsOverview(const Client& client, const OverviewFilters& filters) {
  constexpr const char* kPath = "/edu/api/v1/reports/forms/overview";
  // With no filters at all, the request carries no query.
  if (!filters) return raw(client.get(kPath));
  std::string className = textIn(*filters, "class");
  const std::string stream = textIn(*filters, "stream");
  // Class "Form 2" with stream "East" gives "Form 2 East"; an empty stream leaves "Form 2"
  // unchanged.
  if (!stream.empty()) className += " " + stream;
  auto term = filters->find("term");
  // A term key absent from the map becomes a null pointer for termText, which returns empty and so
  // keeps term out.
  Query query = given({{"term", termText(term == filters->end() ? nullptr : &term->second)},
                       {"exam_type", textIn(*filters, "exam_type")}});
  // class is added by emplace, outside given, so it is in the query even when both class and
  // stream are empty.
  query.emplace("class", className);
  return raw(client.get(kPath, query));
}

// The body goes as it is, and the server's reply comes back unparsed.
Result<value> SaveReportRemarks(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/remarks", body));
}
Result<value> GenerateReportForms(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/forms/generate", body));
}
Result<value> GenerateBulkReportForms(const Client& client, const value& body) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/forms/generate-bulk", body));
}

// The four analyses POST their filters as the JSON body, not as a query, and return the server's
// value as it is.
Result<value> GetPerformanceTrends(const Client& client, const value& filters) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/performance-trends", filters));
}
Result<value> GetFinancialSummary(const Client& client, const value& filters) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/financial-summary", filters));
}
Result<value> GetStaffActivity(const Client& client, const value& filters) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/staff-activity", filters));
}
Result<value> GetEnrollment(const Client& client, const value& filters) {
  return raw(client.doJSON("POST", "/edu/api/v1/reports/enrollment", filters));
}

}  // namespace corvalen::api
