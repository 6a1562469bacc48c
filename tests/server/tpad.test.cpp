// TPAD appraisals as the server keeps them: one per teacher, term and year,
// seeded with the teaching standards, partial updates, and the summary.
#include <fmt/format.h>

#include "api/staff.hpp"
#include "api/tpad.hpp"
#include "fixture.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Fixture on PrincipalSuite, so every call in these tests is made as the signed-in principal; the
// two helpers turn a staff e-mail into an id and a call's result into a string that one
// expectation can compare.
class TPAD : public PrincipalSuite {
 protected:
  // The id of a demo staff member by e-mail.
  std::uint64_t staffId(const std::string& email) {
    // Fetches the whole staff list on every call, so each test looks its ids up once, at its top.
    auto staff = api::ListStaff(principal());
    for (const auto& s : *staff)
      if (s.email == email) return s.id;
    // An unknown e-mail fails the test but still returns 0, which the create calls would then
    // refuse as "teacher_id: is required".
    ADD_FAILURE() << "no staff " << email;
    return 0;
  }
  // Gives an empty string for success and the error's message for failure, so one EXPECT_EQ checks
  // both that a call failed and what it said.
  template <class R>
  std::string err(const R& r) { return r ? std::string() : r.error().message; }
};

TEST_F(TPAD, NewAppraisalIsSeededAndUniquePerTeacherTermAndYear) {
  const auto teacher = staffId("j.owino@tumainihills.sc.ke");
  // No appraiser and no comments are given; the server seeds the seven teaching-standard rating
  // lines itself, in sort order 1 to 7.
  auto created = api::CreateTPADAppraisal(principal(), {.teacher_id = teacher, .term = 2, .year = 2026});
  ASSERT_TRUE(created) << err(created);
  EXPECT_EQ(created->status, "draft");
  EXPECT_EQ(created->teacher_name, "Joseph Omondi Owino");
  ASSERT_EQ(created->ratings.size(), 7u);
  EXPECT_EQ(created->ratings_count, 7);
  EXPECT_EQ(created->ratings[0].standard, "Professional knowledge and application");
  EXPECT_EQ(created->ratings[6].sort_order, 7);

  // Same teacher, term and year as the appraisal just created, so the uniqueness rule must refuse
  // it as a conflict.
  auto again = api::CreateTPADAppraisal(principal(), {.teacher_id = teacher, .term = 2, .year = 2026});
  EXPECT_EQ(err(again), "[conflict] Joseph Omondi Owino already has an appraisal for Term 2, 2026");
  // Moving another appraisal onto the same teacher, term and year is refused too.
  auto other = api::CreateTPADAppraisal(principal(), {.teacher_id = teacher, .term = 3, .year = 2026});
  ASSERT_TRUE(other);
  // The update moves the term 3 appraisal onto term 2; it meets the same rule as a create, with
  // the same message.
  EXPECT_EQ(err(api::UpdateTPADAppraisal(principal(), other->id, {.teacher_id = teacher, .term = 2, .year = 2026})),
            "[conflict] Joseph Omondi Owino already has an appraisal for Term 2, 2026");
  // After the delete a get must report not_found, so the row is gone rather than hidden.
  ASSERT_TRUE(api::DeleteTPADAppraisal(principal(), other->id));
  EXPECT_EQ(err(api::GetTPADAppraisal(principal(), other->id)), "[not_found] No such appraisal");
}

TEST_F(TPAD, BadRequestsAreRefusedAndStoreNothing) {
  const auto teacher = staffId("l.gitonga@tumainihills.sc.ke");
  // Each case pairs a bad body with text its error must contain; find() is used, not equality, so
  // the message may carry more than the given text.
  struct Case {
    api::TPADAppraisalRequest body;
    std::string error;
  } cases[] = {
      {{.teacher_id = teacher, .term = 1, .year = 0}, "year: must be from 2000 to 2100"},
      {{.teacher_id = teacher, .term = 4, .year = 2026}, "term: must be from 1 to 3"},
      {{.teacher_id = 0, .term = 1, .year = 2026}, "teacher_id: is required"},
      {{.teacher_id = 9999, .term = 1, .year = 2026}, "teacher_id: names no staff member of this school"},
      {{.teacher_id = teacher, .appraiser_id = 9999, .term = 1, .year = 2026},
       "appraiser_id: names no staff member of this school"},
      {{.teacher_id = teacher, .term = 1, .year = 2026, .status = "signed"}, "status: must be one of"},
  };
  for (const auto& c : cases) {
    auto r = api::CreateTPADAppraisal(principal(), c.body);
    // A create that wrongly succeeds gives err() == "", where find() returns npos, so it fails
    // here as well.
    EXPECT_NE(err(r).find(c.error), std::string::npos) << err(r);
  }
  // Zero term, zero year and an empty status filter nothing; no listed appraisal may belong to
  // this teacher, so no refused create was stored.
  auto list = api::ListTPADAppraisals(principal(), 0, 0, "");
  for (const auto& a : list->appraisals) EXPECT_NE(a.teacher_id, teacher);
}

