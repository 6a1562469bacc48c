// Curriculum, placement, KNEC CBA and KEMIS: each bound method's request and
// how it reads the reply.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using ReturnsCalls = AreaCalls;

// These calls return the server's data exactly as sent, null included, with no zero filling.
// GetPlacementOverview takes the year as a string and adds ?year= only when it is non-empty.
// GetPlacementTemplate adds assessment_type and match_by only when each is non-empty.
TEST_F(ReturnsCalls, CurriculumAndPlacementHandRepliesOnRaw) {
  // The last error row uses an R"x( delimiter because its message contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  const Call calls[] = {
      {"GetCurriculumOverview", "[]", "GET /edu/api/v1/curriculum", "",
       ok(R"({"version":"v1","stages":[],"pathways":["STEM"]})"), R"({"version":"v1","stages":[],"pathways":["STEM"]})"},
      {"ApplyCurriculum", R"([{"stages":["junior_school"],"re_choice":"cre","lang_choice":"ksl","include_indigenous":false,"include_optionals":true,"pathways":[]}])",
       "POST /edu/api/v1/curriculum/apply",
       R"({"stages":["junior_school"],"re_choice":"cre","lang_choice":"ksl","include_indigenous":false,"include_optionals":true,"pathways":[]})",
       ok(R"({"message":"Done","classes":9,"subjects":40,"links":120})"), R"({"message":"Done","classes":9,"subjects":40,"links":120})"},
      {"GetPlacementOverview", R"([""])", "GET /edu/api/v1/placement", "", ok(R"({"year":2026})"), R"({"year":2026})"},
      {"GetPlacementOverview", R"(["2025"])", "GET /edu/api/v1/placement?year=2025", "", ok("null"), "null"},
      // The import object travels as one JSON string, as the page built it.
      {"ImportPlacementResults", R"(["{\"csv\":\"adm,score\\n4101,77\",\"assessment_type\":\"KJSEA\",\"year\":2026,\"match_by\":\"admission\"}"])",
       "POST /edu/api/v1/placement/import",
       R"("{\"csv\":\"adm,score\\n4101,77\",\"assessment_type\":\"KJSEA\",\"year\":2026,\"match_by\":\"admission\"}")",
       ok(R"({"imported":1,"unmatched":0})"), R"({"imported":1,"unmatched":0})"},
      {"GetPlacementTemplate", R"(["",""])", "GET /edu/api/v1/placement/template", "",
       ok(R"({"csv":"admission_no,score\n","filename":"t.csv"})"), R"({"csv":"admission_no,score\n","filename":"t.csv"})"},
      {"GetPlacementTemplate", R"(["KPSEA","assessment"])",
       "GET /edu/api/v1/placement/template?assessment_type=KPSEA&match_by=assessment", "", ok("null"), "null"},
      {"ApplyCurriculum", R"([{"stages":["upper_primary"]}])", "POST /edu/api/v1/curriculum/apply", R"({"stages":["upper_primary"]})",
       R"x({"success":false,"error":{"code":"conflict","message":"Upper Primary (Grade 4 beside Form 4)"}})x",
       "error: [conflict] Upper Primary (Grade 4 beside Form 4)", 409},
  };
  for (const Call& call : calls) check(call);
  // The curriculum calls are gated under classes, and the placement import under academic/edit.
  checkGate("GetCurriculumOverview", "[]", "classes/view");
  checkGate("ApplyCurriculum", "[{}]", "classes/create");
  checkGate("ImportPlacementResults", R"([""])", "academic/edit");
}

// A full score record; UpdateKNECCBAScore returns it unchanged.
const std::string kScore = R"({"id":5,"student_id":12,"student_name":"Atieno Ochieng","admission_number":"JS0001","subject_id":3,
  "subject_name":"Mathematics","teacher_id":2,"grade":7,"term":2,"year":2026,"assessment_type":"SBA","score":72.5,"achievement_level":"ME"})";

