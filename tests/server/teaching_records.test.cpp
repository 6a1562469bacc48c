// Teaching records and lesson observation as the server keeps them: either
// body form, the author, the covered date, refusals that store nothing, and
// the observation workflow as each member may take it.
#include <set>

#include <fmt/format.h>

#include "api/teaching_records.hpp"
#include "areas/school_clock.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Test fixture on PrincipalSuite whose helpers read option lists and turn API results into text,
// so tests compare error messages as plain strings.
class TeachingRecords : public PrincipalSuite {
 protected:
  // Finds an id by display name in one named array of an options reply. A missing name fails the
  // test but still returns 0, so the test goes on and later requests carry an id of 0.
  std::int64_t idOf(const json::value& options, const char* list, const char* name) {
    for (const auto& item : options.at(list).as_array())
      if (item.at("name").as_string() == name) return item.at("id").as_int64();
    ADD_FAILURE() << "no " << name;
    return 0;
  }
  // Serializes an object to the JSON text that the api functions take as a body string.
  std::string text(const json::object& o) { return json::serialize(o); }
  // Gives the error message of a failed result, or an empty string on success. EXPECT_EQ against
  // "" therefore asserts success, and find() searches a refusal's message.
  template <class R>
  std::string err(const R& r) { return r ? std::string() : r.error().message; }
};

// Creates one scheme twice, once from JSON text and once from a plain object. It then adds an
// entry and toggles it twice: ticking sets the covered date to the school's today, and unticking
// clears it to an empty string.
TEST_F(TeachingRecords, SchemesTakeEitherBodyFormRecordTheAuthorAndTheDayTicked) {
  auto options = api::ListTeachingOptions(principal());
  ASSERT_TRUE(options) << err(options);
  const auto maths = idOf(*options, "subjects", "Mathematics"), form1 = idOf(*options, "classes", "Form 1");
  // The demo school has three streams, and the bodies below name one of them.
  EXPECT_EQ(options->at("streams").as_array().size(), 3u);
  const json::object body{{"subject_id", maths}, {"class_id", form1}, {"stream", "West"}, {"term", 2},
                          {"year", 2026},        {"title", "Maths — Term 2"}};
  // As the screen sends it (a JSON string) and as a plain object.
  auto fromString = api::CreateScheme(principal(), text(body));
  ASSERT_TRUE(fromString) << err(fromString);
  // This form goes straight to the HTTP route with a JSON value rather than text, and only its
  // success is checked.
  auto plain = principal().doJSON("POST", "/edu/api/v1/teaching/schemes", json::value(body));
  ASSERT_EQ(errorText(plain), "");
  // The text-form scheme is the one used for the entry and the detail below.
  const auto id = fromString->at("id").as_int64();
  // The body has no author field, so the author comes from the signed-in session.
  EXPECT_EQ(fromString->at("author").at("name").as_string(), "Samuel Otieno Odhiambo");
  EXPECT_EQ(fromString->at("subject").at("name").as_string(), "Mathematics");

  auto entry = api::AddSchemeEntry(principal(), id, text({{"week_no", 3}, {"lesson_no", 2}, {"strand", "Algebra"},
                                                          {"sub_strand", "Expansion"}}));
  ASSERT_TRUE(entry) << err(entry);
  const auto entryId = entry->at("id").as_int64();
  // Each toggle flips covered and returns the entry as stored after the flip.
  auto ticked = api::ToggleSchemeEntry(principal(), entryId);
  ASSERT_TRUE(ticked) << err(ticked);
  EXPECT_EQ(ticked->at("covered").as_bool(), true);
  EXPECT_EQ(ticked->at("covered_date").as_string(), schoolToday());
  auto unticked = api::ToggleSchemeEntry(principal(), entryId);
  EXPECT_EQ(unticked->at("covered").as_bool(), false);
  EXPECT_EQ(unticked->at("covered_date").as_string(), "");

  // Entries come nested in the scheme detail. One entry was added, so exactly one is expected,
  // with its week number kept.
  auto detail = api::GetScheme(principal(), id);
  ASSERT_TRUE(detail);
  ASSERT_EQ(detail->at("entries").as_array().size(), 1u);
  EXPECT_EQ(detail->at("entries").at(0).at("week_no").as_int64(), 3);
  // Unknown ids give not_found, with a message that names the kind of record, on both the scheme
  // route and the entry route.
  EXPECT_EQ(err(api::GetScheme(principal(), 99999)), "[not_found] No such scheme of work");
  EXPECT_EQ(err(api::ToggleSchemeEntry(principal(), 99999)), "[not_found] No such scheme entry");
}

