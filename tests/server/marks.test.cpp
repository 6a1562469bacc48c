// Marks and the performance views, report forms and analyses, through the
// client's own operations against the demo school.
#include <zip.h>

#include <fmt/format.h>
#include <set>

#include "api/academic.hpp"
#include "api/marks.hpp"
#include "areas/performance.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Each database helper leases its own connection. scalar gives -1 and text gives an empty string
// when the query returns no row, so a missing id shows up as a failed expectation.
class Marks : public PrincipalSuite {
 protected:
  std::int64_t scalar(const std::string& sql) {
    auto conn = srv().server().database().connection();
    return conn->scalar(sql).value_or(-1);
  }
  std::string text(const std::string& sql) {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, sql);
    return q.next() ? q.text(0) : std::string();
  }
  // The name goes into the SQL inside quotes, so only names without a quote work; the callers pass
  // fixed subject names.
  std::int64_t subject(const std::string& name) { return scalar("SELECT id FROM subjects WHERE name = '" + name + "'"); }
  // The first learner of a form and stream.
  std::int64_t learner(int form, const std::string& stream) {
    // The lowest id is taken first, so the same learner comes back on every call for a given form
    // and stream.
    return scalar(fmt::format("SELECT id FROM students WHERE form = {} AND stream = '{}' ORDER BY id LIMIT 1", form, stream));
  }
  // The stored percentage of a mark, or -1 when there is none.
  double stored(std::int64_t student, std::int64_t subjectId, const std::string& examCode, int term) {
    auto conn = srv().server().database().connection();
    // Marks are stored as raw scores against the exam's out_of and turned back into a percentage
    // here. For example, a score of 40 on an exam out of 50 reads as 80.
    db::Query q(*conn,
                "SELECT m.score * 100.0 / e.out_of FROM marks m JOIN exam_configs e ON e.id = m.exam_config_id "
                "WHERE m.student_id = ? AND m.subject_id = ? AND e.code = ? AND m.year = 2026 AND m.term = ?");
    q.bind(1, student).bind(2, subjectId).bind(3, examCode).bind(4, std::int64_t{term});
    return q.next() ? q.f64(0) : -1;
  }
  // The defaults, term 2's Opener, are the sitting most tests write to. marks is any JSON value,
  // so tests can send numbers, null or strings.
  static json::object entry(std::int64_t student, std::int64_t subjectId, json::value marks, int term = 2,
                            const std::string& exam = "Opener") {
    return {{"student_id", student}, {"subject_id", subjectId}, {"term", term}, {"year", 2026},
            {"exam_type", exam},     {"marks", std::move(marks)}};
  }
  std::string save(api::Client& as, const json::array& entries) {
    auto saved = api::SaveMarks(as, entries);
    // Returning the error text lets tests compare a refusal with its exact message.
    return saved ? "ok" : saved.error().message;
  }
  api::Client& as(const std::string& email) {
    // There is one signed-in client per email, made on first use and reused by every test in the
    // suite.
    auto& c = clients_[email];
    if (!c) c = srv().signedIn(email);
    return *c;
  }
  static void TearDownTestSuite() {
    // The map is static, so its clients are dropped here, before the base class tears the suite
    // down.
    clients_.clear();
    PrincipalSuite::TearDownTestSuite();
  }
  static inline std::map<std::string, std::unique_ptr<api::Client>> clients_;
};

