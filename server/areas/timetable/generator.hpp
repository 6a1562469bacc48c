// The timetable generator: places every lesson of every class-stream in the
// week so that no teacher and no class-stream is in two places at once, each
// teacher only where available, double lessons as two periods of one day
// without a break between them. What cannot be placed is reported with its
// reason, never forced. Plain data in, plain data out: the area reads the
// school into a Problem and stores the Solution.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvalen::server::timetable {

// The week's grid: days 0..days-1, periods 1..periodsPerDay. A double lesson
// may not span the break that follows a period in `breakAfter`.
struct Week {
  int days = 5;
  int periodsPerDay = 8;
  std::vector<int> breakAfter;
  int slots() const { return days * periodsPerDay; }
  int slotOf(int day, int period) const { return day * periodsPerDay + period - 1; }
  int dayOf(int slot) const { return slot / periodsPerDay; }
  int periodOf(int slot) const { return slot % periodsPerDay + 1; }
  // Whether a double lesson may start at the slot (it takes the next one too).
  bool doubleStartsAt(int slot) const;
};

// One subject of one class-stream: its weekly lessons, how many of them come
// as doubles, and who teaches it (0 when no assignment names a teacher).
struct Requirement {
  int classStream = 0;  // index into Problem::classStreams
  std::int64_t subjectId = 0;
  std::int64_t teacherId = 0;
  int lessons = 0;
  int doubles = 0;  // pairs among `lessons`
};

struct Problem {
  Week week;
  int classStreams = 0;
  std::vector<Requirement> requirements;
  // Slots (Week::slotOf) in which a teacher may not be scheduled.
  std::vector<std::pair<std::int64_t, int>> unavailable;
  std::uint64_t seed = 20260101;
  std::uint64_t maxSteps = 3000000;  // the deterministic limit (a stall ends it sooner)
  std::chrono::milliseconds budget{20000};  // a safety limit on top
  const std::atomic<bool>* stop = nullptr;  // ends the search early when it turns true
};

struct Placement {
  int requirement = 0;  // index into Problem::requirements
  int slot = 0;
  bool isDouble = false;  // this slot and the next hold one double lesson
};

struct Unplaced {
  int requirement = 0;
  int lessons = 0;
  std::string reason;  // "no teacher", "teacher over-loaded", "class over-loaded", "no common free period"
};

struct Solution {
  std::vector<Placement> placements;  // one per lesson, a double counted once
  std::vector<Unplaced> unplaced;
  int placedLessons = 0;
  int totalLessons = 0;
  std::uint64_t steps = 0;
};

// Called now and then with lessons placed so far (best found) and the total.
using Progress = std::function<void(int placed, int total)>;

Solution generate(const Problem& problem, const Progress& progress = {});

}  // namespace corvalen::server::timetable
