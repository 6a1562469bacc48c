// The school's structure as the server keeps it: the seeded school read
// through the client's own operations, the write rules of each part, and bad
// or hostile input.
#include "api/academic.hpp"
#include "api/students.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Test fixture for the school's structure. Its helpers find seeded records by name or level
// through the client's own list operations, so the tests never hard-code ids. Each helper fetches
// the list again on every call and so sees the latest writes.
class Structure : public PrincipalSuite {
 protected:

  // Returns the id of the first subject whose name matches exactly. With no match it records a
  // non-fatal failure and returns 0. The test then goes on with that 0.
  std::uint64_t subjectId(const std::string& name) {
    auto list = api::ListSubjects(principal());
    for (const auto& s : *list)
      if (s.name == name) return s.id;
    ADD_FAILURE() << "no subject " << name;
    return 0;
  }
  // Works like subjectId but over the streams list. A name that matches nothing gives a non-fatal
  // failure and 0.
  std::uint64_t streamId(const std::string& name) {
    auto list = api::ListStreams(principal());
    for (const auto& s : *list)
      if (s.name == name) return s.id;
    ADD_FAILURE() << "no stream " << name;
    return 0;
  }
  // Returns a copy of the first class at the given level, or nullopt if none. Tests call it again
  // after each write to read the class's current subjects. The nullopt lets a test assert that a
  // class is gone.
  std::optional<api::AcademicClass> classOf(int level) {
    auto list = api::ListClasses(principal());
    for (auto& c : *list)
      if (c.level == level) return c;
    return std::nullopt;
  }
};

// The demo's lists: the secondary school's Forms and the Junior School's three
// grades, their twelve subjects and six more learning areas, five departments and CBC.
constexpr std::size_t kClasses = 4 + 3, kSubjects = 12 + 6, kDepartments = 5 + 1;