// The cases are read from the demo's own assignments (one per subject and
// class-stream) and class teachers, so they hold however the demo spreads them.
TEST_F(Marks, TheMarksRightPerEntry) {
  const std::string mary = kTeacher, halima = "h.abdi@tumainihills.sc.ke";
  struct Case {
    std::string who;
    int form;
    std::string stream, subject;
    bool allowed;
  };
  // A stream of `form` where `who` teaches `subject`.
  auto taughtStream = [&](const std::string& who, int form, const std::string& subjectName) {
    // The stream is picked by stream id, so the answer stays the same however many streams
    // qualify.
    return text(fmt::format("SELECT st.name FROM teacher_assignments a JOIN staff t ON t.id = a.teacher_id "
                            "JOIN classes c ON c.id = a.class_id JOIN subjects sb ON sb.id = a.subject_id "
                            "JOIN streams st ON st.id = a.stream_id WHERE t.email = '{}' AND c.level = {} AND sb.name = '{}' "
                            "ORDER BY st.id LIMIT 1", who, form, subjectName));
  };
  // A stream of `form` where `who` neither teaches `subject` nor is the class teacher.
  auto foreignStream = [&](const std::string& who, int form, const std::string& subjectName) {
    // A stream counts as foreign when no assignment of the teacher to that subject covers it and
    // no class-teacher post does either. A stream_id of 0 in either table covers every stream of
    // the class.
    return text(fmt::format("SELECT st.name FROM streams st JOIN classes c ON c.school_id = st.school_id AND c.level = {1} "
                            "JOIN staff t ON t.email = '{0}' WHERE st.school_id = 1 "
                            "AND NOT EXISTS (SELECT 1 FROM teacher_assignments a JOIN subjects sb ON sb.id = a.subject_id "
                            "  WHERE a.teacher_id = t.id AND a.class_id = c.id AND a.stream_id IN (0, st.id) AND sb.name = '{2}') "
                            "AND NOT EXISTS (SELECT 1 FROM class_teachers ct WHERE ct.teacher_id = t.id AND ct.class_id = c.id "
                            "  AND ct.stream_id IN (0, st.id)) ORDER BY st.id LIMIT 1", who, form, subjectName));
  };
  // The form and stream `who` is class teacher of.
  auto classOf = [&](const std::string& who) {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT c.level, st.name FROM class_teachers ct JOIN staff t ON t.id = ct.teacher_id "
                       "JOIN classes c ON c.id = ct.class_id JOIN streams st ON st.id = ct.stream_id WHERE t.email = ? "
                       "ORDER BY c.level, st.id LIMIT 1");
    q.bind(1, who);
    // A result of {0, ""} means the teacher is class teacher of nothing, and the asserts below
    // turn that into a failure.
    return q.next() ? std::pair{static_cast<int>(q.i64(0)), q.text(1)} : std::pair{0, std::string()};
  };
  const auto [maryForm, maryStream] = classOf(mary);
  const auto [halimaForm, halimaStream] = classOf(halima);
  ASSERT_GT(maryForm, 0);
  ASSERT_GT(halimaForm, 0);
  // This is a stream of Mary's own form where she neither teaches Mathematics nor is class
  // teacher. It is used again later for the resend checks.
  const std::string maryElsewhere = foreignStream(mary, maryForm, "Mathematics");
  const Case cases[] = {
      {mary, 3, taughtStream(mary, 3, "English"), "English", true},             // her subject and stream
      {mary, 3, foreignStream(mary, 3, "English"), "English", false},           // her subject, another teacher's stream
      {mary, maryForm, maryStream, "Mathematics", true},                        // her class as class teacher
      {mary, maryForm, maryElsewhere, "Mathematics", false},                    // neither
      {halima, 1, taughtStream(halima, 1, "Biology"), "Biology", true},         // her subject and stream
      {halima, 2, foreignStream(halima, 2, "Biology"), "Biology", false},       // her subject, another teacher's stream
      {halima, halimaForm, halimaStream, "Chemistry", true},                    // her class as class teacher
      {kPrincipal, 4, "West", "Agriculture", true},                             // an academic administrator
  };
  // Every case needs a stream the demo really has. An empty name stops the test before anything is
  // saved.
  for (const auto& c : cases) ASSERT_FALSE(c.stream.empty()) << c.who << " " << c.subject << " Form " << c.form << ": the demo has no such stream";
  // The mark is pre-incremented for each case, so every save writes a new value (52, 53, ...). The
  // stored check can then match only this case's own write.
  double mark = 51;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who + " " + c.subject + " Form " + std::to_string(c.form) + " " + c.stream);
    const auto student = learner(c.form, c.stream);
    const auto subjectId = subject(c.subject);
    std::string result = save(as(c.who), json::array{entry(student, subjectId, ++mark)});
    if (c.allowed) {
      EXPECT_EQ(result, "ok");
      EXPECT_NEAR(stored(student, subjectId, "opener", 2), mark, 1e-9);
    } else {
      // Index 0 is the only entry sent, and a refused batch stores nothing.
      EXPECT_EQ(result, "[forbidden] You are not authorised to enter some of these marks "
                        "(0: you may not enter marks for this subject and class)");
      EXPECT_EQ(stored(student, subjectId, "opener", 2), -1);
    }
    // The permission check agrees, and answers for the signed-in member
    // whatever staff id the query names.
    auto classId = scalar(fmt::format("SELECT id FROM classes WHERE level = {}", c.form));
    auto streamId = scalar("SELECT id FROM streams WHERE name = '" + c.stream + "'");
    EXPECT_EQ(*api::CheckMarksPermission(as(c.who), 1, "owner", classId, streamId, subjectId), c.allowed);
  }

  // Resending a mark unchanged needs no right: the screens send whole grids.
  const auto west = learner(maryForm, maryElsewhere), maths = subject("Mathematics");
  // The principal writes 64 first, so Mary's later resends meet an existing mark.
  ASSERT_EQ(save(as(kPrincipal), {entry(west, maths, 64)}), "ok");
  // Mary may send the stored 64 unchanged beside a mark for her own class. Changing it to 65, or
  // deleting it with -1, is refused, and 64 stays.
  EXPECT_EQ(save(as(mary), {entry(west, maths, 64), entry(learner(maryForm, maryStream), maths, 70)}), "ok");
  EXPECT_NE(save(as(mary), {entry(west, maths, 65)}), "ok");
  EXPECT_NE(save(as(mary), {entry(west, maths, -1)}), "ok");
  EXPECT_NEAR(stored(west, maths, "opener", 2), 64, 1e-9);

  // Mary's authorised subjects: English and, as a class teacher, every subject
  // of Form 2; the principal may mark all.
  auto subjects = api::GetAuthorisedSubjects(as(mary), 0, "", 0, 0);
  ASSERT_TRUE(subjects);
  // all is false for Mary, so the subject list is what bounds her.
  EXPECT_FALSE(subjects->at("all").as_bool());
  EXPECT_EQ(subjects->at("subjects").as_array().size(), 11u) << "Form 2 takes all but Computer Studies";
  EXPECT_TRUE(api::GetAuthorisedSubjects(principal(), 0, "", 0, 0)->at("all").as_bool());
}

