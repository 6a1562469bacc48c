// The student register's bound methods.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using StudentCalls = AreaCalls;

// A full student record. CreateStudent and UpdateStudent must send it byte for byte as the request
// body.
const std::string kStudent = R"({"admission_number":"2025/014","name":"Amani Wafula","form":2,"stream":"North",
  "gender":"F","dob":"2011-02-14","date_enrolled":"2025-01-06","expected_graduation_year":2028,
  "guardian_name":"Ruth Wafula","guardian_phone":"0712345678","guardian_email":"","photo_url":"",
  "assessment_number":""})";

TEST_F(StudentCalls, Register) {
  // ListStudents reshapes the paged envelope: data becomes students, guardian_name is dropped, and
  // meta's page, total and total_pages move to the top level. With page 0 and empty filters no
  // query is sent. Page 3 with search "a b" gives page=3&search=a+b, the space form-encoded. A
  // bare [] with no meta reports zeros. A page of 1.5 fails while decoding into an integer, before
  // any request. GetStudent passes unknown keys such as house straight through. A 502 is reported
  // from its status, whereas HTML sent with a 200 fails as a JSON syntax error.
  const Call calls[] = {
      // Listing carries no gate: a user without students rights picks students too.
      {"ListStudents", R"([0,"","",""])", "GET /edu/api/v1/students", "",
       R"({"success":true,"data":[{"id":14,"admission_number":"2025/014","name":"Amani Wafula","form":2,
           "stream":"North","is_active":true,"guardian_name":""}],
           "meta":{"page":1,"per_page":50,"total":1,"total_pages":1}})",
       R"({"students":[{"id":14,"admission_number":"2025/014","name":"Amani Wafula","form":2,"stream":"North",
           "is_active":true}],"total_pages":1,"total":1,"page":1})",
       200, kClerk},
      {"ListStudents", R"([3,"a b","",""])", "GET /edu/api/v1/students?page=3&search=a+b", "", ok("[]"),
       R"({"students":[],"total_pages":0,"total":0,"page":0})"},
      {"ListStudents", R"([1.5,"","",""])", "", "", "",
       "error: ListStudents: argument 1: json: cannot decode number 1.5 into integer"},
      {"GetStudent", "[14]", "GET /edu/api/v1/students/14", "",
       ok(R"({"id":14,"name":"Amani Wafula","house":"Simba"})"), R"({"id":14,"name":"Amani Wafula","house":"Simba"})"},
      {"CreateStudent", "[" + kStudent + "]", "POST /edu/api/v1/students", kStudent, ok(R"({"id":15})"),
       R"({"id":15})"},
      {"UpdateStudent", "[14," + kStudent + "]", "PUT /edu/api/v1/students/14", kStudent, ok(R"({"id":14})"), "null"},
      {"DeleteStudent", "[14]", "DELETE /edu/api/v1/students/14", "", "", "null", 204},
      // A bad body from the server: handed on as an error, never as a crash.
      {"GetStudent", "[14]", "GET /edu/api/v1/students/14", "", "<html>Bad gateway</html>",
       "error: server returned status 502", 502},
      {"GetStudent", "[14]", "GET /edu/api/v1/students/14", "", "<html>Welcome</html>",
       "error: unmarshaling data: json: syntax error", 200},
      {"DeleteStudent", "[14]", "DELETE /edu/api/v1/students/14", "", "<html>Bad gateway</html>",
       "error: server returned status 502", 502},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(StudentCalls, PerformancePromotionAndReports) {
  // The reply is read into typed fields: the empty top-level subjects list is left out and marks
  // of 71 come back as 71.0. PromoteClass returns the promoted count, but SendStudentReport
  // discards its {"queued":true} reply and returns null.
  const Call calls[] = {
      // An empty subject list is left out; the term results reach the Performance tab.
      {"GetStudentPerformance", "[14]", "GET /edu/api/v1/students/14/performance", "",
       ok(R"({"student_id":14,"student_name":"Amani Wafula","average":64.5,"grade":"B","rank":3,"subjects":[],
             "results":[{"year":2025,"term":1,"mean_score":64.5,"mean_grade":"B",
                         "subjects":[{"subject_id":2,"name":"Mathematics","marks":71,"grade":"A-"}]}]})"),
       R"({"student_id":14,"student_name":"Amani Wafula","average":64.5,"grade":"B","rank":3,
           "results":[{"year":2025,"term":1,"mean_score":64.5,"mean_grade":"B",
                       "subjects":[{"subject_id":2,"name":"Mathematics","marks":71.0,"grade":"A-"}]}]})"},
      // The count of promoted students reaches the promotion notice.
      {"PromoteClass", R"([{"from_form":1,"to_form":2,"stream":""}])", "POST /edu/api/v1/students/promote",
       R"({"from_form":1,"to_form":2,"stream":""})", ok(R"({"promoted":42})"), R"({"promoted":42})"},
      {"SendStudentReport", R"([14,{"term":1,"year":2025,"exam_type":"End Term","channel":"sms"}])",
       "POST /edu/api/v1/students/14/send-report", R"({"term":1,"year":2025,"exam_type":"End Term","channel":"sms"})",
       ok(R"({"queued":true})"), "null"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(StudentCalls, ParentAccessCodes) {
  // RegenerateAccessCode runs as kClerk. It unwraps data only when data is an object; when data is
  // a string the whole reply passes through. A null reply gives {}, and a list fails to decode
  // into an object.
  const Call calls[] = {
      {"GetParentAccessCode", "[14]", "GET /edu/api/v1/students/14/access-code", "", ok(R"({"code":"K7P2QX"})"),
       R"({"code":"K7P2QX"})"},
      // Regenerating carries no gate, sends no body and unwraps an inner "data" object.
      {"RegenerateAccessCode", "[14]", "POST /edu/api/v1/students/14/access-code/regenerate", "",
       ok(R"({"data":{"access_code":"M3R8TY"},"message":"regenerated"})"), R"({"access_code":"M3R8TY"})", 200, kClerk},
      {"RegenerateAccessCode", "[14]", "POST /edu/api/v1/students/14/access-code/regenerate", "",
       ok(R"({"access_code":"M3R8TY","data":"M3R8TY"})"), R"({"access_code":"M3R8TY","data":"M3R8TY"})"},
      {"RegenerateAccessCode", "[14]", "POST /edu/api/v1/students/14/access-code/regenerate", "", ok("null"), "{}"},
      {"RegenerateAccessCode", "[14]", "POST /edu/api/v1/students/14/access-code/regenerate", "", ok(R"(["M3R8TY"])"),
       "error: unmarshaling data: json: cannot decode list into object"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(StudentCalls, PhotoUpload) {
  // The file's base name, amani.jpg, is what the multipart part must carry as its filename.
  std::string path = ::testing::TempDir() + "amani.jpg";
  // The explicit length of 15 covers the four escaped bytes plus the eleven characters of " jpeg
  // bytes".
  std::ofstream(path, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 jpeg bytes", 15);
  // kNotJSON is the expected body because the upload goes out as multipart form data, not JSON.
  check({"UploadStudentPhoto", R"([14,")" + path + R"("])", "POST /edu/api/v1/students/14/photo", kNotJSON, ok("null"),
         "null"});
  ServerRequest sent = lastRequest();
  // The content type must name a boundary for the parts.
  EXPECT_TRUE(sent.header("Content-Type").starts_with("multipart/form-data; boundary="));
  // The form field is called picture, and only the base name appears, never the temp directory
  // path.
  EXPECT_NE(sent.body.find(R"(name="picture"; filename="amani.jpg")"), std::string::npos) << sent.body;
  // The file's bytes must reach the body unaltered, escaped prefix included.
  EXPECT_NE(sent.body.find(std::string("\xFF\xD8\xFF\xE0 jpeg bytes", 15)), std::string::npos);
  // The temp file is removed only after every check on the sent request has run.
  std::remove(path.c_str());

  // A missing file fails while it is being opened, so nothing is sent, and the system's error text
  // is carried into the result.
  check({"UploadStudentPhoto", R"([14,"/nonexistent/amani.jpg"])", "", "", "",
         "error: opening file: open /nonexistent/amani.jpg: No such file or directory"});
}

TEST_F(StudentCalls, Gates) {
  // ListStudents and RegenerateAccessCode have no row here; their rows above run as kClerk.
  // SendStudentReport needs only students/view, and PromoteClass needs students/edit.
  const std::string gates[][3] = {
      {"GetStudent", "[1]", "students/view"},
      {"CreateStudent", "[{}]", "students/create"},
      {"UpdateStudent", "[1,{}]", "students/edit"},
      {"UploadStudentPhoto", R"([1,"a.jpg"])", "students/edit"},
      {"DeleteStudent", "[1]", "students/delete"},
      {"GetStudentPerformance", "[1]", "students/view"},
      {"DownloadLeavingCertificate", "[1]", "students/view"},
      {"PromoteClass", "[{}]", "students/edit"},
      {"SendStudentReport", "[1,{}]", "students/view"},
      {"GetParentAccessCode", "[1]", "students/view"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
