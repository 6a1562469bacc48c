// Curriculum, placement, KNEC CBA scores and KEMIS as the server keeps them:
// what applying creates, the composite and its ranking, the imported files'
// edge cases, the all-or-nothing bulk save, both exported files and UPIs.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "api/curriculum.hpp"
#include "api/kemis.hpp"
#include "api/knec.hpp"
#include "api/students_register.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

class Returns : public PrincipalSuite {
 protected:
  // Gives the error message of a failed result, or "" on success, so one EXPECT_EQ against "" both
  // checks success and prints the message when it fails.
  template <class R>
  static std::string err(const R& r) { return r ? std::string() : r.error().message; }
  // The active learners of a grade, in name order.
  std::vector<api::KNECGridRow> learners(int grade) {
    // Reads the term 1, 2026 grid with subject 0; on failure it returns an empty vector, so a
    // later .at() fails loudly.
    auto grid = api::GetKNECGridData(principal(), grade, 1, 2026, 0);
    EXPECT_TRUE(grid) << err(grid);
    return grid ? grid->grid : std::vector<api::KNECGridRow>{};
  }
  // Looks up a learning area of the grade by exact name; when it is absent it records a failure
  // and returns 0.
  std::uint64_t subjectOf(int grade, const std::string& name) {
    auto grid = api::GetKNECGridData(principal(), grade, 1, 2026, 0);
    for (const auto& s : grid->subjects)
      if (s.name == name) return s.id;
    ADD_FAILURE() << "no " << name << " in grade " << grade;
    return 0;
  }
  // Defaults to a KJSEA import for 2026 matched by admission number.
  json::value placementImport(const std::string& csv, const std::string& type = "KJSEA", int year = 2026,
                              const std::string& matchBy = "admission") {
    // As the page sends it: one JSON string holding the object.
    return json::value(json::serialize(json::value{{"csv", csv}, {"assessment_type", type}, {"year", year}, {"match_by", matchBy}}));
  }
};

TEST_F(Returns, CurriculumCreatesOnlyWhatIsMissingAndRefusesAClashWhole) {
  const json::value junior{{"stages", json::array{"junior_school"}}, {"re_choice", "cre"}, {"lang_choice", "kiswahili"}};
  auto again = api::ApplyCurriculum(principal(), junior);  // the demo already applied it
  ASSERT_TRUE(again) << err(again);
  // All counts are zero, so applying an existing curriculum again creates nothing.
  EXPECT_EQ(*again, (json::value{{"message", "Curriculum applied"}, {"classes", 0}, {"subjects", 0}, {"links", 0}}));

  const json::value senior{{"stages", json::array{"senior_school"}}, {"pathways", json::array{"STEM"}}};
  auto first = api::ApplyCurriculum(principal(), senior);
  ASSERT_TRUE(first) << err(first);
  // Grades 10-12; English, Kiswahili, Biology, Chemistry and Physics exist already.
  EXPECT_EQ(first->at("classes"), 3);
  EXPECT_EQ(first->at("subjects"), 3);  // Community Service Learning, Physical Education, Computer Science
  // Eight links are made for each of the three new classes: 3 × 8 = 24.
  EXPECT_EQ(first->at("links"), 3 * 8);
  auto second = api::ApplyCurriculum(principal(), senior);
  // A repeat apply finds every link present and adds none.
  EXPECT_EQ(second->at("links"), 0);

  // The number of grade options stands in for the class count, so it can be checked after the
  // refused bodies.
  const auto classesBefore = api::GetKEMISLearners(principal(), 0)->grade_options.size();
  struct Case {
    json::value body;
    std::string error;
  } cases[] = {
      {json::value{{"stages", json::array{"upper_primary", "junior_school"}}},
       "[conflict] These levels clash with existing classes of the same level: Upper Primary (Grade 4 beside Form 4). "
       "Nothing was created."},
      {json::value{{"stages", json::array{}}}, kInvalid + "(stages: Select at least one education level)"},
      {json::value{{"stages", json::array{"nursery"}}}, kInvalid + "(stages: \"nursery\" is not offered)"},
      {json::value{{"stages", json::array{"junior_school"}}, {"re_choice", "xre"}}, kInvalid + "(re_choice: must be cre, ire or hre)"},
  };
  // Each body is refused with the exact message, and a clash refuses the whole request rather than
  // creating the levels that do not clash.
  for (const auto& c : cases) EXPECT_EQ(err(api::ApplyCurriculum(principal(), c.body)), c.error) << json::serialize(c.body);
  // An unchanged count shows that none of the refused requests created a class.
  EXPECT_EQ(api::GetKEMISLearners(principal(), 0)->grade_options.size(), classesBefore);
}