TEST_F(Marks, OneBadEntrySavesNothingAndNamesTheEntry) {
  const auto a = learner(1, "East"), b = learner(1, "West"), maths = subject("Mathematics");
  struct Case {
    json::value bad;
    std::string error;
  };
  // The good entry at index 0 is always sent first, so each error names index 1. The last-but-one
  // case repeats entry 0's student, subject and sitting.
  const Case cases[] = {
      {entry(b, maths, 101), "(1.marks: must be a number from 0 to 100, -1 or null)"},
      {entry(b, maths, "50"), "(1.marks: must be a number from 0 to 100, -1 or null)"},
      {entry(b, maths, -2), "(1.marks: must be a number from 0 to 100, -1 or null)"},
      {entry(b, 999999, 50), "(1.subject_id: names no subject of this school)"},
      {entry(999999, maths, 50), "(1.student_id: names no student of this school)"},
      {entry(b, maths, 50, 4), "(1.term: must be 1, 2 or 3)"},
      {entry(b, maths, 50, 2, "Finals"), "(1.exam_type: names no exam of this school)"},
      {entry(a, maths, 50), "(1: repeats entry 0)"},
      {json::value("x"), "(1: must be a mark entry object)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c.bad));
    EXPECT_EQ(save(principal(), json::array{entry(a, maths, 77), c.bad}), kInvalid + c.error);
    EXPECT_EQ(stored(a, maths, "opener", 2), -1) << "the good entry was not saved either";
  }
  // A body that is an object rather than a list is refused before any entry is read.
  auto notAList = principal().doJSON("POST", "/edu/api/v1/academic/marks", json::value{{"marks", 1}});
  EXPECT_EQ(errorText(notAList), "[invalid_json] The request body must be a list of mark entries");
}

TEST_F(Marks, MinusOneDeletesAndNullLeavesTheMark) {
  const auto s = learner(3, "West"), geo = subject("Geography");
  // 66.5 shows that marks keep their decimals. Null and a missing marks key both leave the stored
  // mark alone; only -1 deletes it.
  ASSERT_EQ(save(principal(), {entry(s, geo, 66.5)}), "ok");
  EXPECT_NEAR(stored(s, geo, "opener", 2), 66.5, 1e-9);
  ASSERT_EQ(save(principal(), {entry(s, geo, nullptr)}), "ok");
  EXPECT_NEAR(stored(s, geo, "opener", 2), 66.5, 1e-9);
  json::object missing = entry(s, geo, 0);
  missing.erase("marks");
  ASSERT_EQ(save(principal(), {missing}), "ok");
  EXPECT_NEAR(stored(s, geo, "opener", 2), 66.5, 1e-9);
  ASSERT_EQ(save(principal(), {entry(s, geo, -1)}), "ok");
  EXPECT_EQ(stored(s, geo, "opener", 2), -1);
  ASSERT_EQ(save(principal(), {entry(s, geo, -1)}), "ok") << "deleting what is not there changes nothing";

  // Marks travel as percentages whatever the exam is out of (Mid Term: 50).
  ASSERT_EQ(save(principal(), {entry(s, geo, 80, 2, "Mid Term")}), "ok");
  // 80 percent of an exam out of 50 is stored as a score of 40.
  EXPECT_EQ(scalar(fmt::format("SELECT CAST(m.score AS INTEGER) FROM marks m JOIN exam_configs e ON e.id = m.exam_config_id "
                               "WHERE m.student_id = {} AND m.subject_id = {} AND e.code = 'midterm' AND m.term = 2", s, geo)),
            40);
  // The performance view turns the score back into the percentage, 80, and is asked for the exam
  // as Midterm, another spelling of Mid Term.
  auto perf = api::GetClassPerformance(principal(), "Form 3", "West", std::to_string(geo), "2", "Midterm");
  ASSERT_TRUE(perf);
  bool found = false;
  for (const auto& r : perf->at("results").as_array())
    if (r.at("student_id").to_number<std::int64_t>() == s) found = r.at("marks").to_number<double>() == 80;
  EXPECT_TRUE(found);
  for (const auto& st : perf->at("students").as_array()) EXPECT_EQ(st.at("remote_id"), st.at("id"));
}

TEST_F(Marks, ExamTypesByCodeOrNameIgnoringCaseAndSpaces) {
  // Endterm by code is the reference. Every other spelling must give an identical summary, while a
  // different exam must not.
  auto endterm = api::GetClassesPerformanceSummary(principal(), "1", "Endterm");
  ASSERT_TRUE(endterm);
  ASSERT_FALSE(endterm->as_array().empty());
  for (const std::string spelling : {"End Term", "end term", "ENDTERM", "End-Term"})
    EXPECT_EQ(*api::GetClassesPerformanceSummary(principal(), "1", spelling), *endterm) << spelling;
  EXPECT_EQ(*api::GetClassesPerformanceSummary(principal(), "1", "CAT 1"),
            *api::GetClassesPerformanceSummary(principal(), "1", "CAT1"));
  EXPECT_NE(*api::GetClassesPerformanceSummary(principal(), "1", "Opener"), *endterm);
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/academic/performance-summary", api::Query{{"exam_type", "Finals"}})),
            "[invalid_query] Some query values are invalid (exam_type: names no exam of this school: Finals)");
}

