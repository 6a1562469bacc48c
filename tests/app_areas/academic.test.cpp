// The school structure's bound methods: gate, request and reading of the reply.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using AcademicCalls = AreaCalls;

// kClasses is the server's raw list: the first class nests a subject link with its full subject,
// and the second has no capacity or subjects. Capacity is not a kept key, so it is missing from
// the answers.
const std::string kClasses = R"([
  {"id":1,"school_id":3,"name":"Form 1","level":1,"capacity":45,
   "subjects":[{"id":4,"subject_id":2,"stream_id":0,"lessons_per_week":5,
                "subject":{"id":2,"name":"Mathematics","code":"MAT","department":"Sciences","is_optional":false}}]},
  {"id":2,"school_id":3,"name":"Form 2","level":2}])";

// kAssignment is one assignment as the server sends it. kAssignmentOut is what the methods return
// for it: staff and subject appear as null although the server omitted them, and the nested class
// keeps its four keys.
const std::string kAssignment = R"({"id":3,"teacher_id":7,"subject_id":2,"class_id":1,"stream_id":0,
  "class":{"id":1,"school_id":3,"name":"Form 1","level":1},"stream":null})";
const std::string kAssignmentOut = R"({"id":3,"teacher_id":7,"subject_id":2,"class_id":1,"stream_id":0,
  "staff":null,"subject":null,"class":{"id":1,"school_id":3,"name":"Form 1","level":1},"stream":null})";

// Each row gives the method, its JSON arguments, the expected method and path, the expected body,
// the server's reply and the page's answer. A trailing number is the reply's status, and a
// trailing kClerk runs that row as that user.
TEST_F(AcademicCalls, Classes) {
  // ListClassesAPI trims each class to id, name and level. A null data list answers [], a missing
  // data key is an error, and a text id fails with the path of the bad field. A 204 with an empty
  // body answers null. The DeleteClass row with -1 has no request line or reply and answers only
  // the argument-decoding error.
  const Call calls[] = {
      {"ListClasses", "[]", "GET /edu/api/v1/classes", "", ok(kClasses),
       // Unknown keys are dropped; a class without subjects carries no "subjects" key.
       R"([{"id":1,"school_id":3,"name":"Form 1","level":1,
            "subjects":[{"id":4,"subject_id":2,"stream_id":0,"lessons_per_week":5,
              "subject":{"id":2,"name":"Mathematics","code":"MAT","department":"Sciences","is_optional":false}}]},
           {"id":2,"school_id":3,"name":"Form 2","level":2}])"},
      {"ListClassesAPI", "[]", "GET /edu/api/v1/classes", "", ok(kClasses),
       R"([{"id":1,"name":"Form 1","level":1},{"id":2,"name":"Form 2","level":2}])"},
      {"ListClasses", "[]", "GET /edu/api/v1/classes", "", ok("null"), "[]"},
      {"ListClasses", "[]", "GET /edu/api/v1/classes", "", R"({"success":true})", "error: no data in response"},
      {"ListClasses", "[]", "GET /edu/api/v1/classes", "", ok(R"([{"id":"1"}])"),
       "error: unmarshaling data: json: cannot decode text into unsigned integer (at [0].id)"},
      {"CreateClass", R"(["Form 5",5])", "POST /edu/api/v1/classes", R"({"name":"Form 5","level":5})",
       ok(R"({"id":9,"name":"Form 5","level":5})"), R"({"id":9,"name":"Form 5","level":5})"},
      {"UpdateClass", R"([9,"Form Five",5])", "PUT /edu/api/v1/classes/9", R"({"name":"Form Five","level":5})", "",
       "null", 204},
      {"DeleteClass", "[9]", "DELETE /edu/api/v1/classes/9", "", R"({"success":true})", "null"},
      {"DeleteClass", "[-1]", "", "", "",
       "error: DeleteClass: argument 1: json: number -1 does not fit unsigned integer"},
      {"UpdateClassSubjects", R"([1,{"stream_id":0,"subject_ids":[2,5],"lessons_per_week":{"2":5,"5":4}}])",
       "PUT /edu/api/v1/classes/1/subjects", R"({"stream_id":0,"subject_ids":[2,5],"lessons_per_week":{"2":5,"5":4}})",
       ok("null"), "null"},
  };
  for (const Call& call : calls) check(call);
}