// Checks the composite's weighting and that row order and rank follow the sort key built below.
TEST_F(Returns, PlacementRanksByCompositeThenKjseaThenName) {
  auto view = api::GetPlacementOverview(principal(), "2026");
  ASSERT_TRUE(view) << err(view);
  const auto& o = view->as_object();
  EXPECT_EQ(o.at("grade_name"), "Grade 9");
  EXPECT_EQ(o.at("w_kjsea"), 60.0);
  const auto& rows = o.at("rows").as_array();
  ASSERT_EQ(rows.size(), 80u);
  int partial = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i].as_object();
    // A part that the has_ flag marks as missing counts as 0, not as a skipped weight.
    auto part = [&](const char* key, const char* has) { return r.at(has).as_bool() ? r.at(key).to_number<double>() : 0.0; };
    // Example: KJSEA 70, KPSEA 80 and no SBA give (70×60 + 80×20 + 0)/100 = 58.
    const double expect = (part("kjsea", "has_kjsea") * 60 + part("kpsea", "has_kpsea") * 20 + part("sba", "has_sba") * 20) / 100;
    // The 0.02 tolerance allows for rounding in the stored composite.
    EXPECT_NEAR(r.at("composite").to_number<double>(), expect, 0.02) << json::serialize(r);
    EXPECT_EQ(r.at("rank"), static_cast<std::int64_t>(i + 1));
    // complete must be true exactly when all three parts are present.
    const bool complete = r.at("has_kjsea").as_bool() && r.at("has_kpsea").as_bool() && r.at("has_sba").as_bool();
    EXPECT_EQ(r.at("complete").as_bool(), complete);
    partial += !complete;
    if (i == 0) continue;
    const auto& p = rows[i - 1].as_object();
    // The key is the negated composite (higher first), then the negated KJSEA with -1 for a
    // missing score, so a missing KJSEA sorts after any present one, then the name ascending. Each
    // row's key must not be below the key of the row before it.
    const auto key = [](const json::object& x) {
      return std::make_tuple(-x.at("composite").to_number<double>(),
                             -(x.at("has_kjsea").as_bool() ? x.at("kjsea").to_number<double>() : -1.0),
                             std::string(x.at("name").as_string()));
    };
    EXPECT_LE(key(p), key(r)) << i;
  }
  EXPECT_GT(partial, 0);  // the demo leaves some parts missing
}