// Each bad body goes to the record route and also, unless the fault is about work_covered, to the
// lesson plan route. Row counts of three tables taken before and after show that no refusal stored
// anything.
TEST_F(TeachingRecords, BadBodiesAreRefusedClearlyAndStoreNothing) {
  auto options = api::ListTeachingOptions(principal());
  const auto maths = idOf(*options, "subjects", "Mathematics"), form1 = idOf(*options, "classes", "Form 1");
  // Counts rows straight from the database rather than through the API, so a partial write cannot
  // be hidden behind a refusal.
  const auto count = [&](const char* table) {
    return *srv().server().database().connection()->scalar(fmt::format("SELECT COUNT(*) FROM {}", table));
  };
  const auto schemes = count("teaching_schemes"), records = count("teaching_records"), plans = count("lesson_plans");
  // This body passes every check. Each case below changes one field, so the expected message names
  // only that field.
  const json::object good{{"subject_id", maths}, {"class_id", form1}, {"stream", ""},
                          {"term", 1},           {"year", 2026},     {"work_covered", "Fractions"}};
  // Copies the good body, replaces or adds one key, and returns the result as text.
  auto with = [&](const char* key, json::value v) {
    json::object o = good;
    o[key] = std::move(v);
    return text(o);
  };
  // The error is matched as a substring of the reply's message. The two invalid_json cases also
  // carry their code prefix.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {with("year", 0), "year: must be from 2000 to 2100"},
      {with("term", 4), "term: must be from 1 to 3"},
      {with("subject_id", 99999), "subject_id: names no subject of this school"},
      {with("class_id", 0), "class_id: is required"},
      {with("stream", "Blue"), "stream: names no stream of this school"},
      {with("date", "2026-02-30"), "date: must be a real date written YYYY-MM-DD"},
      {with("work_covered", "  "), "work_covered: is required"},
      {"[1,2]", "[invalid_json] The request body must be a JSON object"},
      {"not json", "[invalid_json] The request body's text is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto r = api::CreateRecord(principal(), c.body);
    // The body is printed on failure so the wrong case can be picked out of the list.
    EXPECT_NE(err(r).find(c.error), std::string::npos) << c.body << " gave: " << err(r);
    // A lesson plan has no work covered; every other fault refuses it too.
    if (c.error.find("work_covered") == std::string::npos) {
      EXPECT_FALSE(api::CreateLessonPlan(principal(), c.body)) << c.body;
    }
  }
  // Schemes are refused on the same year range as records.
  EXPECT_NE(err(api::CreateScheme(principal(), with("year", 0))).find("year: must be from 2000 to 2100"),
            std::string::npos);
  // No table grew, so the lesson plans sent in the loop stored nothing either.
  EXPECT_EQ(count("teaching_schemes"), schemes);
  EXPECT_EQ(count("teaching_records"), records);
  EXPECT_EQ(count("lesson_plans"), plans);

  // The good body is stored; a plan is listed and then deleted.
  ASSERT_TRUE(api::CreateRecord(principal(), text(good)));
  // A plan is the good body plus a strand. The work_covered field it still carries does not stop
  // creation.
  auto plan = api::CreateLessonPlan(principal(), with("strand", "Numbers"));
  ASSERT_TRUE(plan) << err(plan);
  const auto planId = plan->at("id").to_number<std::uint64_t>();
  auto listed = api::ListLessonPlans(principal());
  // Counts list items that have the new id and the stored strand, so 1 means the plan is listed
  // once with its strand kept.
  int found = 0;
  for (const auto& p : listed->as_array())
    if (p.at("id").to_number<std::uint64_t>() == planId) found += p.at("strand").as_string() == "Numbers";
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(api::DeleteLessonPlan(principal(), planId));
  // A second delete of the same id reports not_found, which shows the first delete removed the
  // row.
  EXPECT_EQ(err(api::DeleteLessonPlan(principal(), planId)), "[not_found] No such lesson plan");
}