// ListStreams drops class_id from each stream, while UpdateStream passes the server's object back
// even when it holds only an id. An error envelope sent with status 401 reaches the page as
// "[code] message".
TEST_F(AcademicCalls, Streams) {
  const Call calls[] = {
      {"ListStreams", "[]", "GET /edu/api/v1/streams", "", ok(R"([{"id":1,"name":"North","class_id":2}])"),
       R"([{"id":1,"name":"North"}])"},
      {"ListStreamsAPI", "[]", "GET /edu/api/v1/streams", "", ok(R"([{"id":1,"name":"North"}])"),
       R"([{"id":1,"name":"North"}])"},
      {"CreateStream", R"(["East"])", "POST /edu/api/v1/streams", R"({"name":"East"})", ok(R"({"id":4,"name":"East"})"),
       R"({"id":4,"name":"East"})"},
      {"UpdateStream", R"([4,"West"])", "PUT /edu/api/v1/streams/4", R"({"name":"West"})", ok(R"({"id":4})"),
       R"({"id":4})"},
      {"DeleteStream", "[4]", "DELETE /edu/api/v1/streams/4", "", ok("null"), "null"},
      {"ListStreams", "[]", "GET /edu/api/v1/streams", "",
       R"({"success":false,"error":{"code":"UNAUTHORIZED","message":"Session expired"}})",
       "error: [UNAUTHORIZED] Session expired", 401},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(AcademicCalls, SubjectsAndDepartments) {
  // The same object serves as the argument and the expected body for both create and update, so
  // both forward it unchanged.
  const std::string subject = R"({"name":"Chemistry","code":"CHE","department":"Sciences","is_optional":true})";
  // A null department comes back as an empty string. SaveDepartment answers null even though the
  // server returns an object, whereas CreateSubject and UpdateSubject pass the returned object
  // through.
  const Call calls[] = {
      {"ListSubjects", "[]", "GET /edu/api/v1/subjects", "",
       ok(R"([{"id":2,"name":"Mathematics","code":"MAT","department":null,"is_optional":false}])"),
       R"([{"id":2,"name":"Mathematics","code":"MAT","department":"","is_optional":false}])"},
      {"CreateSubject", "[" + subject + "]", "POST /edu/api/v1/subjects", subject, ok(R"({"id":6})"), R"({"id":6})"},
      {"UpdateSubject", "[6," + subject + "]", "PUT /edu/api/v1/subjects/6", subject, ok(R"({"id":6})"), R"({"id":6})"},
      {"DeleteSubject", "[6]", "DELETE /edu/api/v1/subjects/6", "", ok("null"), "null"},
      // The one query key goes out even for subject 0.
      {"GetSubjectClasses", "[0]", "GET /edu/api/v1/academic/class-performance?subject_id=0", "",
       ok(R"([{"class_id":1,"mean":61.5}])"), R"([{"class_id":1,"mean":61.5}])"},
      {"AssignSubjectToClasses", R"([6,{"class_ids":[1,2]}])", "POST /edu/api/v1/subjects/6/assign-classes",
       R"({"class_ids":[1,2]})", ok("null"), "null"},
      {"ListDepartments", "[]", "GET /edu/api/v1/departments", "",
       ok(R"([{"id":2,"name":"Sciences","description":"Labs","hod":"Mr Otieno"}])"),
       R"([{"id":2,"name":"Sciences","description":"Labs","hod":"Mr Otieno"}])"},
      {"SaveDepartment", R"([{"id":2,"name":"Sciences","description":"","hod":"Ms Wanjiru"}])",
       "POST /edu/api/v1/departments", R"({"id":2,"name":"Sciences","description":"","hod":"Ms Wanjiru"})",
       ok(R"({"id":2})"), "null"},
      {"UpdateDepartment", R"([2,{"hod":"Ms Wanjiru"}])", "PUT /edu/api/v1/departments/2", R"({"hod":"Ms Wanjiru"})",
       ok("null"), "null"},
      {"DeleteDepartment", "[2]", "DELETE /edu/api/v1/departments/2", "", ok("null"), "null"},
  };
  for (const Call& call : calls) check(call);
}

// ListTeachers fills the missing staff fields (email, phone, subject) with empty strings and keeps
// the null entry in assignments as null. CreateAssignment turns its three numbers into a body with
// one-element subject and class id arrays, and answers null although the server returns a count.
// The two kClerk rows hit the same paths as their gated twins. ListClassTeachers drops class_name
// and stream_name.
TEST_F(AcademicCalls, TeachersAndAssignments) {
  const Call calls[] = {
      {"ListTeachers", "[]", "GET /edu/api/v1/teachers", "",
       ok(R"([{"staff":{"id":7,"name":"Jane Achieng","role":"teacher","is_active":true,"school_id":3},
               "assignments":[null,)" +
          kAssignment + "]}]"),
       R"([{"staff":{"id":7,"name":"Jane Achieng","email":"","phone":"","role":"teacher","subject":"",
                     "is_active":true,"school_id":3},
            "assignments":[null,)" +
           kAssignmentOut + "]}]"},
      {"ListAssignments", "[]", "GET /edu/api/v1/teachers/assignments", "", ok("[" + kAssignment + "]"),
       "[" + kAssignmentOut + "]"},
      {"ListTeacherAssignments", "[]", "GET /edu/api/v1/teachers/assignments", "", ok("[]"), "[]"},
      {"CreateAssignment", "[7,3,12]", "POST /edu/api/v1/teachers/assignments",
       R"({"teacher_id":7,"subject_ids":[3],"class_ids":[12]})", ok(R"({"created":1})"), "null"},
      {"CreateTeacherAssignment", R"([{"teacher_id":7,"subject_ids":[3,4],"class_ids":[12]}])",
       "POST /edu/api/v1/teachers/assignments", R"({"teacher_id":7,"subject_ids":[3,4],"class_ids":[12]})", ok("null"),
       "null", 200, kClerk},  // no gate
      {"DeleteTeacherAssignment", "[3]", "DELETE /edu/api/v1/teachers/assignments/3", "", ok("null"), "null", 200,
       kClerk},  // no gate
      {"DeleteAssignment", "[3]", "DELETE /edu/api/v1/teachers/assignments/3", "", ok("null"), "null"},
      {"ListClassTeachers", "[]", "GET /edu/api/v1/class-teachers", "",
       ok(R"([{"id":1,"class_id":1,"stream_id":0,"teacher_id":7,"teacher_name":"Jane Achieng","class_name":"",
               "stream_name":null}])"),
       R"([{"id":1,"class_id":1,"stream_id":0,"teacher_id":7,"teacher_name":"Jane Achieng"}])"},
      // Stream 0 names the whole class and is sent as such.
      {"AssignClassTeacher", "[1,0,7]", "POST /edu/api/v1/class-teachers",
       R"({"class_id":1,"stream_id":0,"teacher_id":7})", ok("null"), "null"},
      {"UpdateClassTeacher", "[1,8]", "PUT /edu/api/v1/class-teachers/1", R"({"teacher_id":8})", ok("null"), "null"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(AcademicCalls, CalendarExamsAndRestrictions) {
  // The second config has id 0, and its integer out_of and weight come back as doubles, for
  // example 30 becomes 30.0. The list is sent back unchanged as the UpdateExamConfigs body.
  const std::string exams = R"([{"id":1,"name":"CAT 1","code":"cat1","out_of":30,"weight":25,
                                 "calculate_aggregate":true,"sort_order":1},
                                {"id":0,"name":"End Term","code":"endterm","out_of":100,"weight":75,
                                 "calculate_aggregate":true,"sort_order":2}])";
  // For subject restrictions, a stream_id of 0 is left out of the answer while 3 is kept. Subject
  // 0 sends no query while 4 sends subject_id=4, unlike GetSubjectClasses, which sends 0.
  const Call calls[] = {
      // Whichever pair of date keys the server sends, both pairs reach the screens.
      {"ListTermDates", "[]", "GET /edu/api/v1/term-dates", "",
       ok(R"([{"id":1,"term":1,"year":2025,"start_date":"2025-01-06","end_date":"2025-04-04"},
              {"id":2,"term":2,"year":2025,"opening_date":"2025-04-28","closing_date":"2025-08-01"}])"),
       R"([{"id":1,"term":1,"year":2025,"start_date":"2025-01-06","end_date":"2025-04-04",
            "opening_date":"2025-01-06","closing_date":"2025-04-04"},
           {"id":2,"term":2,"year":2025,"start_date":"2025-04-28","end_date":"2025-08-01",
            "opening_date":"2025-04-28","closing_date":"2025-08-01"}])"},
      {"SetTermDates", R"([{"term":2,"year":2025,"opening_date":"2025-04-28","closing_date":"2025-08-01"}])",
       "POST /edu/api/v1/term-dates",
       R"({"term":2,"year":2025,"opening_date":"2025-04-28","closing_date":"2025-08-01"})", ok("null"), "null"},
      {"ListExamConfigs", "[]", "GET /edu/api/v1/settings/exam-configs", "", ok(exams),
       R"([{"id":1,"name":"CAT 1","code":"cat1","out_of":30.0,"weight":25.0,"calculate_aggregate":true,"sort_order":1},
           {"id":0,"name":"End Term","code":"endterm","out_of":100.0,"weight":75.0,"calculate_aggregate":true,
            "sort_order":2}])"},
      {"UpdateExamConfigs", "[" + exams + "]", "POST /edu/api/v1/settings/exam-configs", exams, ok("null"), "null"},
      // A POST with the id in its body, gated as an edit.
      {"DeleteExamConfig", "[5]", "POST /edu/api/v1/settings/exam-configs/delete", R"({"id":5})", ok("null"), "null"},
      {"ListSubjectRestrictions", "[0]", "GET /edu/api/v1/subject-restrictions", "",
       ok(R"([{"id":1,"subject_id":4,"class_id":2,"stream_id":0},{"id":2,"subject_id":4,"class_id":2,"stream_id":3}])"),
       R"([{"id":1,"subject_id":4,"class_id":2},{"id":2,"subject_id":4,"class_id":2,"stream_id":3}])"},
      {"ListSubjectRestrictions", "[4]", "GET /edu/api/v1/subject-restrictions?subject_id=4", "", ok("[]"), "[]"},
  };
  for (const Call& call : calls) check(call);
}

