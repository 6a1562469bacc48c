// Schemes of work, records of work, lesson plans and lesson observation: raw
// replies, and bodies that travel as JSON strings.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using TeachingRecordCalls = AreaCalls;

TEST_F(TeachingRecordCalls, RawRepliesAndStringBodies) {
  // Both option lookups return this text unchanged.
  const std::string options = R"({"subjects":[{"id":4,"name":"Mathematics"}],"classes":[{"id":2,"name":"Form 2"}],"streams":["East"]})";
  // The mix of capitalised and lower-case keys shows that GetScheme's result is the reply text
  // itself, with no reshaping.
  const std::string scheme = R"({"ID":7,"Subject":{"name":"Mathematics"},"Entries":[{"id":1,"covered":true}]})";
  // The string-bodied creates take the page's JSON as one string argument and send it as a JSON
  // string literal, not as an object. For example, the argument ["{\"subject_id\":4}"] goes out as
  // the body "{\"subject_id\":4}". Passing an object instead fails while decoding into text, so
  // nothing is sent. A 400 validation envelope becomes "error: [invalid_field] class_id: is
  // required". ListRecords, given a success envelope with no data key, returns null.
  const Call calls[] = {
      {"ListTeachingOptions", "[]", "GET /edu/api/v1/teaching/options", "", ok(options), options},
      {"ListSchemes", "[]", "GET /edu/api/v1/teaching/schemes", "", ok("[]"), "[]"},
      // Keys pass through as the server wrote them, capitalised or not.
      {"GetScheme", "[7]", "GET /edu/api/v1/teaching/schemes/7", "", ok(scheme), scheme},
      // The page's JSON text is sent as one JSON string, quoted and escaped.
      {"CreateScheme", R"(["{\"subject_id\":4,\"class_id\":2}"])", "POST /edu/api/v1/teaching/schemes",
       R"("{\"subject_id\":4,\"class_id\":2}")", ok(R"({"id":7})"), R"({"id":7})", 201},
      {"CreateScheme", R"(["{\"subject_id\":4}"])", "POST /edu/api/v1/teaching/schemes", R"("{\"subject_id\":4}")",
       R"({"success":false,"error":{"code":"invalid_field","message":"class_id: is required"}})",
       "error: [invalid_field] class_id: is required", 400},
      {"AddSchemeEntry", R"([7,"{\"week_no\":1,\"strand\":\"Algebra\"}"])", "POST /edu/api/v1/teaching/schemes/7/entries",
       R"("{\"week_no\":1,\"strand\":\"Algebra\"}")", ok(R"({"id":9})"), R"({"id":9})", 201},
      {"ToggleSchemeEntry", "[9]", "POST /edu/api/v1/teaching/entries/9/toggle", "",
       ok(R"({"id":9,"covered":true,"covered_date":"2026-02-03"})"), R"({"id":9,"covered":true,"covered_date":"2026-02-03"})"},
      {"ListRecords", "[]", "GET /edu/api/v1/teaching/records", "", R"({"success":true})", "null"},
      {"CreateRecord", R"(["{}"])", "POST /edu/api/v1/teaching/records", R"("{}")", ok(R"({"id":3})"), R"({"id":3})"},
      {"GetLessonPlanOptions", "[]", "GET /edu/api/v1/teaching/lesson-plans/options", "", ok(options), options},
      {"ListLessonPlans", "[]", "GET /edu/api/v1/teaching/lesson-plans", "", ok("[]"), "[]"},
      {"CreateLessonPlan", R"(["{\"roll\":40}"])", "POST /edu/api/v1/teaching/lesson-plans", R"("{\"roll\":40}")",
       ok(R"({"id":5})"), R"({"id":5})"},
      {"DeleteLessonPlan", "[5]", "DELETE /edu/api/v1/teaching/lesson-plans/5", "", ok("null"), "null"},
      {"DeleteLessonPlan", "[5]", "DELETE /edu/api/v1/teaching/lesson-plans/5", "",
       R"({"success":false,"error":{"code":"not_found","message":"No such lesson plan"}})",
       "error: [not_found] No such lesson plan", 404},
      {"CreateScheme", R"([{"subject_id":4}])", "", "", "",
       "error: CreateScheme: argument 1: json: cannot decode object into text"},
  };
  // Each row runs in turn on the same fixture.
  for (const Call& call : calls) check(call);
}

