// Marks, performance, report forms and analyses: the bound methods' requests,
// gates and replies.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using MarksCalls = AreaCalls;

// Performance queries list their parameters in alphabetical order; the class, summary, at-risk,
// ranking and matrix calls drop empty text, while numeric ids and terms go out even when zero.
TEST_F(MarksCalls, PerformanceQueries) {
  // One summary row, expected back unchanged.
  const std::string rows = R"([{"class":"Form 2 East","mean_score":61.5}])";
  // Spaces in class and stream go as +, so All Streams is sent literally and not read as no
  // filter. Empty term and exam type drop the summary query entirely. A fractional term fails
  // decoding as argument 3 before any request, and a 400 reply reaches the page as the bracketed
  // code and message.
  const Call calls[] = {
      // An empty stream is left out: exactly four keys.
      {"GetClassPerformance", R"(["Form 2","","7","1","Endterm"])",
       "GET /edu/api/v1/academic/class-performance?class=Form+2&exam_type=Endterm&subject_id=7&term=1", "",
       ok(R"({"students":[],"results":[]})"), R"({"students":[],"results":[]})"},
      {"GetClassPerformance", R"(["Form 2","All Streams","7","1","Endterm"])",
       "GET /edu/api/v1/academic/class-performance?class=Form+2&exam_type=Endterm&stream=All+Streams&subject_id=7&term=1",
       "", ok("{}"), "{}"},
      {"GetClassesPerformanceSummary", R"(["1","Endterm"])",
       "GET /edu/api/v1/academic/performance-summary?exam_type=Endterm&term=1", "", ok(rows), rows},
      {"GetClassesPerformanceSummary", R"(["",""])", "GET /edu/api/v1/academic/performance-summary", "", ok("[]"), "[]"},
      {"GetAtRiskStudents", R"(["2","CAT1"])", "GET /edu/api/v1/academic/at-risk?exam_type=CAT1&term=2", "", ok("[]"),
       "[]"},
      {"GetClassRankings", R"(["Form 2","All Streams","1","Endterm"])",
       "GET /edu/api/v1/academic/rankings?class=Form+2&exam_type=Endterm&stream=All+Streams&term=1", "",
       ok(R"([{"rank":1}])"), R"([{"rank":1}])"},
      // Term 0 is still sent; an empty stream is not.
      {"GetClassMatrix", R"(["Form 2","",0,"Endterm"])",
       "GET /edu/api/v1/academic/matrix?class=Form+2&exam_type=Endterm&term=0", "", ok("null"), "null"},
      {"GetClassMatrix", R"(["Form 2","",1.5,"Endterm"])", "", "", "",
       "error: GetClassMatrix: argument 3: json: cannot decode number 1.5 into integer"},
      {"GetAuthorisedSubjects", R"([4,"teacher",0,0])",
       "GET /edu/api/v1/academic/authorised-subjects?class_id=0&role=teacher&staff_id=4&stream_id=0", "",
       ok(R"({"all":false,"subjects":[]})"), R"({"all":false,"subjects":[]})"},
      // The exam type goes out even when empty.
      {"GetStudentReport", R"([14,1,2026,""])", "GET /edu/api/v1/reports/student/14?exam_type=&term=1&year=2026", "",
       ok(R"({"student_name":"Amani"})"), R"({"student_name":"Amani"})"},
      // A server failure reaches the page as the error.
      {"GetClassesPerformanceSummary", R"(["1","Finals"])",
       "GET /edu/api/v1/academic/performance-summary?exam_type=Finals&term=1", "",
       R"({"success":false,"error":{"code":"invalid_query","message":"Some query values are invalid"}})",
       "error: [invalid_query] Some query values are invalid", 400},
  };
  for (const Call& call : calls) check(call);
}