// ListKNECCBAScores takes grade, term, year and subject_id, yet the query comes out in key order,
// so [7,2,2026,3] gives grade=7&subject_id=3&term=2&year=2026. Bodies are re-encoded through typed
// records: a score of 80 goes out as 80.0 and bulk scores of 70 as 70.0. A score given as the text
// "70" is refused before any request, at path scores.12. A created score missing numeric fields
// reads them as 0, and a missing assessment_type as empty.
TEST_F(ReturnsCalls, KnecScoresGridAndExport) {
  // GetKNECGridData follows the same rule as the scores list: [9,1,2026,0] drops only the trailing
  // 0, and each grid row gains an empty name, admission and assessment numbers and achievement.
  const Call calls[] = {
      {"GetKNECCBASummary", "[]", "GET /edu/api/v1/regulatory/knec-cba", "",
       ok(R"({"module":"knec_cba","status":"ready","message":"","last_synced":"","record_count":12})"),
       R"({"module":"knec_cba","status":"ready","message":"","last_synced":"","record_count":12})"},
      // Query keys only above 0; the subject only when not 0.
      {"ListKNECCBAScores", "[0,-1,0,0]", "GET /edu/api/v1/regulatory/knec-cba/scores", "", ok(R"({"scores":[]})"), R"({"scores":[]})"},
      {"ListKNECCBAScores", "[7,2,2026,3]", "GET /edu/api/v1/regulatory/knec-cba/scores?grade=7&subject_id=3&term=2&year=2026", "",
       ok(R"({"scores":[)" + kScore + "]}"), R"({"scores":[)" + kScore + "]}"},
      // Names left empty by the server stay out of the page's record.
      {"CreateKNECCBAScore", R"([{"student_id":12,"subject_id":3,"grade":7,"term":2,"year":2026,"score":72.5}])",
       "POST /edu/api/v1/regulatory/knec-cba/scores", R"({"student_id":12,"subject_id":3,"grade":7,"term":2,"year":2026,"score":72.5})",
       ok(R"({"id":5,"student_id":12,"subject_id":3,"score":72.5})"),
       R"({"id":5,"student_id":12,"subject_id":3,"teacher_id":0,"grade":0,"term":0,"year":0,"assessment_type":"","score":72.5,"achievement_level":""})",
       201},
      {"UpdateKNECCBAScore", R"([5,{"student_id":12,"subject_id":3,"grade":7,"term":2,"year":2026,"assessment_type":"SBA","score":80}])",
       "PUT /edu/api/v1/regulatory/knec-cba/scores/5",
       R"({"student_id":12,"subject_id":3,"grade":7,"term":2,"year":2026,"assessment_type":"SBA","score":80.0})", ok(kScore), kScore},
      {"DeleteKNECCBAScore", "[5]", "DELETE /edu/api/v1/regulatory/knec-cba/scores/5", "", ok("null"), "null"},
      // All four at 0: no query, the server chooses.
      {"GetKNECGridData", "[0,0,0,0]", "GET /edu/api/v1/regulatory/knec-cba/grid-data", "", ok(R"({"selected_grade":9})"),
       R"({"grade_options":[],"selected_grade":9,"grade_name":"","term":0,"year":0,"subjects":[],"selected_subject_id":0,"grid":[],
           "bands":[],"center_code":"","missing_center_code":false,"students_total":0,"missing_assess":[],"subject_count":0,
           "scores_recorded":0,"scores_expected":0,"status":"","message":""})"},
      {"GetKNECGridData", "[9,1,2026,0]", "GET /edu/api/v1/regulatory/knec-cba/grid-data?grade=9&term=1&year=2026", "",
       ok(R"({"grid":[{"student_id":1,"score":"","has_score":false}]})"),
       R"({"grade_options":[],"selected_grade":0,"grade_name":"","term":0,"year":0,"subjects":[],"selected_subject_id":0,
           "grid":[{"student_id":1,"name":"","admission_no":"","assessment_no":"","score":"","has_score":false,"achievement":""}],
           "bands":[],"center_code":"","missing_center_code":false,"students_total":0,"missing_assess":[],"subject_count":0,
           "scores_recorded":0,"scores_expected":0,"status":"","message":""})"},
      {"BulkSaveKNECScores", R"([{"grade":7,"subject_id":3,"term":1,"year":2026,"scores":{"12":70,"13":55.5}}])",
       "POST /edu/api/v1/regulatory/knec-cba/scores/bulk",
       R"({"grade":7,"subject_id":3,"term":1,"year":2026,"scores":{"12":70.0,"13":55.5}})", ok(R"({"saved":2})"), R"({"saved":2})"},
      {"BulkSaveKNECScores", R"([{"grade":7,"subject_id":3,"term":1,"year":2026,"scores":{"12":"70"}}])", "", "", "",
       "error: BulkSaveKNECScores: argument 1: json: cannot decode text into number (at scores.12)"},
      // The export always names grade, term and year.
      {"ExportKNECCSV", "[0,0,0]", "GET /edu/api/v1/regulatory/knec-cba/export?grade=0&term=0&year=0", "",
       ok(R"({"csv":"a,b\n","filename":"f.csv"})"), R"({"csv":"a,b\n","filename":"f.csv"})"},
      {"ExportKNECCSV", "[7,2,2025]", "GET /edu/api/v1/regulatory/knec-cba/export?grade=7&term=2&year=2025", "",
       R"({"success":false,"error":{"code":"conflict","message":"Set the KNEC centre code in Settings"}})",
       "error: [conflict] Set the KNEC centre code in Settings", 409},
  };
  for (const Call& call : calls) check(call);
  // Bulk saving needs academic/create, and deleting a score needs academic/delete.
  checkGate("BulkSaveKNECScores", R"([{"grade":7,"subject_id":3,"term":1,"year":2026,"scores":{}}])", "academic/create");
  checkGate("DeleteKNECCBAScore", "[5]", "academic/delete");
}