TEST_F(Returns, ImportedFilesEdgeCases) {
  const auto grade9 = learners(9);
  // Three real grade 9 admission numbers, so the cases can mix matching and unmatched lines.
  const std::string a = grade9.at(0).admission_no, b = grade9.at(1).admission_no, c = grade9.at(2).admission_no;
  struct Case {
    std::string file;
    std::string error;  // "" when imported
    std::int64_t imported = 0, unmatched = 0;
    std::string message;
  } cases[] = {
      // BOM, CRLF, quoted fields with spaces, blank lines; the header is skipped.
      {"\xEF\xBB\xBFidentifier,score\r\n\r\n\"" + a + "\" , \"77.5\"\r\n" + b + ",60\r\n   \r\nNOPE,50\r\n", "", 2, 1, ""},
      {"identifier,score\n" + a + ",70\n" + c + ",105\n" + b + ",abc\nNOPE,40", "", 1, 1,
       "Imported 1 result(s). Refused 2 line(s): line 3: score \"105\" is not a number from 0 to 100; "
       "line 4: score \"abc\" is not a number from 0 to 100."},
      {"identifier,score\n" + a + ",70\n" + b + ",60,extra\n" + c + ",1,2\n", "[invalid_field] The file was not imported: "
       "Line 3: expected 2 columns (identifier, value), found 3"},
      {"identifier,score\n\"" + a + ",70\n", "[invalid_field] The file was not imported: Line 2: a quoted field is not closed"},
      {"identifier,score\n" + a + ",70\n" + a + ",71\n", "", 1, 0,
       "Imported 1 result(s). Refused 1 line(s): line 3: " + a + " already given on line 2."},
  };
  for (const auto& k : cases) {
    // Every case imports KPSEA results for 2023.
    auto reply = api::ImportPlacementResults(principal(), placementImport(k.file, "KPSEA", 2023));
    EXPECT_EQ(err(reply), k.error) << k.file;
    // Counts and message are checked only for files that were imported.
    if (!reply || !k.error.empty()) continue;
    EXPECT_EQ(reply->at("imported"), k.imported) << k.file;
    EXPECT_EQ(reply->at("unmatched"), k.unmatched) << k.file;
    const auto* message = reply->as_object().if_contains("message");
    // A reply without a message must match an empty expected message.
    EXPECT_EQ(message ? std::string(message->as_string()) : "", k.message) << k.file;
  }
  // A plain object body is taken too; a year of 0 (an unreadable field) is refused.
  json::value plain{{"csv", "id,score\n" + a + ",50\n"}, {"assessment_type", "KJSEA"}, {"year", 0}, {"match_by", "admission"}};
  EXPECT_EQ(err(api::ImportPlacementResults(principal(), plain)), kInvalid + "(year: must be a year between 2000 and 2100)");
}

TEST_F(Returns, BulkSaveIsAllOrNothing) {
  const auto grade7 = learners(7);
  const std::uint64_t maths = subjectOf(7, "Mathematics");
  // Scores are keyed by the learner id as a decimal string.
  const auto key = [](const api::KNECGridRow& r) { return std::to_string(r.student_id); };
  // A grade 8 learner, used to test a score list that reaches outside grade 7.
  const auto outsider = learners(8).at(0);
  struct Case {
    std::map<std::string, double> scores;
    int year = 2030;
    std::uint64_t subject = 0;
    std::string error;
  } cases[] = {
      {{{key(grade7[0]), 70}, {key(grade7[1]), 105}}, 2030, maths,
       fmt::format("[invalid_field] No score was saved: {} ({}): score 105 is not from 0 to 100", grade7[1].name,
                   grade7[1].admission_no)},
      {{{key(grade7[0]), 70}, {key(outsider), 50}}, 2030, maths,
       fmt::format("[invalid_field] No score was saved: learner {} is not in Grade 7", outsider.student_id)},
      {{{key(grade7[0]), 70}}, 0, maths, kInvalid + "(year: must be a year between 2000 and 2100)"},
      {{{key(grade7[0]), 70}}, 2030, 999999, kInvalid + "(subject_id: learning area 999999 is not taught in Grade 7)"},
  };
  for (const auto& c : cases) {
    // Every case saves grade 7, term 1.
    api::BulkSaveScoresPayload p{7, c.subject, 1, c.year, c.scores};
    EXPECT_EQ(err(api::BulkSaveKNECScores(principal(), p)), c.error);
  }
  auto grid = api::GetKNECGridData(principal(), 7, 1, 2030, maths);
  EXPECT_EQ(grid->scores_recorded, 0);  // nothing of the refused lists stored
  // The same learners and subject in a valid list are all saved.
  api::BulkSaveScoresPayload good{7, maths, 1, 2030, {{key(grade7[0]), 79.5}, {key(grade7[1]), 40}}};
  auto saved = api::BulkSaveKNECScores(principal(), good);
  ASSERT_TRUE(saved) << err(saved);
  EXPECT_EQ(saved->saved, 2);
  grid = api::GetKNECGridData(principal(), 7, 1, 2030, maths);
  EXPECT_EQ(grid->grid[0].score, "79.5");
  EXPECT_EQ(grid->grid[0].achievement, "ME");
  // Levels in these tests: 80 gives EE, 79.5 gives ME, 59.5 and 40 give AE, and 39 gives BE.
  EXPECT_EQ(grid->grid[1].achievement, "AE");
  EXPECT_EQ(grid->scores_recorded, 2);
}