// The result is true only when allowed is a boolean true; false, a missing or non-boolean value,
// an error reply and a non-JSON body all give false rather than an error.
TEST_F(MarksCalls, MarksPermissionAnswersFalseWhenTheCheckCannotComplete) {
  // Every answering row sends this same query; the empty role still goes out as role=.
  const std::string path =
      "GET /edu/api/v1/academic/marks-permission?class_id=2&role=&staff_id=4&stream_id=0&subject_id=7";
  // A negative subject id is the only row that errors, failing decoding as argument 5 because the
  // field is unsigned, and nothing is sent.
  const Call calls[] = {
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "", ok(R"({"allowed":true})"), "true"},
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "", ok(R"({"allowed":false})"), "false"},
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "", ok("{}"), "false"},
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "", ok(R"({"allowed":"yes"})"), "false"},
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "",
       R"({"success":false,"error":{"code":"forbidden","message":"no"}})", "false", 403},
      {"CheckMarksPermission", R"([4,"",2,0,7])", path, "", "<html>Bad gateway</html>", "false", 502},
      {"CheckMarksPermission", R"([4,"",2,0,-7])", "", "", "",
       "error: CheckMarksPermission: argument 5: json: number -7 does not fit unsigned integer"},
  };
  for (const Call& call : calls) check(call);
}

// SaveMarks posts its list argument unchanged: an empty list goes as [], and null or negative
// marks are not filtered out.
TEST_F(MarksCalls, SavingMarksSendsTheListAsItIs) {
  // Two entries, one with null marks and one with -1; the sent body must match them exactly.
  const std::string entries =
      R"([{"student_id":14,"subject_id":7,"term":1,"year":2026,"exam_type":"Endterm","marks":null},)"
      R"({"student_id":15,"subject_id":7,"term":1,"year":2026,"exam_type":"Endterm","marks":-1}])";
  // The result is null whatever count the reply gives, and a 403 reply becomes the forbidden
  // error.
  const Call calls[] = {
      {"SaveMarks", "[[]]", "POST /edu/api/v1/academic/marks", "[]", ok(R"({"saved":0})"), "null"},
      {"SaveMarks", "[" + entries + "]", "POST /edu/api/v1/academic/marks", entries, ok(R"({"saved":1})"), "null"},
      {"SaveMarks", "[[]]", "POST /edu/api/v1/academic/marks", "[]",
       R"({"success":false,"error":{"code":"forbidden","message":"You are not authorised to enter some of these marks"}})",
       "error: [forbidden] You are not authorised to enter some of these marks", 403},
  };
  for (const Call& call : calls) check(call);
}

// The overview takes one argument read as an object, with null meaning no filters.
TEST_F(MarksCalls, ReportFormsOverviewQuery) {
  const std::string path = "GET /edu/api/v1/reports/forms/overview";
  // Null sends no query at all. A term given as a number, numeric text or a fraction goes out as
  // whole-number text, so 2.9 becomes term=2. An empty stream adds nothing to class, and a list
  // argument fails decoding before sending.
  const Call calls[] = {
      {"GetReportFormsOverview", "[null]", path, "", ok("{}"), "{}"},
      // Class and stream travel as one "class"; the term as text.
      {"GetReportFormsOverview", R"([{"class":"Form 2","stream":"East","term":2,"exam_type":"Endterm"}])",
       path + "?class=Form+2+East&exam_type=Endterm&term=2", "", ok("{}"), "{}"},
      {"GetReportFormsOverview", R"([{"class":"Form 2","stream":"","term":"2","exam_type":"Endterm"}])",
       path + "?class=Form+2&exam_type=Endterm&term=2", "", ok("{}"), "{}"},
      {"GetReportFormsOverview", R"([{"class":"Form 2","term":2.9}])", path + "?class=Form+2&term=2", "", ok("{}"), "{}"},
      // Without a term only "class" (even empty) and the exam type go out;
      // values of the wrong kind count as empty.
      {"GetReportFormsOverview", R"([{"exam_type":"CAT1"}])", path + "?class=&exam_type=CAT1", "", ok("{}"), "{}"},
      {"GetReportFormsOverview", R"([{"class":7,"stream":["East"],"term":true,"exam_type":1}])", path + "?class=", "",
       ok("{}"), "{}"},
      {"GetReportFormsOverview", R"([[1]])", "", "", "",
       "error: GetReportFormsOverview: argument 1: json: cannot decode list into object"},
  };
  for (const Call& call : calls) check(call);
}