TEST_F(Structure, TheSeededSchoolFillsEveryList) {
  auto all = api::ListClasses(principal());
  ASSERT_TRUE(all) << all.error().message;
  // The Forms; the Junior School's grades follow them.
  std::vector<api::AcademicClass> forms;
  // Only names starting with "Form " are kept, which leaves out the Junior School's grades. The
  // index checks below rely on the list order being Form 1 to Form 4.
  for (const auto& c : *all)
    if (c.name.starts_with("Form ")) forms.push_back(c);
  const auto* classes = &forms;
  ASSERT_EQ(classes->size(), 4u);
  EXPECT_EQ(all->size(), kClasses);
  EXPECT_EQ((*classes)[0].name, "Form 1");
  EXPECT_EQ((*classes)[0].school_id, 1u);
  // Forms 1-2 take eleven common subjects; Forms 3-4 six common and two per stream.
  EXPECT_EQ((*classes)[0].subjects.size(), 11u);
  // Form 4 has six common subjects plus two for each of three streams: 6 + 3 × 2 = 12 rows.
  ASSERT_EQ((*classes)[3].subjects.size(), 6u + 3 * 2);
  for (const auto& s : (*classes)[3].subjects) {
    // Each class-subject row carries its joined subject record. That record's id must match the
    // row's own subject_id.
    ASSERT_TRUE(s.subject);
    EXPECT_EQ(s.subject->id, s.subject_id);
    EXPECT_GE(s.lessons_per_week, 4);
  }

  EXPECT_EQ(api::ListStreams(principal())->size(), 3u);
  auto subjects = api::ListSubjects(principal());
  ASSERT_TRUE(subjects);
  // The secondary school's twelve and the six learning areas the Junior School adds.
  EXPECT_EQ(subjects->size(), kSubjects);
  auto departments = api::ListDepartments(principal());
  ASSERT_TRUE(departments);
  EXPECT_EQ(departments->size(), kDepartments);
  // Subjects name their department as text, so the match is by name. Every seeded subject must
  // name a department that exists.
  for (const auto& s : *subjects)
    EXPECT_TRUE(std::any_of(departments->begin(), departments->end(),
                            [&](const auto& d) { return d.name == s.department; }))
        << s.name;

  auto teachers = api::ListTeachers(principal());
  ASSERT_TRUE(teachers) << teachers.error().message;
  // The core eight, the eleven the timetable's demo adds so a full week fits, and
  // the Junior School's eighteen (two per learning area).
  EXPECT_EQ(teachers->size(), 19u + 18);
  // Every listed teacher has the Teacher role, a subject, and at least one assignment. Each
  // assignment joins its staff, subject, class and stream.
  for (const auto& t : *teachers) {
    EXPECT_EQ(t.staff.role, "Teacher");
    EXPECT_FALSE(t.staff.subject.empty()) << t.staff.name;
    ASSERT_FALSE(t.assignments.empty()) << t.staff.name;
    for (const auto& a : t.assignments) {
      // ASSERT stops the test here if a join is missing, before the dereferences on the next
      // lines.
      ASSERT_TRUE(a && a->staff && a->subject && a->class_);
      EXPECT_EQ(a->teacher_id, t.staff.id);
      EXPECT_TRUE(a->stream) << "the timetable's demo teaches each subject per class-stream";
    }
  }
  auto assignments = api::ListTeacherAssignments(principal());
  ASSERT_TRUE(assignments);
  // 114 + 81 = 195 assignments in all.
  EXPECT_EQ(assignments->size(), 114u + 81) << "one per subject of each class-stream (the Junior School's nine areas in 9)";

  auto classTeachers = api::ListClassTeachers(principal());
  ASSERT_TRUE(classTeachers);
  // There are twelve seeded class-teacher rows, and each carries a resolved teacher and stream
  // name.
  ASSERT_EQ(classTeachers->size(), 12u);
  for (const auto& ct : *classTeachers) {
    EXPECT_FALSE(ct.teacher_name.empty());
    EXPECT_FALSE(ct.stream_name.empty());
  }

  auto terms = api::ListTermDates(principal());
  ASSERT_TRUE(terms);
  // This year's calendar and last year's (other tests may add a later year).
  EXPECT_EQ(std::count_if(terms->begin(), terms->end(), [](const auto& t) { return t.year == 2026; }), 3);
  EXPECT_EQ(std::count_if(terms->begin(), terms->end(), [](const auto& t) { return t.year == 2025; }), 3);
  auto first = std::find_if(terms->begin(), terms->end(), [](const auto& t) { return t.year == 2026 && t.term == 1; });
  ASSERT_NE(first, terms->end());
  EXPECT_EQ(first->opening_date, "2026-01-05");
  EXPECT_EQ(first->start_date, "2026-01-05");
  // Both names come from the server itself, not from the client's filling in.
  auto rawTerms = dataOf(principal().get("/edu/api/v1/term-dates"));
  for (const auto& t : rawTerms.as_array()) EXPECT_EQ(t.at("closing_date"), t.at("end_date"));

  auto exams = api::ListExamConfigs(principal());
  ASSERT_TRUE(exams);
  ASSERT_EQ(exams->size(), 5u);  // the four that count and the Opener
  double weights = 0;
  // Only configs with calculate_aggregate add to the sum, so the Opener's weight is left out. The
  // four that count must add up to exactly 100.
  for (const auto& e : *exams) weights += e.calculate_aggregate ? e.weight : 0;
  EXPECT_DOUBLE_EQ(weights, 100);

  // Subject id 0 gives all four seeded restrictions; Computer Studies alone has two of them.
  EXPECT_EQ(api::ListSubjectRestrictions(principal(), 0)->size(), 4u);
  auto computing = api::ListSubjectRestrictions(principal(), subjectId("Computer Studies"));
  ASSERT_TRUE(computing);
  ASSERT_EQ(computing->size(), 2u);
  // This depends on the server listing the North stream's restriction first.
  EXPECT_EQ((*computing)[0].stream_id, streamId("North"));

  auto maths = api::GetSubjectClasses(principal(), subjectId("Mathematics"));
  ASSERT_TRUE(maths);
  // There is one row per class that takes Mathematics: the four Forms and Grades 7–9, so 4 + 3 =
  // 7.
  ASSERT_EQ(maths->as_array().size(), 4u + 3) << "the Forms and Grades 7-9";
  for (const auto& row : maths->as_array()) {
    // Levels above 4 are the Junior School's grades, which are skipped.
    if (row.at("level").to_number<int>() > 4) continue;  // the grades have no marks yet
    // Each Form has 75 students: three streams of 25, as the students tests also show.
    EXPECT_EQ(row.at("students"), 75);
    EXPECT_TRUE(row.at("mean_score").is_double()) << "results come from the seeded marks";
  }
}

