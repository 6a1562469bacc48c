// Examination marks and the performance views, report forms, and the
// school's analyses. The server computes every figure; replies go to the
// page unparsed.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "api/client.hpp"

namespace corvalen::api {

// Texts are sent only when not empty, as the screens give them.
Result<boost::json::value> GetClassPerformance(const Client& client, const std::string& className,
                                               const std::string& stream, const std::string& subjectId,
                                               const std::string& term, const std::string& examType);
Result<boost::json::value> GetClassesPerformanceSummary(const Client& client, const std::string& term,
                                                        const std::string& examType);
Result<boost::json::value> GetAtRiskStudents(const Client& client, const std::string& term,
                                             const std::string& examType);
Result<boost::json::value> GetClassRankings(const Client& client, const std::string& className,
                                            const std::string& stream, const std::string& term,
                                            const std::string& examType);
// "term" is always sent, 0 included.
Result<boost::json::value> GetClassMatrix(const Client& client, const std::string& className,
                                          const std::string& stream, int term, const std::string& examType);
// False, with no error, when the check cannot be completed.
Result<bool> CheckMarksPermission(const Client& client, std::uint64_t staffId, const std::string& role,
                                  std::uint64_t classId, std::uint64_t streamId, std::uint64_t subjectId);
// A list of mark entries, sent as it is.
Status SaveMarks(const Client& client, const boost::json::value& entries);
Result<boost::json::value> GetAuthorisedSubjects(const Client& client, std::uint64_t staffId,
                                                 const std::string& role, std::uint64_t classId,
                                                 std::uint64_t streamId);
// "term", "year" and "exam_type" are always sent.
Result<boost::json::value> GetStudentReport(const Client& client, std::uint64_t studentId, int term, int year,
                                            const std::string& examType);

// Report forms. The filters' `class` and `stream` go out as one "class"
// ("Form 2 East"); `term` may be a number (its whole part) or a text.
using OverviewFilters = std::optional<std::map<std::string, boost::json::value>>;
Result<boost::json::value> GetReportFormsOverview(const Client& client, const OverviewFilters& filters);
Result<boost::json::value> SaveReportRemarks(const Client& client, const boost::json::value& body);
// Asked for JSON, the server describes the document instead of sending it.
Result<boost::json::value> GenerateReportForms(const Client& client, const boost::json::value& body);
Result<boost::json::value> GenerateBulkReportForms(const Client& client, const boost::json::value& body);

// The four analyses of the reports screen; the filters are sent as they are.
Result<boost::json::value> GetPerformanceTrends(const Client& client, const boost::json::value& filters);
Result<boost::json::value> GetFinancialSummary(const Client& client, const boost::json::value& filters);
Result<boost::json::value> GetStaffActivity(const Client& client, const boost::json::value& filters);
Result<boost::json::value> GetEnrollment(const Client& client, const boost::json::value& filters);

}  // namespace corvalen::api
