// TPAD appraisals.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using TPADCalls = AreaCalls;

// A full appraisal with one rating. It serves as both the server reply and the expected result for
// Get, Create and Update, so every field must survive the round trip unchanged.
const std::string kAppraisal = R"({"id":3,"teacher_id":4,"teacher_name":"Mary Akinyi Ouma","appraiser_id":2,
  "appraiser_name":"Samuel Otieno","term":1,"year":2026,"status":"self_assessed","teacher_comments":"On track",
  "appraiser_comments":"","overall_rating":3.5,"ratings_count":1,
  "ratings":[{"id":11,"appraisal_id":3,"sort_order":1,"standard":"Time management","self_rating":3,
              "appraiser_rating":4,"evidence":"Register","comment":""}]})";

TEST_F(TPADCalls, Appraisals) {
  const Call calls[] = {
      {"GetTPADSummary", "[]", "GET /edu/api/v1/regulatory/tpad", "",
       ok(R"({"module":"tpad","status":"in_progress","message":"2 of 8","last_synced":"2026-02-01T08:00:00Z","record_count":5})"),
       R"({"module":"tpad","status":"in_progress","message":"2 of 8","last_synced":"2026-02-01T08:00:00Z","record_count":5})"},
      // Query keys only for a term or year above 0 and a status that is given.
      {"ListTPADAppraisals", R"([0,0,""])", "GET /edu/api/v1/regulatory/tpad/appraisals", "",
       ok(R"({"appraisals":[{"id":3,"teacher_id":4,"term":1,"year":2026,"status":"draft"}]})"),
       R"({"appraisals":[{"id":3,"teacher_id":4,"appraiser_id":0,"term":1,"year":2026,"status":"draft",
           "teacher_comments":"","appraiser_comments":"","overall_rating":0.0,"ratings_count":0}]})"},
      {"ListTPADAppraisals", R"([2,2026,"agreed"])",
       "GET /edu/api/v1/regulatory/tpad/appraisals?status=agreed&term=2&year=2026", "", ok(R"({"appraisals":[]})"),
       R"({"appraisals":[]})"},
      {"GetTPADAppraisal", "[3]", "GET /edu/api/v1/regulatory/tpad/appraisals/3", "", ok(kAppraisal), kAppraisal},
      // A new appraisal: no appraiser, no status, no comments travel.
      {"CreateTPADAppraisal", R"([{"teacher_id":4,"appraiser_id":0,"term":1,"year":2026}])",
       "POST /edu/api/v1/regulatory/tpad/appraisals", R"({"teacher_id":4,"term":1,"year":2026})", ok(kAppraisal),
       kAppraisal, 201},
      {"CreateTPADAppraisal", R"([{"teacher_id":4,"term":1,"year":2026}])",
       "POST /edu/api/v1/regulatory/tpad/appraisals", R"({"teacher_id":4,"term":1,"year":2026})",
       R"({"success":false,"error":{"code":"conflict","message":"Mary already has an appraisal for Term 1, 2026"}})",
       "error: [conflict] Mary already has an appraisal for Term 1, 2026", 409},
      {"UpdateTPADAppraisal",
       R"([3,{"teacher_id":4,"term":1,"year":2026,"status":"appraised","teacher_comments":"On track","appraiser_comments":""}])",
       "PUT /edu/api/v1/regulatory/tpad/appraisals/3",
       R"({"teacher_id":4,"term":1,"year":2026,"status":"appraised","teacher_comments":"On track"})", ok(kAppraisal),
       kAppraisal},
      {"DeleteTPADAppraisal", "[3]", "DELETE /edu/api/v1/regulatory/tpad/appraisals/3", "", ok("null"), "null"},
      // Only what is set travels; the reply is not read.
      {"UpdateTPADRating", R"([11,{"self_rating":0,"appraiser_rating":4,"evidence":"","comment":""}])",
       "PUT /edu/api/v1/regulatory/tpad/ratings/11", R"({"appraiser_rating":4})", ok(R"({"id":11})"), "null"},
      {"UpdateTPADRating", R"([11,{"evidence":"Lesson notes"}])", "PUT /edu/api/v1/regulatory/tpad/ratings/11",
       R"({"evidence":"Lesson notes"})", ok("not a rating"), "null"},
      {"UpdateTPADRating", R"([11,{"self_rating":2.5}])", "", "", "",
       "error: UpdateTPADRating: argument 2: json: cannot decode number 2.5 into integer (at self_rating)"},
  };
  // Rows run in the order written. The conflict row shows that an error envelope turns into
  // "error: [code] message". The last rating row shows that a fractional self_rating is refused
  // during argument conversion: no request line or body is expected, and the message names
  // argument 2 and the field.
  for (const Call& call : calls) check(call);
}

// Pairs each method, called with minimal arguments, with the permission it must demand. Reads need
// academic/view, and writes need create, edit or delete. A rating update shares academic/edit with
// an appraisal update.
TEST_F(TPADCalls, Gates) {
  const std::string gates[][3] = {
      {"GetTPADSummary", "[]", "academic/view"},          {"ListTPADAppraisals", R"([0,0,""])", "academic/view"},
      {"GetTPADAppraisal", "[1]", "academic/view"},       {"CreateTPADAppraisal", "[{}]", "academic/create"},
      {"UpdateTPADAppraisal", "[1,{}]", "academic/edit"}, {"DeleteTPADAppraisal", "[1]", "academic/delete"},
      {"UpdateTPADRating", "[1,{}]", "academic/edit"},
  };
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