TEST_F(Marks, SummaryRowsAndLearnersAtRisk) {
  auto rows = api::GetClassesPerformanceSummary(principal(), "1", "Endterm");
  ASSERT_TRUE(rows);
  // Forms 1-2 take eleven subjects in three streams, Forms 3-4 eight.
  EXPECT_EQ(rows->as_array().size(), 2u * 3 * 11 + 2u * 3 * 8);
  const auto& first = rows->as_array().front().as_object();
  EXPECT_EQ(first.at("class"), "Form 1 East");
  EXPECT_EQ(first.at("class_name"), "Form 1");
  EXPECT_EQ(first.at("stream"), "East");
  EXPECT_EQ(first.at("student_count"), 25);
  for (const char* key : {"subject", "mean_score", "mean_grade"}) EXPECT_TRUE(first.contains(key)) << key;

  auto risky = api::GetAtRiskStudents(principal(), "1", "Endterm");
  ASSERT_TRUE(risky);
  ASSERT_FALSE(risky->as_array().empty()) << "the demo school has learners who need support";
  double last = 0;
  // At risk means a mean below 40. Rows come lowest mean first, and each row's weakest subject
  // mark is no higher than its mean.
  for (const auto& r : risky->as_array()) {
    double mean = r.at("marks").to_number<double>();
    EXPECT_LT(mean, 40);
    EXPECT_GE(mean, last) << "lowest first";
    last = mean;
    EXPECT_LE(r.at("subject_marks").to_number<double>(), mean) << "the weakest subject is at most the mean";
    EXPECT_FALSE(r.at("subject").as_string().empty());
  }
  // The routine the dashboard calls gives the same learners.
  auto conn = srv().server().database().connection();
  // The exam is looked up here by its name, End Term, to show that the routine agrees with the API
  // queried as Endterm.
  performance::Sitting sitting{2026, 1, *performance::examByType(*conn, 1, "End Term")};
  EXPECT_EQ(performance::atRisk(*conn, 1, sitting).size(), risky->as_array().size());
}