TEST_F(TeachingRecordCalls, Observation) {
  // Observation bodies travel as JSON strings too, both for the rating PUT and for the status
  // POST. A 403 forbidden envelope has its message copied into the error text word for word.
  const Call calls[] = {
      {"GetLessonObservationOptions", "[]", "GET /edu/api/v1/teaching/lesson-observation/options", "",
       ok(R"({"staff":[{"id":4,"name":"Mary"}]})"), R"({"staff":[{"id":4,"name":"Mary"}]})"},
      {"ListLessonObservations", "[]", "GET /edu/api/v1/teaching/lesson-observation", "", ok(R"([{"Status":"shared"}])"),
       R"([{"Status":"shared"}])"},
      {"GetLessonObservation", "[3]", "GET /edu/api/v1/teaching/lesson-observation/3", "", ok(R"({"id":3})"), R"({"id":3})"},
      {"CreateLessonObservation", R"(["{\"teacher_id\":4}"])", "POST /edu/api/v1/teaching/lesson-observation",
       R"("{\"teacher_id\":4}")", ok(R"({"id":8})"), R"({"id":8})", 201},
      {"SaveObservationRating", R"([8,"{\"rating_id\":80,\"rating\":3,\"comment\":\"ab\"}"])",
       "PUT /edu/api/v1/teaching/lesson-observation/8/rating", R"("{\"rating_id\":80,\"rating\":3,\"comment\":\"ab\"}")",
       ok(R"({"id":80})"), R"({"id":80})"},
      {"UpdateObservationStatus", R"([8,"{\"action\":\"reopen\"}"])", "POST /edu/api/v1/teaching/lesson-observation/8/status",
       R"("{\"action\":\"reopen\"}")",
       R"({"success":false,"error":{"code":"forbidden","message":"Only the observer (Samuel), the owner or the principal may reopen this observation"}})",
       "error: [forbidden] Only the observer (Samuel), the owner or the principal may reopen this observation", 403},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(TeachingRecordCalls, Gates) {
  // Every teaching-record method is gated under academic. Reads need view, creates need create,
  // toggling, ratings and status changes need edit, and deleting a lesson plan needs delete. An
  // empty string is enough for the string-bodied arguments.
  const std::string gates[][3] = {
      {"ListTeachingOptions", "[]", "academic/view"},      {"ListSchemes", "[]", "academic/view"},
      {"GetScheme", "[1]", "academic/view"},               {"CreateScheme", R"([""])", "academic/create"},
      {"AddSchemeEntry", R"([1,""])", "academic/create"},  {"ToggleSchemeEntry", "[1]", "academic/edit"},
      {"ListRecords", "[]", "academic/view"},              {"CreateRecord", R"([""])", "academic/create"},
      {"GetLessonPlanOptions", "[]", "academic/view"},     {"ListLessonPlans", "[]", "academic/view"},
      {"CreateLessonPlan", R"([""])", "academic/create"},  {"DeleteLessonPlan", "[1]", "academic/delete"},
      {"GetLessonObservationOptions", "[]", "academic/view"}, {"ListLessonObservations", "[]", "academic/view"},
      {"GetLessonObservation", "[1]", "academic/view"},    {"CreateLessonObservation", R"([""])", "academic/create"},
      {"SaveObservationRating", R"([1,""])", "academic/edit"}, {"UpdateObservationStatus", R"([1,""])", "academic/edit"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