TEST_F(Structure, ClassesStreamsAndTheirSubjects) {
  // The class uses level 5 because no seeded class has it, so classOf(5) finds only this class.
  // Create and update both take a name and a level.
  auto created = api::CreateClass(principal(), "Form 5 Bridging", 5);
  ASSERT_TRUE(created) << created.error().message;
  auto id = created->at("id").to_number<std::uint64_t>();
  ASSERT_TRUE(api::UpdateClass(principal(), id, "Form 5", 5));
  auto form5 = classOf(5);
  ASSERT_TRUE(form5);
  EXPECT_EQ(form5->name, "Form 5");
  // A new class starts with no subjects until a stream's set is saved.
  EXPECT_TRUE(form5->subjects.empty());

  const auto maths = subjectId("Mathematics"), physics = subjectId("Physics"), east = streamId("East");
  // Stream id 0 is the common set for all streams. lessons_per_week is keyed by the subject id as
  // text, because JSON object keys are strings. Physics has no entry, so it gets the server's
  // default.
  json::value common = {{"stream_id", 0}, {"subject_ids", {maths, physics}},
                        {"lessons_per_week", {{std::to_string(maths), 8}}}};
  ASSERT_TRUE(api::UpdateClassSubjects(principal(), id, common));
  ASSERT_TRUE(api::UpdateClassSubjects(principal(), id, json::value{{"stream_id", east}, {"subject_ids", {physics}}}));
  form5 = classOf(5);
  // The class now has three rows: maths and physics in the common set, and physics again for East.
  ASSERT_EQ(form5->subjects.size(), 3u);
  // The common rows come first, maths before physics; the index checks below depend on this order.
  EXPECT_EQ(form5->subjects[0].subject_id, maths);
  EXPECT_EQ(form5->subjects[0].lessons_per_week, 8);
  EXPECT_EQ(form5->subjects[1].lessons_per_week, 5) << "the default for a subject without a figure";
  EXPECT_EQ(form5->subjects[2].stream_id, east);
  // Saving a stream's set again replaces only that stream's subjects.
  ASSERT_TRUE(api::UpdateClassSubjects(principal(), id, json::value{{"stream_id", 0}, {"subject_ids", json::array{}}}));
  form5 = classOf(5);
  ASSERT_EQ(form5->subjects.size(), 1u);
  EXPECT_EQ(form5->subjects[0].stream_id, east);

  // AssignSubjectToClasses replaces the subject's whole class list. Form 5 goes from 1 to 2 rows,
  // and Form 1 drops from 11 to 10 because physics is taken from it.
  ASSERT_TRUE(api::AssignSubjectToClasses(principal(), physics, json::value{{"class_ids", {id}}}));
  EXPECT_EQ(classOf(5)->subjects.size(), 2u);
  EXPECT_EQ(classOf(1)->subjects.size(), 10u) << "physics now goes to Form 5 only (all streams)";
  // Physics goes back to Forms 1–4 so that later tests see the seeded eleven subjects in Form 1.
  ASSERT_TRUE(api::AssignSubjectToClasses(principal(), physics,
                                          json::value{{"class_ids", {classOf(1)->id, classOf(2)->id, classOf(3)->id, classOf(4)->id}}}));
  EXPECT_EQ(classOf(1)->subjects.size(), 11u);

  // Deleting the class leaves no class at level 5.
  ASSERT_TRUE(api::DeleteClass(principal(), id));
  EXPECT_FALSE(classOf(5));

  // A renamed stream keeps its students.
  auto stream = api::UpdateStream(principal(), east, "Mashariki");
  ASSERT_TRUE(stream) << stream.error().message;
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "", "Mashariki")->total, 100 + 120) << "the Forms' and the grades' East";
  EXPECT_EQ(api::ListStudents(principal(), 0, "", "", "East")->total, 0);
  // The stream is renamed back so other tests still find it as "East".
  ASSERT_TRUE(api::UpdateStream(principal(), east, "East"));
  auto extra = api::CreateStream(principal(), "South");
  ASSERT_TRUE(extra);
  const auto south = extra->at("id").to_number<std::uint64_t>();
  // Saving a set for a new stream adds its rows on top of the common set: 11 + 1 = 12.
  ASSERT_TRUE(api::UpdateClassSubjects(principal(), classOf(1)->id, json::value{{"stream_id", south}, {"subject_ids", {maths}}}));
  EXPECT_EQ(classOf(1)->subjects.size(), 12u);
  // A deleted stream takes its class subjects along.
  ASSERT_TRUE(api::DeleteStream(principal(), south));
  EXPECT_EQ(api::ListStreams(principal())->size(), 3u);
  EXPECT_EQ(classOf(1)->subjects.size(), 11u);
}