// Peter observes Mary's lesson: who may take each step.
TEST_F(TeachingRecords, ObservationWorkflowByUser) {
  // The observer and the observed teacher sign in alongside the fixture's principal.
  auto peter = srv().signedIn("p.kirimi@tumainihills.sc.ke");
  auto mary = srv().signedIn(kTeacher);
  // Options are read as the observer, and the staff list supplies the observed teacher's id.
  auto options = api::GetLessonObservationOptions(*peter);
  ASSERT_TRUE(options) << err(options);
  const auto maryId = idOf(*options, "staff", "Mary Akinyi Ouma");
  // A teacher_id of 0 is treated as absent, and the message says what to choose.
  EXPECT_NE(err(api::CreateLessonObservation(*peter, text({{"teacher_id", 0}, {"term", 1}, {"year", 2026}})))
                .find("teacher_id: is required: choose the teacher being observed"),
            std::string::npos);
  // Zero subject and class ids and an empty stream are accepted, unlike a zero teacher id.
  auto created = api::CreateLessonObservation(
      *peter, text({{"teacher_id", maryId}, {"subject_id", 0}, {"class_id", 0}, {"stream", ""}, {"term", 1},
                    {"year", 2026}, {"date", "2026-02-10"}, {"lesson_topic", "Poetry"}, {"duration", "40 min"}}));
  ASSERT_TRUE(created) << err(created);
  // A new observation starts as a draft, with the signed-in member as observer and ten rating
  // lines.
  const auto id = created->at("id").to_number<std::uint64_t>();
  EXPECT_EQ(created->at("observer").at("name").as_string(), "Peter Mwiti Kirimi");
  EXPECT_EQ(created->at("status").as_string(), "draft");
  const auto& ratings = created->at("ratings").as_array();
  ASSERT_EQ(ratings.size(), 10u);

  // Ratings: 4, 3 and the rest unrated give 3.5; a line of another observation is not found.
  for (auto [line, rating] : {std::pair{0, 4}, {1, 3}})
    ASSERT_TRUE(api::SaveObservationRating(
        *peter, id, text({{"rating_id", ratings.at(line).at("id")}, {"rating", rating}, {"comment", "ok"}})));
  EXPECT_NE(err(api::SaveObservationRating(*peter, id, text({{"rating_id", 1}, {"rating", 5}}))).find(
                "rating: must be from 0 to 4"),
            std::string::npos);
  // A rating id found on no line of this observation gives not_found.
  EXPECT_EQ(err(api::SaveObservationRating(*peter, id, text({{"rating_id", 999999}, {"rating", 2}}))),
            "[not_found] No such rating line on this observation");
  // Read as the observed teacher, so she may view the observation while it is still a draft.
  EXPECT_DOUBLE_EQ(api::GetLessonObservation(*mary, id)->at("overall_score").as_double(), 3.5);

  // Sends one status change as the given member and returns its error text, which is empty when
  // the change is taken.
  const auto step = [&](api::Client& who, json::object body) {
    return err(api::UpdateObservationStatus(who, id, text(body)));
  };
  // After each step the status is read back, so a refused step must leave the status as it was.
  struct Step {
    api::Client* who;
    json::object body;
    std::string error;  // "" when taken
    std::string status;
  } steps[] = {
      {mary.get(), {{"action", "share"}}, "[forbidden] Only the observer (Peter Mwiti Kirimi), the owner or the principal may share this observation", "draft"},
      {peter.get(), {{"action", "reopen"}}, "[conflict] The observation is already a draft", "draft"},
      {peter.get(), {{"action", "acknowledge"}}, "[conflict] Only a shared observation can be acknowledged", "draft"},
      {peter.get(), {{"action", "share"}, {"observer_comments", "Lively"}, {"recommendation", "Excellent"}}, "recommendation: must be one of", "draft"},
      {peter.get(), {{"action", "share"}, {"observer_comments", "Lively"}, {"recommendation", "Commended"}}, "", "shared"},
      {peter.get(), {{"action", "acknowledge"}}, "[forbidden] Only the observed teacher (Mary Akinyi Ouma), the owner or the principal may acknowledge this observation", "shared"},
      {mary.get(), {{"action", "acknowledge"}, {"teacher_response", "Thank you"}}, "", "acknowledged"},
      {mary.get(), {{"action", "reopen"}}, "[forbidden] Only the observer (Peter Mwiti Kirimi), the owner or the principal may reopen this observation", "acknowledged"},
      {&principal(), {{"action", "reopen"}}, "", "draft"},
      {peter.get(), {{"action", "sign"}}, "action: must be one of: share, acknowledge, reopen", "draft"},
  };
  // The steps run in order and build on each other: draft goes to shared by the observer's valid
  // share, shared goes to acknowledged by the teacher, and the principal's reopen returns it to
  // draft.
  for (const auto& s : steps) {
    std::string got = step(*s.who, s.body);
    if (s.error.empty()) EXPECT_EQ(got, "") << json::serialize(s.body);
    else EXPECT_NE(got.find(s.error), std::string::npos) << json::serialize(s.body) << " gave: " << got;
    EXPECT_EQ(api::GetLessonObservation(principal(), id)->at("status").as_string(), s.status) << json::serialize(s.body);
  }
  // The comments and recommendation sent with share, and the response sent with acknowledge,
  // survive the reopen to draft.
  auto stored = api::GetLessonObservation(principal(), id);
  EXPECT_EQ(stored->at("observer_comments").as_string(), "Lively");
  EXPECT_EQ(stored->at("recommendation").as_string(), "Commended");
  EXPECT_EQ(stored->at("teacher_response").as_string(), "Thank you");
}