TEST_F(Marks, RankingsShareARankOnATie) {
  // Term 3's Opener has no marks yet: three learners of Form 1 North, two tied.
  const auto chem = subject("Chemistry");
  std::vector<std::int64_t> ids;
  {
    auto conn = srv().server().database().connection();
    db::Query q(*conn, "SELECT id FROM students WHERE form = 1 AND stream = 'North' ORDER BY id LIMIT 3");
    while (q.next()) ids.push_back(q.i64(0));
  }
  // Scores of 60, 75 and 75 rank as 1, 1, 3: the tied pair share first place and the next rank
  // skips to 3. The 60 comes last, with grade B-.
  ASSERT_EQ(save(principal(), {entry(ids[0], chem, 60, 3), entry(ids[1], chem, 75, 3), entry(ids[2], chem, 75, 3)}),
            "ok");
  auto ranks = api::GetClassRankings(principal(), "Form 1", "North", "3", "Opener");
  ASSERT_TRUE(ranks);
  ASSERT_EQ(ranks->as_array().size(), 3u);
  std::vector<std::int64_t> got;
  for (const auto& r : ranks->as_array()) got.push_back(r.at("rank").to_number<std::int64_t>());
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 1, 3}));
  EXPECT_EQ(ranks->as_array()[2].at("mean").to_number<double>(), 60);
  EXPECT_EQ(ranks->as_array()[2].at("grade"), "B-");

  // The matrix keys marks by subject id.
  auto matrix = api::GetClassMatrix(principal(), "Form 1", "North", 3, "Opener");
  ASSERT_TRUE(matrix);
  EXPECT_EQ(matrix->at("students").as_array().size(), 25u);
  EXPECT_EQ(matrix->at("subjects").as_array().size(), 11u);
  for (const auto& s : matrix->at("students").as_array())
    if (s.at("id").to_number<std::int64_t>() == ids[1])
      EXPECT_EQ(s.at("marks").at(std::to_string(chem)).to_number<double>(), 75);
}