TEST_F(Structure, SubjectsAndDepartments) {
  // A body without an id creates a department. An empty hod is accepted.
  ASSERT_TRUE(api::SaveDepartment(principal(), json::value{{"name", "Creative Arts"}, {"description", "Music and Art"}, {"hod", ""}}));
  auto departments = *api::ListDepartments(principal());
  auto arts = std::find_if(departments.begin(), departments.end(), [](const auto& d) { return d.name == "Creative Arts"; });
  ASSERT_NE(arts, departments.end());
  const auto artsId = arts->id;

  // The subject is placed in the new department by name.
  auto music = api::CreateSubject(principal(), json::value{{"name", "Music"}, {"code", "MUS"}, {"department", "Creative Arts"}, {"is_optional", true}});
  ASSERT_TRUE(music) << music.error().message;
  auto musicId = music->at("id").to_number<std::uint64_t>();

  // The departments screen posts an edited department whole, id included;
  // its subjects follow a new name.
  ASSERT_TRUE(api::SaveDepartment(principal(), json::value{{"id", artsId}, {"name", "Arts"}, {"description", "Music and Art"}, {"hod", "Ms. Wanjiru"}}));
  departments = *api::ListDepartments(principal());
  // An edit that carries an id adds no department, so only the one created above is extra.
  EXPECT_EQ(departments.size(), kDepartments + 1) << "an edit adds nothing";
  auto subjects = *api::ListSubjects(principal());
  auto found = std::find_if(subjects.begin(), subjects.end(), [&](const auto& s) { return s.id == musicId; });
  ASSERT_NE(found, subjects.end());
  // The rename reaches the subject because subjects hold the department's name.
  EXPECT_EQ(found->department, "Arts");
  EXPECT_TRUE(found->is_optional);

  // The subject is first moved out of the department and made compulsory, then deleted.
  ASSERT_TRUE(api::UpdateSubject(principal(), musicId, json::value{{"name", "Music"}, {"code", "MUS"}, {"department", ""}, {"is_optional", false}}));
  // UpdateDepartment accepts a body with the hod alone.
  auto hod = api::UpdateDepartment(principal(), artsId, json::value{{"hod", "Mr. Otieno"}});
  ASSERT_TRUE(hod) << hod.error().message;
  ASSERT_TRUE(api::DeleteSubject(principal(), musicId));
  ASSERT_TRUE(api::DeleteDepartment(principal(), artsId));
  // The counts return to the seeded ones, which later tests compare against.
  EXPECT_EQ(api::ListSubjects(principal())->size(), kSubjects);
  EXPECT_EQ(api::ListDepartments(principal())->size(), kDepartments);
}