TEST_F(Returns, KnecExportFileByteForByte) {
  const auto grade8 = learners(8);
  // A name with a comma and quotes must stay one field.
  const auto named = *std::find_if(grade8.begin(), grade8.end(), [](const auto& r) { return !r.assessment_no.empty(); });
  ASSERT_TRUE(api::UpdateStudent(principal(), named.student_id, json::value{{"name", "Abby \"Shiku\", Kamau"}}));
  const std::uint64_t english = subjectOf(8, "English"), maths = subjectOf(8, "Mathematics");
  std::vector<api::KNECGridRow> withNumber;
  for (const auto& r : learners(8))
    if (!r.assessment_no.empty()) withNumber.push_back(r);
  // This learner has no assessment number; their score of 90 is saved, but the expected file has
  // no row for them.
  const auto missing = std::find_if(grade8.begin(), grade8.end(), [](const auto& r) { return r.assessment_no.empty(); });
  ASSERT_NE(missing, grade8.end());
  const auto& x = withNumber.at(0);  // the renamed learner sorts first
  const auto& y = withNumber.at(1);
  ASSERT_EQ(x.student_id, named.student_id);
  auto k = [](const api::KNECGridRow& r) { return std::to_string(r.student_id); };
  // Term 3 of 2031 is used only by this test, so the export holds only these scores.
  ASSERT_TRUE(api::BulkSaveKNECScores(principal(), {8, english, 3, 2031, {{k(x), 80}, {k(y), 59.5}, {k(*missing), 90}}}));
  ASSERT_TRUE(api::BulkSaveKNECScores(principal(), {8, maths, 3, 2031, {{k(x), 39}}}));
  // The file has one row per learner and learning area. A field with a comma or quote is wrapped
  // in quotes with its inner quotes doubled, and whole scores print without decimals (80, 59.5).
  auto file = api::ExportKNECCSV(principal(), 8, 3, 2031);
  ASSERT_TRUE(file) << err(file);
  // The filename carries grade, term and year.
  EXPECT_EQ(file->filename, "knec_cba_g8_t3_2031.csv");
  EXPECT_EQ(file->csv,
            "centre_code,assessment_no,admission_no,name,grade,term,year,learning_area_code,learning_area,score,achievement_level\n"
            "32512101," + x.assessment_no + "," + x.admission_no + ",\"Abby \"\"Shiku\"\", Kamau\",8,3,2031,ENG,English,80,EE\n"
            "32512101," + x.assessment_no + "," + x.admission_no + ",\"Abby \"\"Shiku\"\", Kamau\",8,3,2031,MAT,Mathematics,39,BE\n"
            "32512101," + y.assessment_no + "," + y.admission_no + "," + y.name + ",8,3,2031,ENG,English,59.5,AE\n");
  // Exporting sets the summary's last synced value.
  EXPECT_EQ(api::GetKNECCBASummary(principal())->last_synced.empty(), false);
}