TEST_F(Marks, StudentReportAndRemarks) {
  const auto s = learner(2, "East");
  const std::string remarks = R"({"student_id":)" + std::to_string(s) +
                              R"(,"term":1,"year":2026,"exam_type":"End Term","class_teacher_remarks":"Steady work."})";
  // The class teacher saves only the class teacher's remark, under End Term. The principal then
  // saves only the principal's remark, under Endterm, and both must end up on one report.
  ASSERT_TRUE(api::SaveReportRemarks(as(kTeacher), json::parse(remarks)));
  // Saving one remark keeps the other.
  ASSERT_TRUE(api::SaveReportRemarks(principal(), json::value{{"student_id", s}, {"term", 1}, {"year", 2026},
                                                              {"exam_type", "Endterm"}, {"principal_remarks", "Well done."}}));
  auto report = api::GetStudentReport(principal(), s, 1, 2026, "End Term");
  ASSERT_TRUE(report);
  const auto& r = report->as_object();
  for (const char* key : {"student_name", "admission_number", "form", "stream", "assessment_number", "subjects",
                          "total_marks", "average_grade", "mean_grade"})
    EXPECT_TRUE(r.contains(key)) << key;
  EXPECT_EQ(r.at("class_teacher_remarks"), "Steady work.");
  EXPECT_EQ(r.at("principal_remarks"), "Well done.");
  // Term 1 closes on 2026-04-02, and the report's opening date is term 2's. After term 3 of 2025
  // the next opening is 2026-01-05, in the following year.
  EXPECT_EQ(r.at("closing_date"), "2026-04-02");
  EXPECT_EQ(r.at("opening_date"), "2026-04-27") << "the next term's opening";
  EXPECT_EQ(r.at("subjects").as_array().size(), 11u);
  EXPECT_EQ(api::GetStudentReport(principal(), s, 3, 2025, "End Term")->at("opening_date"), "2026-01-05");
  // The overview carries the saved remarks for the dialog.
  auto overview = api::GetReportFormsOverview(principal(), std::map<std::string, json::value>{
                                                               {"class", "Form 2"}, {"stream", "East"}, {"term", 1}, {"exam_type", "Endterm"}});
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->at("students").as_array().size(), 25u);
  EXPECT_EQ(overview->at("performance").as_array().size(), 25u);
  for (const auto& st : overview->at("students").as_array())
    if (st.at("id").to_number<std::int64_t>() == s) EXPECT_EQ(st.at("principal_remarks"), "Well done.");

  // The clerk (dashboard and students only) may not write remarks.
  EXPECT_EQ(errorText(as(kClerk).doJSON("POST", "/edu/api/v1/reports/remarks", json::parse(remarks))),
            "[forbidden] You do not have permission to edit academic");
}

// The document's entries: name and bytes.
std::vector<std::pair<std::string, std::string>> unzip(const std::string& bytes) {
  // Entries come back in archive order. If the bytes are not a zip archive the list is empty,
  // which the callers' size checks then catch.
  std::vector<std::pair<std::string, std::string>> out;
  zip_error_t error;
  zip_error_init(&error);
  // Freeing flag 0 leaves the buffer owned by bytes, which outlives zip_close.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    // Each entry is read whole into a string sized from its stat.
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, content.data(), st.size);
    zip_fclose(file);
    out.emplace_back(st.name, std::move(content));
  }
  zip_close(archive);
  return out;
}