// KEMIS replies have their absent keys filled. The summary gets an empty message and last_synced
// with record_count 0, the learners reply gets empty grade_options and rows lists, and an export
// with no filename reads it as "". The upload and learner filters add type or grade only when it
// is non-empty or non-zero, so grade 7 gives ?grade=7 and grade 0 gives no query.
// UpdateKEMISUpload, unlike create, sends all five fields.
TEST_F(ReturnsCalls, Kemis) {
  // An export upload with grade 0; both create and update return it unchanged.
  const std::string upload = R"({"id":4,"type":"export","grade":0,"record_count":235,"file_name":"k.csv","status":"completed","created_by":2})";
  // ImportKEMISUPI takes match_by and then the CSV text, and sends them as match_by and
  // csv_content. The server's 400 for an empty file comes back as "error: [invalid_field]
  // csv_content: the file is empty".
  const Call calls[] = {
      {"GetKEMISSummary", "[]", "GET /edu/api/v1/regulatory/kemis", "", ok(R"({"module":"kemis","status":"ready"})"),
       R"({"module":"kemis","status":"ready","message":"","last_synced":"","record_count":0})"},
      {"ListKEMISUploads", R"([""])", "GET /edu/api/v1/regulatory/kemis/uploads", "", ok(R"({"uploads":[)" + upload + "]}"),
       R"({"uploads":[)" + upload + "]}"},
      {"ListKEMISUploads", R"(["import"])", "GET /edu/api/v1/regulatory/kemis/uploads?type=import", "", ok(R"({"uploads":[]})"),
       R"({"uploads":[]})"},
      // Grade 0, an empty file name and status stay out of the body.
      {"CreateKEMISUpload", R"([{"type":"export","grade":0,"record_count":10,"file_name":"","status":""}])",
       "POST /edu/api/v1/regulatory/kemis/uploads", R"({"type":"export","record_count":10})", ok(upload), upload, 201},
      {"UpdateKEMISUpload", R"([4,{"type":"import","grade":7,"record_count":3,"file_name":"u.csv","status":"failed"}])",
       "PUT /edu/api/v1/regulatory/kemis/uploads/4", R"({"type":"import","grade":7,"record_count":3,"file_name":"u.csv","status":"failed"})",
       ok(upload), upload},
      {"DeleteKEMISUpload", "[4]", "DELETE /edu/api/v1/regulatory/kemis/uploads/4", "", ok("null"), "null"},
      {"GetKEMISLearners", "[0]", "GET /edu/api/v1/regulatory/kemis/learners", "", ok(R"({"total":2,"with_upi":1,"missing_upi":1})"),
       R"({"grade_options":[],"selected_grade":0,"total":2,"with_upi":1,"missing_upi":1,"rows":[]})"},
      {"GetKEMISLearners", "[7]", "GET /edu/api/v1/regulatory/kemis/learners?grade=7", "", ok(R"({"selected_grade":7})"),
       R"({"grade_options":[],"selected_grade":7,"total":0,"with_upi":0,"missing_upi":0,"rows":[]})"},
      // Both keys always present, even empty.
      {"ImportKEMISUPI", R"(["",""])", "POST /edu/api/v1/regulatory/kemis/import-upi", R"({"match_by":"","csv_content":""})",
       R"({"success":false,"error":{"code":"invalid_field","message":"csv_content: the file is empty"}})",
       "error: [invalid_field] csv_content: the file is empty", 400},
      {"ImportKEMISUPI", R"(["admission","adm,upi\nJS0001,A1B2C3D\n"])", "POST /edu/api/v1/regulatory/kemis/import-upi",
       R"({"match_by":"admission","csv_content":"adm,upi\nJS0001,A1B2C3D\n"})",
       ok(R"({"imported":1,"unmatched":0,"message":"Imported 1 UPI(s)."})"), R"({"imported":1,"unmatched":0,"message":"Imported 1 UPI(s)."})"},
      {"ExportKEMISCSV", "[0]", "GET /edu/api/v1/regulatory/kemis/export-csv", "", ok(R"({"csv":"upi\n","filename":"k.csv"})"),
       R"({"csv":"upi\n","filename":"k.csv"})"},
      {"ExportKEMISCSV", "[9]", "GET /edu/api/v1/regulatory/kemis/export-csv?grade=9", "", ok(R"({"csv":""})"),
       R"({"csv":"","filename":""})"},
  };
  for (const Call& call : calls) check(call);
  // KEMIS uploads and UPI imports are gated under reports, not academic.
  checkGate("CreateKEMISUpload", R"([{"type":"export","record_count":1}])", "reports/create");
  checkGate("ImportKEMISUPI", R"(["admission","x"])", "reports/edit");
}

}  // namespace
}  // namespace corvalen::testing