TEST_F(Returns, KemisUpisAreUniqueAndTheMasterFileIsExact) {
  const auto grade7 = learners(7);
  const std::string a = grade7.at(0).admission_no, b = grade7.at(1).admission_no, c = grade7.at(2).admission_no,
                    d = grade7.at(3).admission_no, e = grade7.at(4).admission_no;
  auto first = api::ImportKEMISUPI(principal(), "admission", "adm,upi\n" + a + ",UPIAAA1\n" + b + ",UPIBBB2\n");
  ASSERT_TRUE(first) << err(first);
  EXPECT_EQ(first->imported, 2);
  // Taken by another learner, twice in one file, not a UPI: refused lines, the rest imported.
  auto second = api::ImportKEMISUPI(principal(), "admission",
                                    "adm,upi\n" + c + ",UPIAAA1\n" + d + ",UPICCC3\nNOBODY,UPIDDD4\n" + e + ",UPICCC3\n" + b + ",bad upi!\n");
  ASSERT_TRUE(second) << err(second);
  EXPECT_EQ(second->imported, 1);
  EXPECT_EQ(second->unmatched, 1);
  EXPECT_EQ(second->message, fmt::format("Imported 1 UPI(s). 1 row(s) unmatched. Refused 3 line(s): line 2: UPI UPIAAA1 belongs to {}; "
                                         "line 5: UPI UPICCC3 already given on line 3; line 6: UPI \"bad upi!\" must be 1 to 20 letters or digits.",
                                         grade7.at(0).name));
  // Swapping two learners' UPIs in one file is allowed.
  auto swap = api::ImportKEMISUPI(principal(), "admission", "adm,upi\n" + a + ",UPIBBB2\n" + b + ",UPIAAA1\n");
  EXPECT_EQ(swap->imported, 2) << swap->message;

  auto learners7 = api::GetKEMISLearners(principal(), 7);
  ASSERT_TRUE(learners7);
  // Every learner of the grade is counted either as having a UPI or as missing one.
  EXPECT_EQ(learners7->total, learners7->with_upi + learners7->missing_upi);
  auto file = api::ExportKEMISCSV(principal(), 7);
  ASSERT_TRUE(file) << err(file);
  EXPECT_EQ(file->filename, "kemis_learners_grade7.csv");
  const std::string& text = file->csv;
  EXPECT_TRUE(text.starts_with("upi,admission_no,assessment_no,name,gender,date_of_birth,grade,stream\n")) << text.substr(0, 200);
  // The file has a header plus one newline-terminated row per learner.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), learners7->total + 1);
  // Exporting also writes an upload log entry holding the file name and the learner count.
  auto exported = api::ListKEMISUploads(principal(), "export");
  ASSERT_FALSE(exported->uploads.empty());
  EXPECT_EQ(exported->uploads.front().file_name, "kemis_learners_grade7.csv");
  EXPECT_EQ(exported->uploads.front().record_count, learners7->total);
}

TEST_F(Returns, KemisUploadLogRefusesBadRecords) {
  // A type other than export or import is refused before anything is stored.
  EXPECT_EQ(err(api::CreateKEMISUpload(principal(), {"sent", 0, 1, "", ""})), kInvalid + "(type: must be one of: export, import)");
  auto made = api::CreateKEMISUpload(principal(), {"import", 7, 12, "u.csv", "pending"});
  ASSERT_TRUE(made) << err(made);
  EXPECT_EQ(made->status, "pending");
  // An update replaces the stored fields; here the record count changes from 12 to 13.
  auto changed = api::UpdateKEMISUpload(principal(), made->id, {"import", 7, 13, "u.csv", "failed"});
  EXPECT_EQ(changed->record_count, 13);
  EXPECT_TRUE(api::DeleteKEMISUpload(principal(), made->id));
  // A second delete of the same id is not_found, so the first delete removed the record.
  EXPECT_EQ(err(api::DeleteKEMISUpload(principal(), made->id)), "[not_found] No such upload record");
}

}  // namespace
}  // namespace corvalen::server::testing