TEST_F(Structure, TeachersClassTeachersTermsAndExams) {
  auto teachers = *api::ListTeachers(principal());
  const auto teacher = teachers[0].staff.id;
  // This is the first teacher's assignment count before this test adds any.
  const auto held = teachers[0].assignments.size();
  const auto cre = subjectId("CRE");
  auto form1 = classOf(1)->id, form2 = classOf(2)->id;
  // One subject across two classes makes two assignments in one request.
  ASSERT_TRUE(api::CreateTeacherAssignment(
      principal(), json::value{{"teacher_id", teacher}, {"subject_ids", {cre}}, {"class_ids", {form1, form2}}}));
  // Form 1's CRE is already held by now, so this call succeeds but adds no row. The total is held
  // + 2, not held + 3.
  ASSERT_TRUE(api::CreateAssignment(principal(), teacher, cre, form1)) << "a pair already held is kept once";
  auto mine = [&] {
    std::vector<api::TeacherAssignment> out;
    auto list = api::ListTeacherAssignments(principal());
    for (const auto& a : *list)
      if (a.teacher_id == teacher) out.push_back(a);
    return out;
  };
  auto now = mine();
  ASSERT_EQ(now.size(), held + 2);
  // Every CRE assignment of this teacher is deleted, which removes the two added above.
  for (const auto& a : now)
    if (a.subject_id == cre) ASSERT_TRUE(api::DeleteTeacherAssignment(principal(), a.id));
  EXPECT_EQ(mine().size(), held);

  // Setting a class teacher twice for one class and stream replaces the first.
  ASSERT_TRUE(api::AssignClassTeacher(principal(), form1, 0, teacher));
  ASSERT_TRUE(api::AssignClassTeacher(principal(), form1, 0, teachers[1].staff.id));
  std::vector<api::ClassTeacher> whole;
  auto classTeachers = api::ListClassTeachers(principal());
  for (const auto& ct : *classTeachers)
    if (ct.class_id == form1 && ct.stream_id == 0) whole.push_back(ct);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].teacher_id, teachers[1].staff.id);
  // A whole-class row has no stream, so its stream name is empty.
  EXPECT_TRUE(whole[0].stream_name.empty());
  ASSERT_TRUE(api::UpdateClassTeacher(principal(), whole[0].id, teacher));
  // The raw list shows the seeded twelve plus this whole-class row.
  EXPECT_EQ(dataOf(principal().get("/edu/api/v1/class-teachers")).as_array().size(), 13u);
  // This deletion brings the class teachers back to the seeded twelve.
  EXPECT_TRUE(principal().del("/edu/api/v1/class-teachers/" + std::to_string(whole[0].id)));

  // The settings screen sends opening/closing; start/end are taken as well.
  ASSERT_TRUE(api::SetTermDates(principal(), json::value{{"term", 2}, {"year", 2026}, {"opening_date", "2026-04-28"}, {"closing_date", "2026-08-01"}}));
  ASSERT_TRUE(api::SetTermDates(principal(), json::value{{"term", 1}, {"year", 2027}, {"start_date", "2027-01-04"}, {"end_date", "2027-04-01"}}));
  auto terms = *api::ListTermDates(principal());
  // 3 + 3 seeded terms plus the one just added make 7.
  ASSERT_EQ(terms.size(), 7u);
  // The newest year is listed first.
  EXPECT_EQ(terms[0].year, 2027);
  EXPECT_EQ(terms[0].opening_date, "2027-01-04");
  auto t2 = std::find_if(terms.begin(), terms.end(), [](const auto& t) { return t.year == 2026 && t.term == 2; });
  ASSERT_NE(t2, terms.end());
  EXPECT_EQ(t2->closing_date, "2026-08-01");

  auto exams = *api::ListExamConfigs(principal());
  // Each existing config is copied unchanged, except that endterm's weight becomes 40.
  json::array rows;
  for (const auto& e : exams)
    rows.push_back({{"id", e.id}, {"name", e.name}, {"code", e.code}, {"out_of", e.out_of},
                    {"weight", e.code == "endterm" ? 40.0 : e.weight}, {"calculate_aggregate", e.calculate_aggregate},
                    {"sort_order", e.sort_order}});
  // Id 0 with an empty code makes a new config. The server builds its code from the name, and
  // sort_order -1 puts it first.
  rows.push_back({{"id", 0}, {"name", "Opener Exam"}, {"code", ""}, {"out_of", 40}, {"weight", 10}, {"calculate_aggregate", true}, {"sort_order", -1}});
  ASSERT_TRUE(api::UpdateExamConfigs(principal(), rows));
  auto saved = *api::ListExamConfigs(principal());
  ASSERT_EQ(saved.size(), 6u);
  EXPECT_EQ(saved[0].code, "openerexam") << "sorted by sort_order, code made from the name";
  auto end = std::find_if(saved.begin(), saved.end(), [](const auto& e) { return e.code == "endterm"; });
  EXPECT_DOUBLE_EQ(end->weight, 40);
  // The new config is deleted, and deleting it a second time by raw POST must report not_found.
  ASSERT_TRUE(api::DeleteExamConfig(principal(), saved[0].id));
  EXPECT_EQ(api::ListExamConfigs(principal())->size(), 5u);
  EXPECT_EQ(errorText(principal().doJSON("POST", "/edu/api/v1/settings/exam-configs/delete", json::value{{"id", saved[0].id}})),
            "[not_found] No such exam configuration");
  // The configs captured before the update are saved back, which restores endterm's weight for
  // other tests.
  json::array original;
  for (const auto& e : exams)
    original.push_back({{"id", e.id}, {"name", e.name}, {"code", e.code}, {"out_of", e.out_of}, {"weight", e.weight},
                        {"calculate_aggregate", e.calculate_aggregate}, {"sort_order", e.sort_order}});
  ASSERT_TRUE(api::UpdateExamConfigs(principal(), original));
}