TEST_F(Marks, ReportFormsAsPdfZipOrItsDescription) {
  // The request goes through the principal's HTTP client, so the session goes with it. An empty
  // accept sends no Accept header, which yields the binary file, zip or PDF.
  auto post = [&](const std::string& path, const std::string& body, const std::string& accept) {
    api::HttpRequest request{"POST", srv().url() + "/edu/api/v1/reports/" + path,
                             {{"Content-Type", "application/json"}}, body};
    if (!accept.empty()) request.headers.emplace_back("Accept", accept);
    auto reply = principal().GetHTTPClient().send(request);
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  };
  auto bulk = post("forms/generate-bulk", R"({"classes":["Form 2 East"],"term":1,"year":2026,"exam_type":"Endterm"})", "");
  ASSERT_EQ(bulk.status, 200);
  EXPECT_EQ(bulk.header("Content-Type"), "application/zip");
  // The file name is built from the class with spaces turned into underscores, then the term and
  // the year.
  EXPECT_NE(bulk.header("Content-Disposition").find("Report_Forms_Form_2_East_T1_2026.zip"), std::string::npos);
  auto files = unzip(bulk.body);
  ASSERT_EQ(files.size(), 25u) << "one form per learner of the stream";
  std::set<std::string> names;
  for (const auto& [name, pdf] : files) {
    names.insert(name);
    EXPECT_TRUE(name.ends_with(".pdf")) << name;
    EXPECT_TRUE(pdf.starts_with("%PDF-")) << name;
    EXPECT_NE(pdf.find("%%EOF"), std::string::npos) << name;
  }
  // The names must also be distinct, or entries would overwrite each other when unpacked.
  EXPECT_EQ(names.size(), 25u);

  // A missing term, year and exam mean this term's End Term; JSON asks for a description.
  auto described = api::GenerateBulkReportForms(principal(), json::value{{"classes", json::array{""}}});
  ASSERT_TRUE(described);
  EXPECT_EQ(described->at("students"), 300 + 240) << "every active learner: the Forms and the Junior School";
  EXPECT_EQ(described->at("exam_type"), "End Term");
  EXPECT_EQ(described->at("file_name"), "Report_Forms_All_T1_2026.zip");
  EXPECT_FALSE(described->as_object().contains("bytes"));

  const auto s = learner(4, "North");
  auto one = post("forms/generate", fmt::format(R"({{"class":"Form 4 North","student_id":{},"term":1,"year":2026}})", s), "");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.header("Content-Type"), "application/pdf");
  EXPECT_TRUE(one.body.starts_with("%PDF-"));
  EXPECT_NE(one.header("Content-Disposition").find(".pdf\""), std::string::npos);
  // With only a student id, term, year and exam take their defaults, and the description's file
  // name still ends in .pdf.
  auto oneDescribed = api::GenerateReportForms(principal(), json::value{{"student_id", s}});
  ASSERT_TRUE(oneDescribed);
  EXPECT_TRUE(oneDescribed->at("file_name").as_string().ends_with(".pdf"));

  auto unknown = api::GenerateBulkReportForms(principal(), json::value{{"classes", json::array{"Form 9"}}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, kInvalid + "(class: names no class of this school: Form 9)");
}