TEST_F(TPAD, UpdatesLeaveAbsentKeysAsStoredAndRefuseAnEmptyOne) {
  const auto teacher = staffId("d.barasa@tumainihills.sc.ke");
  const auto appraiser = staffId("principal@tumainihills.sc.ke");
  // The appraiser and teacher comments set here are what the update below must leave in place.
  auto a = api::CreateTPADAppraisal(principal(), {.teacher_id = teacher, .appraiser_id = appraiser, .term = 1,
                                                  .year = 2026, .teacher_comments = "Ready"});
  ASSERT_TRUE(a) << err(a);
  // The screen's status action: no appraiser, no appraiser's comments.
  auto updated = api::UpdateTPADAppraisal(principal(), a->id,
                                          {.teacher_id = teacher, .term = 1, .year = 2026, .status = "self_assessed"});
  ASSERT_TRUE(updated) << err(updated);
  EXPECT_EQ(updated->status, "self_assessed");
  EXPECT_EQ(updated->teacher_comments, "Ready");
  EXPECT_EQ(updated->appraiser_id, appraiser);
  EXPECT_EQ(updated->appraiser_name, "Samuel Otieno Odhiambo");
  // An empty JSON object is sent raw, outside the typed request, and is refused rather than taken
  // as a no-op.
  EXPECT_EQ(errorText(principal().doJSON("PUT", fmt::format("/edu/api/v1/regulatory/tpad/appraisals/{}", a->id),
                                         json::value(json::object{}))),
            "[invalid_field] Nothing to update: the request carries no field");

  // Rating lines: each save sets only its key; "–" (an empty body) is refused.
  const auto line = [&](std::size_t i) { return api::GetTPADAppraisal(principal(), a->id)->ratings.at(i); };
  // Line ids are read once; each call to line() fetches the whole appraisal again.
  const auto r0 = line(0).id, r1 = line(1).id;
  // Rating and evidence go to r0 in two saves; the read-back below proves the second save did not
  // reset the first.
  ASSERT_TRUE(api::UpdateTPADRating(principal(), r0, {.self_rating = 3}));
  ASSERT_TRUE(api::UpdateTPADRating(principal(), r0, {.evidence = "Schemes up to date"}));
  ASSERT_TRUE(api::UpdateTPADRating(principal(), r1, {.self_rating = 2, .appraiser_rating = 4}));
  // A body with no key at all is refused, and the message names every key it accepts.
  EXPECT_EQ(err(api::UpdateTPADRating(principal(), r0, {})),
            "[invalid_field] Nothing to update: send self_rating, appraiser_rating (1 to 5), evidence or comment");
  EXPECT_NE(err(api::UpdateTPADRating(principal(), r0, {.appraiser_rating = 6})).find("must be from 0 to 5"),
            std::string::npos);
  // An id that names no rating line gives not_found rather than a validation error.
  EXPECT_EQ(err(api::UpdateTPADRating(principal(), 99999, {.self_rating = 1})), "[not_found] No such rating line");
  auto stored = api::GetTPADAppraisal(principal(), a->id);
  EXPECT_EQ(stored->ratings[0].self_rating, 3);
  EXPECT_EQ(stored->ratings[0].appraiser_rating, 0);
  EXPECT_EQ(stored->ratings[0].evidence, "Schemes up to date");
  // (3, 0), (2, 4) and five unrated lines: the mean of 3 and 4.
  EXPECT_DOUBLE_EQ(stored->overall_rating, 3.5);
}

TEST_F(TPAD, ListFiltersAndSummaryComeFromStoredData) {
  // The unfiltered list sets the count that the summary's record_count must match.
  auto all = api::ListTPADAppraisals(principal(), 0, 0, "");
  ASSERT_TRUE(all) << err(all);
  auto agreed = api::ListTPADAppraisals(principal(), 0, 0, "agreed");
  // Term 3 of 2025 filters to exactly one seeded appraisal.
  auto lastYear = api::ListTPADAppraisals(principal(), 3, 2025, "");
  ASSERT_TRUE(agreed && lastYear);
  EXPECT_GE(agreed->appraisals.size(), 2u);
  for (const auto& a : agreed->appraisals) EXPECT_EQ(a.status, "agreed");
  ASSERT_EQ(lastYear->appraisals.size(), 1u);
  EXPECT_EQ(lastYear->appraisals[0].teacher_name, "Agnes Nyaboke Mogaka");
  EXPECT_TRUE(lastYear->appraisals[0].ratings.empty());  // lines only in the detail
  // The list carries no lines but still reports how many the appraisal has.
  EXPECT_EQ(lastYear->appraisals[0].ratings_count, 7);

  auto summary = api::GetTPADSummary(principal());
  ASSERT_TRUE(summary) << err(summary);
  EXPECT_EQ(summary->module, "tpad");
  EXPECT_EQ(summary->status, "in_progress");
  EXPECT_EQ(summary->record_count, static_cast<std::int64_t>(all->appraisals.size()));
  // The message must contain a term-and-year heading followed by text.
  EXPECT_NE(summary->message.find("Term 1, 2026: "), std::string::npos) << summary->message;
  EXPECT_FALSE(summary->last_synced.empty());

  // A member without the academic module is refused by the server too.
  auto clerk = srv().signedIn(kClerk);
  // Only the 11 characters of the "[forbidden]" code are compared, so the refusal's wording may
  // change.
  EXPECT_EQ(errorText(clerk->get("/edu/api/v1/regulatory/tpad/appraisals")).substr(0, 11), "[forbidden]");
}

}  // namespace
}  // namespace corvalen::server::testing