// A scheme of work and a TPAD appraisal print as PDFs for inspections.
TEST_F(TeachingRecords, SchemesAndAppraisalsPrint) {
  // Fetches a path raw with the member's session cookie, so the status code and bytes are seen as
  // sent. A failed send gives a default response after marking the test failed.
  auto download = [&](api::Client& who, const std::string& path) {
    auto reply = who.GetHTTPClient().send({"GET", srv().url() + path, {}, ""});
    EXPECT_TRUE(reply);
    return reply ? *reply : api::HttpResponse{};
  };
  // Prints the first scheme and the first appraisal that are listed.
  const auto scheme = api::ListSchemes(principal())->at(0).at("id").as_int64();
  const auto appraisal = principal().get("/edu/api/v1/regulatory/tpad/appraisals");
  const auto appraisalId = dataOf(appraisal).at("appraisals").at(0).at("id").as_int64();
  // Both print routes must answer 200 with a body that begins with the PDF signature.
  for (const auto& path : {fmt::format("/edu/api/v1/teaching/schemes/{}/pdf", scheme),
                           fmt::format("/edu/api/v1/regulatory/tpad/appraisals/{}/pdf", appraisalId)}) {
    auto pdf = download(principal(), path);
    EXPECT_EQ(pdf.status, 200) << path;
    EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-") << path;
  }
  EXPECT_EQ(download(principal(), "/edu/api/v1/teaching/schemes/99999/pdf").status, 404);
  auto clerk = srv().signedIn(kClerk);
  // A clerk session is refused with 403, while the unknown scheme just above gives 404.
  EXPECT_EQ(download(*clerk, fmt::format("/edu/api/v1/teaching/schemes/{}/pdf", scheme)).status, 403);
}

// The demo data must hold observations in all three statuses, at least three schemes and at least
// four records.
TEST_F(TeachingRecords, DemoHoldsRecordsAndObservationsInEveryStatus) {
  auto observations = api::ListLessonObservations(principal());
  ASSERT_TRUE(observations) << err(observations);
  std::set<std::string> statuses;
  for (const auto& o : observations->as_array()) statuses.insert(std::string(o.at("status").as_string()));
  EXPECT_TRUE(statuses.count("draft") && statuses.count("shared") && statuses.count("acknowledged"));
  EXPECT_GE(api::ListSchemes(principal())->as_array().size(), 3u);
  EXPECT_GE(api::ListRecords(principal())->as_array().size(), 4u);
}

}  // namespace
}  // namespace corvalen::server::testing