// These calls post their argument unchanged as the body and hand the reply's data to the page.
TEST_F(MarksCalls, ReportsAndAnalysesPostTheBodyAsItIs) {
  // Remarks with an empty principal field; the same text is the argument, the body, the reply's
  // data and the expected result.
  const std::string remarks =
      R"({"student_id":14,"term":1,"year":2026,"exam_type":"End Term","class_teacher_remarks":"Good","principal_remarks":""})";
  // The first three rows run as the clerk; the four analysis rows use the owner because they are
  // gated by reports/view.
  const Call calls[] = {
      // No client gate on these three: the clerk's call still goes out.
      {"SaveReportRemarks", "[" + remarks + "]", "POST /edu/api/v1/reports/remarks", remarks, ok(remarks), remarks, 200,
       kClerk},
      {"GenerateReportForms", R"([{"student_id":14}])", "POST /edu/api/v1/reports/forms/generate", R"({"student_id":14})",
       ok(R"({"file_name":"a.pdf"})"), R"({"file_name":"a.pdf"})", 200, kClerk},
      {"GenerateBulkReportForms", R"([{"classes":[""]}])", "POST /edu/api/v1/reports/forms/generate-bulk",
       R"({"classes":[""]})", ok(R"({"students":300})"), R"({"students":300})", 200, kClerk},
      {"GetPerformanceTrends", "[{}]", "POST /edu/api/v1/reports/performance-trends", "{}",
       ok(R"([{"form":1,"grade":"A","count":3}])"), R"([{"form":1,"grade":"A","count":3}])"},
      {"GetFinancialSummary", "[{}]", "POST /edu/api/v1/reports/financial-summary", "{}", ok("[]"), "[]"},
      {"GetStaffActivity", "[{}]", "POST /edu/api/v1/reports/staff-activity", "{}", ok("[]"), "[]"},
      {"GetEnrollment", R"([{"year":2026}])", "POST /edu/api/v1/reports/enrollment", R"({"year":2026})", ok("[]"), "[]"},
  };
  for (const Call& call : calls) check(call);
}

// Performance and mark-permission queries need classes/view, saving marks needs academic/edit, and
// reports and analyses need reports/view.
TEST_F(MarksCalls, Gates) {
  const std::string gates[][3] = {
      {"GetClassPerformance", R"(["","","","",""])", "classes/view"},
      {"GetClassesPerformanceSummary", R"(["",""])", "classes/view"},
      {"GetAtRiskStudents", R"(["",""])", "classes/view"},
      {"GetClassRankings", R"(["","","",""])", "classes/view"},
      {"GetClassMatrix", R"(["","",1,""])", "classes/view"},
      {"CheckMarksPermission", R"([1,"",0,0,1])", "classes/view"},
      {"SaveMarks", "[[]]", "academic/edit"},
      {"GetAuthorisedSubjects", R"([1,"",0,0])", "classes/view"},
      {"GetStudentReport", R"([1,1,2026,""])", "reports/view"},
      {"GetReportFormsOverview", "[null]", "reports/view"},
      {"GetPerformanceTrends", "[{}]", "reports/view"},
      {"GetFinancialSummary", "[{}]", "reports/view"},
      {"GetStaffActivity", "[{}]", "reports/view"},
      {"GetEnrollment", "[{}]", "reports/view"},
  };
  // SaveReportRemarks and the two generate calls are left out because the clerk's calls to them go
  // through.
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