TEST_F(Structure, BadInputIsRefusedByNameAndChangesNothing) {
  // Each case holds a method, a path under the API root, a raw body, and the exact error text
  // expected.
  struct Case {
    std::string method, path, body, error;
  };
  const std::string api = "/edu/api/v1/";
  // The bodies are raw strings so that text ids, fractions, negative ids and wrong types can be
  // sent. When one case has several errors, they are joined with "; " in field-name order.
  // Exam-config errors are prefixed with the row's index.
  const std::vector<Case> cases = {
      {"POST", "classes", R"({"name":"Form 9","level":"9"})", kInvalid + "(level: must be a whole number)"},
      {"POST", "classes", R"({"name":"","level":1})", kInvalid + "(name: is required)"},
      {"POST", "classes", R"({"name":"Form 9","level":0})", kInvalid + "(level: must be between 1 and 12)"},
      {"POST", "classes", R"({"name":"Form 1","level":1})", "[conflict] A record with the same unique value already exists"},
      {"PUT", "classes/999", R"({"name":"X","level":1})", "[not_found] No such record"},
      {"PUT", "classes/1/subjects", R"({"stream_id":0,"subject_ids":[999]})", kInvalid + "(subject_ids: names no record of this school)"},
      {"PUT", "classes/1/subjects", R"({"stream_id":0,"subject_ids":"1,2"})", kInvalid + "(subject_ids: must be a list of ids)"},
      {"PUT", "classes/1/subjects", R"({"stream_id":0,"subject_ids":[-1]})", kInvalid + "(subject_ids: must be a list of ids)"},
      {"PUT", "classes/1/subjects", R"({"stream_id":77,"subject_ids":[1]})", kInvalid + "(stream_id: names no record of this school)"},
      {"PUT", "classes/1/subjects", R"({"stream_id":0,"subject_ids":[1],"lessons_per_week":{"1":40}})",
       kInvalid + "(lessons_per_week: must map subject ids to whole numbers from 1 to 15)"},
      {"PUT", "classes/999/subjects", R"({"stream_id":0,"subject_ids":[]})", "[not_found] No such class"},
      {"POST", "streams", R"({"name":["East"]})", kInvalid + "(name: must be text)"},
      {"POST", "subjects", R"({"name":"Art","is_optional":"yes"})", kInvalid + "(is_optional: must be true or false)"},
      {"POST", "subjects/999/assign-classes", R"({"class_ids":[1]})", "[not_found] No such subject"},
      {"POST", "subjects/1/assign-classes", R"({"class_ids":[1,999]})", kInvalid + "(class_ids: names no record of this school)"},
      {"POST", "departments", R"({"id":999,"name":"Ghost"})", "[not_found] No such record"},
      {"POST", "departments", R"({"id":-3,"name":"Ghost"})", kInvalid + "(id: must not be negative)"},
      {"POST", "teachers/assignments", R"({"teacher_id":4,"subject_ids":[],"class_ids":[1]})", kInvalid + "(subject_ids: must name at least one subject)"},
      {"POST", "teachers/assignments", R"({"teacher_id":999,"subject_ids":[1],"class_ids":[1]})", kInvalid + "(teacher_id: names no record of this school)"},
      {"POST", "teachers/assignments", R"({"teacher_id":"4","subject_ids":[1],"class_ids":[1]})", kInvalid + "(teacher_id: must be a whole number)"},
      {"DELETE", "teachers/assignments/99999", "", "[not_found] No such assignment"},
      {"POST", "class-teachers", R"({"class_id":1,"stream_id":0,"teacher_id":999})", kInvalid + "(teacher_id: names no record of this school)"},
      {"POST", "class-teachers", R"({"class_id":1.5,"stream_id":0,"teacher_id":4})", kInvalid + "(class_id: must be a whole number)"},
      {"PUT", "class-teachers/999", R"({"teacher_id":4})", "[not_found] No such class teacher"},
      {"POST", "term-dates", R"({"term":4,"year":2026,"opening_date":"2026-01-05","closing_date":"2026-04-02"})", kInvalid + "(term: must be between 1 and 3)"},
      {"POST", "term-dates", R"({"term":1,"year":26,"opening_date":"2026-01-05","closing_date":"2026-04-02"})", kInvalid + "(year: must be between 1000 and 9999)"},
      {"POST", "term-dates", R"({"term":1,"year":2026,"opening_date":"05/01/2026","closing_date":"2026-04-02"})", kInvalid + "(opening_date: must be a date written YYYY-MM-DD)"},
      {"POST", "term-dates", R"({"term":1,"year":2026,"opening_date":"2026-04-02","closing_date":"2026-04-02"})", kInvalid + "(closing_date: must come after the opening date)"},
      {"POST", "term-dates", R"({"term":1,"year":2026})", kInvalid + "(closing_date: is required; opening_date: is required)"},
      {"POST", "settings/exam-configs", R"({"id":0,"name":"X"})", "[invalid_json] The request body must be a list of exam configurations"},
      {"POST", "settings/exam-configs", R"([{"id":0,"name":"","out_of":100}])", kInvalid + "(0.name: is required)"},
      {"POST", "settings/exam-configs", R"([{"id":0,"name":"Y","out_of":0,"weight":120}])", kInvalid + "(0.out_of: must be between 1 and 1000; 0.weight: must be between 0 and 100)"},
      {"POST", "settings/exam-configs", R"([{"id":0,"name":"Z","out_of":"100"}])", kInvalid + "(0.out_of: must be a number)"},
      {"POST", "settings/exam-configs", R"([{"id":99999,"name":"Z","out_of":100}])", "[not_found] No such exam configuration: 99999"},
      {"POST", "settings/exam-configs/delete", R"({"id":"1"})", kInvalid + "(id: must be a whole number)"},
      {"GET", "academic/class-performance?subject_id=abc", "", "[invalid_query] Some query values are invalid (subject_id: must be a whole number)"},
      {"GET", "subject-restrictions?subject_id=x", "", "[invalid_query] Some query values are invalid (subject_id: must be a whole number)"},
      {"POST", "subject-restrictions", R"({"subject_id":1,"class_id":999})", kInvalid + "(class_id: names no record of this school)"},
  };
  for (const auto& c : cases) {
    // The request goes straight through the principal's HTTP client, so the session is kept and
    // the body arrives exactly as written.
    auto reply = principal().GetHTTPClient().send(
        {c.method, srv().url() + api + c.path, {{"Content-Type", "application/json"}}, c.body});
    ASSERT_TRUE(reply);
    auto parsed = api::readReply(reply->status, reply->body);
    // A reply without an error stops the test, since that write may have been stored.
    ASSERT_TRUE(parsed && parsed->error) << c.method << " " << c.path << ": " << reply->body;
    EXPECT_EQ(parsed->error->text(), c.error) << c.method << " " << c.path << " " << c.body;
  }
  // After every refusal the classes, exam configs and terms are as they were.
  EXPECT_EQ(api::ListClasses(principal())->size(), kClasses);
  EXPECT_EQ(api::ListExamConfigs(principal())->size(), 5u);
  auto terms = api::ListTermDates(principal());
  for (const auto& t : *terms) EXPECT_NE(t.year, 26);
}

