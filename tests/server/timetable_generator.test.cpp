// The generator against an independent checker of every hard constraint, on
// random schools with fixed seeds, on an infeasible school, and on doubles.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "timetable_check.hpp"

namespace corvalen::server::timetable {
namespace {

TEST(TimetableGenerator, RandomSchoolsHoldEveryHardConstraintAndPlaceEverything) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Problem p = randomSchool(seed, 12, 20, 40);
    Solution s = generate(p);
    EXPECT_EQ(violations(p, s), std::vector<std::string>{});
    EXPECT_EQ(s.placedLessons, s.totalLessons) << s.unplaced.size() << " subjects short";
    EXPECT_TRUE(s.unplaced.empty());
  }
}

TEST(TimetableGenerator, TheSameSchoolGivesTheSameWeek) {
  Problem p = randomSchool(7, 8, 14, 38);
  Solution a = generate(p), b = generate(p);
  ASSERT_EQ(a.placements.size(), b.placements.size());
  for (std::size_t i = 0; i < a.placements.size(); ++i) {
    EXPECT_EQ(a.placements[i].slot, b.placements[i].slot);
    EXPECT_EQ(a.placements[i].requirement, b.placements[i].requirement);
  }
}

TEST(TimetableGenerator, AnInfeasibleSchoolReportsExactlyItsExcessWithReasons) {
  Problem p;
  p.week = {5, 6, {3}};  // 30 slots
  p.classStreams = 3;
  // One teacher needs 36 lessons in a 30-slot week: 6 cannot go anywhere.
  for (int cs = 0; cs < 3; ++cs) p.requirements.push_back({cs, 1, 501, 12, 0});
  // Form 3 has no teacher for its second subject.
  p.requirements.push_back({2, 2, 0, 5, 0});
  // A class-stream of 32 lessons in a 30-slot week.
  p.classStreams = 4;
  p.requirements.push_back({3, 3, 502, 16, 0});
  p.requirements.push_back({3, 4, 503, 16, 0});
  Solution s = generate(p);
  EXPECT_EQ(violations(p, s), std::vector<std::string>{});
  std::map<std::string, int> missing;
  for (const Unplaced& u : s.unplaced) missing[u.reason] += u.lessons;
  EXPECT_EQ(missing, (std::map<std::string, int>{{"teacher over-loaded", 6}, {"no teacher", 5}, {"class over-loaded", 2}}));
  EXPECT_EQ(s.totalLessons - s.placedLessons, 13);
}

TEST(TimetableGenerator, DoublesNeverCrossABreakAndUnavailabilityIsKept) {
  Problem p;
  p.week = {2, 4, {2}};  // periods 1-2 | break | 3-4: doubles only at 1 or 3
  p.classStreams = 2;
  p.requirements.push_back({0, 1, 7, 4, 2});
  p.requirements.push_back({1, 2, 8, 4, 1});
  // Teacher 7 is away on day 0 period 3: its doubles must be day 0 at 1 and day 1 at 1 or 3.
  p.unavailable.emplace_back(7, p.week.slotOf(0, 3));
  Solution s = generate(p);
  EXPECT_EQ(violations(p, s), std::vector<std::string>{});
  EXPECT_EQ(s.placedLessons, 8);
  // A teacher with no slot left at all: nothing forced, every lesson reported.
  Problem none = p;
  for (int slot = 0; slot < p.week.slots(); ++slot) none.unavailable.emplace_back(8, slot);
  Solution t = generate(none);
  EXPECT_EQ(violations(none, t), std::vector<std::string>{});
  ASSERT_EQ(t.unplaced.size(), 1u);
  EXPECT_EQ(t.unplaced[0].lessons, 4);
  EXPECT_EQ(t.unplaced[0].reason, "teacher over-loaded");
}

}  // namespace
}  // namespace corvalen::server::timetable