TEST_F(Marks, AnalysesAndTheFinancialSummaryByAccept) {
  auto grades = api::GetPerformanceTrends(principal(), json::object{});
  ASSERT_TRUE(grades);
  std::int64_t learners = 0;
  for (const auto& r : grades->as_array()) learners += r.at("count").to_number<std::int64_t>();
  // Summing the count of every grade row gives the number of learners graded.
  EXPECT_EQ(learners, 300) << "every learner with marks this term, once";

  auto enrolment = api::GetEnrollment(principal(), json::object{});
  ASSERT_TRUE(enrolment);
  ASSERT_EQ(enrolment->as_array().size(), 7u) << "Forms 1-4 and the Junior School's Grades 7-9";
  EXPECT_EQ(enrolment->as_array()[0].at("form").to_number<std::int64_t>(), 1);
  // Form 1 has three streams of 25, so its boys and girls add up to 75.
  EXPECT_EQ(enrolment->as_array()[0].at("boys").to_number<std::int64_t>() +
                enrolment->as_array()[0].at("girls").to_number<std::int64_t>(),
            75);

  // A teacher's lessons a week come from the assignments; the demo's generated
  // week places every Form lesson, so a Form teacher's match the stored week.
  // (The Junior School's grades are seeded after that week: they wait for a Generate.)
  auto staff = api::GetStaffActivity(principal(), json::object{});
  ASSERT_TRUE(staff);
  ASSERT_FALSE(staff->as_array().empty());
  int formTeachers = 0;
  for (const auto& r : staff->as_array()) {
    const auto id = r.at("staff_id").to_number<std::int64_t>();
    // Teachers with any class outside the Forms are skipped, since the Junior School's lessons are
    // not yet in the stored week. Each remaining teacher's weekly lessons must equal their
    // timetable slots.
    if (scalar(fmt::format("SELECT COUNT(*) FROM teacher_assignments a JOIN classes c ON c.id = a.class_id "
                           "WHERE a.teacher_id = {} AND c.name NOT LIKE 'Form %'", id)) > 0)
      continue;
    ++formTeachers;
    EXPECT_EQ(r.at("lessons").to_number<std::int64_t>(),
              scalar(fmt::format("SELECT COUNT(*) FROM timetable_slots WHERE teacher_id = {}", r.at("staff_id").to_number<std::int64_t>())))
        << r.at("staff_name");
  }
  // This guards against the filter skipping everyone, which would leave the loop checking nothing.
  EXPECT_GE(formTeachers, 10) << "the Form teachers were all skipped";

  // Expected: every active learner's term fee; collected: money in the
  // payments book, bursaries and other credits left out.
  auto money = api::GetFinancialSummary(principal(), json::object{});
  ASSERT_TRUE(money);
  // With no term given there are three rows, one per term; asking for term 2 alone gives one.
  ASSERT_EQ(money->as_array().size(), 3u);
  const auto& term1 = money->as_array()[0];
  EXPECT_EQ(term1.at("term"), 1);
  // Expected is the sum, over active learners, of their form's 2026 term-1 fee, turned from cents
  // into shillings by dividing by 100.
  EXPECT_DOUBLE_EQ(term1.at("total_expected").to_number<double>(),
                   scalar("SELECT SUM(tf.amount_cents) FROM students s JOIN term_fees tf ON tf.form = s.form "
                          "AND tf.year = 2026 AND tf.term = 1 WHERE s.is_active = 1") / 100.0);
  const double paid = term1.at("total_paid").to_number<double>();
  EXPECT_GT(paid, 0);
  // Collected must be positive yet below all term-1 payments, because the payments include the
  // demo's bursary credits.
  EXPECT_LT(paid, scalar("SELECT SUM(amount_cents) FROM payments WHERE year = 2026 AND term = 1") / 100.0)
      << "the demo's bursary credits are not money collected";
  EXPECT_EQ(api::GetFinancialSummary(principal(), json::value{{"term", 2}})->as_array().size(), 1u);
  // Posted directly with no Accept header, the summary comes back as a PDF named for its term and
  // year.
  auto pdf = principal().GetHTTPClient().send({"POST", srv().url() + "/edu/api/v1/reports/financial-summary",
                                               {{"Content-Type", "application/json"}}, R"({"term":2,"year":2026})"});
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->header("Content-Type"), "application/pdf");
  EXPECT_TRUE(pdf->body.starts_with("%PDF-"));
  EXPECT_NE(pdf->header("Content-Disposition").find("Financial_Summary_Term2_2026.pdf"), std::string::npos);
}

TEST_F(Marks, ClassPerformanceServesBothQueriesUnderTheirOwnGates) {
  // The structure screens' subject-only query still answers the classes taking it.
  auto classes = api::GetSubjectClasses(principal(), subject("Mathematics"));
  ASSERT_TRUE(classes);
  // Mathematics is taken by Forms 1 to 4 and Grades 7 to 9, seven classes in all.
  EXPECT_EQ(classes->as_array().size(), 4u + 3) << "the Forms and Grades 7-9";
  // The bursar has neither classes nor departments rights.
  auto& bursar = as(kBursar);
  // The same endpoint checks a different right depending on the query: a class query needs the
  // classes right and a subject query needs the departments right.
  EXPECT_EQ(errorText(bursar.get("/edu/api/v1/academic/class-performance", api::Query{{"class", "Form 1"}})),
            "[forbidden] You do not have permission to view classes");
  EXPECT_EQ(errorText(bursar.get("/edu/api/v1/academic/class-performance", api::Query{{"subject_id", "1"}})),
            "[forbidden] You do not have permission to view departments");
  EXPECT_EQ(errorText(principal().get("/edu/api/v1/academic/rankings", api::Query{{"class", "Form 9"}})),
            "[invalid_query] Some query values are invalid (class: names no class of this school: Form 9)");
}

}  // namespace
}  // namespace corvalen::server::testing