TEST_F(Structure, SqlMetacharactersInNamesAreKeptAsText) {
  // Each value contains quotes, comment markers or LIKE wildcards.
  const std::vector<std::string> hostile = {"Form'); DROP TABLE classes;--", "\" OR 1=1 --", "%_\\%",
                                            "x' UNION SELECT name FROM staff--"};
  for (const auto& value : hostile) {
    auto cls = api::CreateClass(principal(), value, 9);
    ASSERT_TRUE(cls) << value;
    EXPECT_EQ(cls->at("name").as_string(), value);
    auto stream = api::CreateStream(principal(), value);
    ASSERT_TRUE(stream) << value;
    // The subject code takes only the first 20 characters of the value.
    auto subject = api::CreateSubject(principal(), json::value{{"name", value}, {"code", value.substr(0, 20)}, {"department", value}});
    ASSERT_TRUE(subject) << value;
    ASSERT_TRUE(api::SaveDepartment(principal(), json::value{{"name", value}, {"description", value}, {"hod", value}}));
    // Exactly one subject must match. The wildcards % and _ in the value match only themselves.
    auto found = principal().get("/edu/api/v1/subjects", api::Query{{"search", value}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->meta->total, 1) << value;
    EXPECT_TRUE(api::DeleteClass(principal(), cls->at("id").to_number<std::uint64_t>()));
    EXPECT_TRUE(api::DeleteStream(principal(), stream->at("id").to_number<std::uint64_t>()));
    EXPECT_TRUE(api::DeleteSubject(principal(), subject->at("id").to_number<std::uint64_t>()));
    auto departments = api::ListDepartments(principal());
    // The department is found by name because SaveDepartment's reply is not used for an id.
    for (const auto& d : *departments)
      if (d.name == value) EXPECT_TRUE(api::DeleteDepartment(principal(), d.id));
  }
  // Every hostile record was deleted, so the seeded counts hold again.
  EXPECT_EQ(api::ListClasses(principal())->size(), kClasses);
  EXPECT_EQ(api::ListSubjects(principal())->size(), kSubjects);
  EXPECT_EQ(api::ListDepartments(principal())->size(), kDepartments);
}

}  // namespace
}  // namespace corvalen::server::testing