// Each triple gives a method, arguments just complete enough to decode, and the module/action
// permission that gates it. Streams share the classes permissions, and subjects use departments.
// Teachers, assignments and exam configs use rbac. Term dates are read under academic/view but set
// under rbac/edit. Class-teacher changes use classes/edit, and subject restrictions use
// timetable/view.
TEST_F(AcademicCalls, Gates) {
  const std::string gates[][3] = {
      {"ListClasses", "[]", "classes/view"},
      {"ListClassesAPI", "[]", "classes/view"},
      {"CreateClass", R"(["F",1])", "classes/create"},
      {"UpdateClass", R"([1,"F",1])", "classes/edit"},
      {"DeleteClass", "[1]", "classes/delete"},
      {"UpdateClassSubjects", "[1,{}]", "classes/edit"},
      {"ListStreams", "[]", "classes/view"},
      {"ListStreamsAPI", "[]", "classes/view"},
      {"CreateStream", R"(["N"])", "classes/create"},
      {"UpdateStream", R"([1,"N"])", "classes/edit"},
      {"DeleteStream", "[1]", "classes/delete"},
      {"ListSubjects", "[]", "departments/view"},
      {"CreateSubject", "[{}]", "departments/create"},
      {"UpdateSubject", "[1,{}]", "departments/edit"},
      {"DeleteSubject", "[1]", "departments/delete"},
      {"GetSubjectClasses", "[1]", "departments/view"},
      {"AssignSubjectToClasses", "[1,{}]", "departments/edit"},
      {"ListDepartments", "[]", "departments/view"},
      {"SaveDepartment", "[{}]", "departments/create"},
      {"UpdateDepartment", "[1,{}]", "departments/edit"},
      {"DeleteDepartment", "[1]", "departments/delete"},
      {"ListTeachers", "[]", "rbac/view"},
      {"ListTeacherAssignments", "[]", "rbac/view"},
      {"ListAssignments", "[]", "rbac/view"},
      {"CreateAssignment", "[1,2,3]", "rbac/create"},
      {"DeleteAssignment", "[1]", "rbac/delete"},
      {"ListClassTeachers", "[]", "rbac/view"},
      {"AssignClassTeacher", "[1,0,2]", "classes/edit"},
      {"UpdateClassTeacher", "[1,2]", "classes/edit"},
      {"ListTermDates", "[]", "academic/view"},
      {"SetTermDates", "[{}]", "rbac/edit"},
      {"ListExamConfigs", "[]", "rbac/view"},
      {"UpdateExamConfigs", "[[]]", "rbac/edit"},
      {"DeleteExamConfig", "[5]", "rbac/edit"},
      {"ListSubjectRestrictions", "[0]", "timetable/view"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
