// Iterative forward search with conflict ejection: take an unplaced lesson,
// put it in the slot that displaces the fewest placed lessons (and spreads a
// subject over the week), send the displaced ones back to the queue, and keep
// the best week seen. The grid never holds a clash, so every state is a valid
// partial timetable. A seeded generator and a step limit make the same input
// give the same timetable; the time budget is only a safety net.
#include "areas/timetable/generator.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace corvalen::server::timetable {

// A double may start where its period is not the day's last and no break follows it. For example,
// with 8 periods and breaks after 2 and 5, periods 2, 5 and 8 are refused and period 3 is allowed.
bool Week::doubleStartsAt(int slot) const {
  int period = periodOf(slot);
  if (period >= periodsPerDay) return false;
  return std::find(breakAfter.begin(), breakAfter.end(), period) == breakAfter.end();
}

namespace {

// One lesson to place: a single period or a double.
struct Lesson {
  // Index into p_.requirements.
  int requirement;
  bool isDouble;
  int classStream;
  // Each teacher gets a dense index 0..n-1, assigned in build.
  int teacher;  // index into the teachers seen
  // Points into singles_ or doubles_ for this teacher. These outer vectors are sized before any
  // pointer is taken and never resized, so the pointers stay valid.
  const std::vector<int>* domain;
};

// Holds one run's state. It keeps references to the Problem and the progress callback, so both
// must outlive the Search.
class Search {
 public:
  Search(const Problem& p, const Progress& progress) : p_(p), week_(p.week), progress_(progress), rng_(p.seed) {}

  Solution run() {
    build();
    std::uint64_t limit = p_.maxSteps;
    // The search stops after this many steps without a new best; for example, 1000 lessons give
    // 40000 steps.
    std::uint64_t stallLimit = std::max<std::uint64_t>(20000, 40 * lessons_.size());
    auto started = std::chrono::steady_clock::now();
    auto lastReport = started;
    std::uint64_t lastGain = 0;
    // One more than any queue size, so the first step always records a best.
    std::size_t best = queue_.size() + 1;
    std::uint64_t step = 0;
    for (; step < limit && !queue_.empty(); ++step) {
      placeOne(step);
      // The best state is the one with the shortest queue; best_ is a full copy of slotOf_ taken
      // at that moment.
      if (queue_.size() < best) {
        best = queue_.size();
        best_ = slotOf_;
        lastGain = step;
      } else if (step - lastGain > stallLimit) {
        break;
      }
      // Every 1024 steps, starting at step 0, the time budget and stop flag are checked. Progress
      // is reported from best_, at most every 250 ms.
      if ((step & 1023) == 0) {
        auto now = std::chrono::steady_clock::now();
        if (now - started > p_.budget || (p_.stop && *p_.stop)) break;
        if (progress_ && now - lastReport > std::chrono::milliseconds(250)) {
          lastReport = now;
          progress_(placedLessons(best_), totalLessons_);
        }
      }
    }
    // With nothing left to place, the current grid is complete and is the result.
    if (queue_.empty()) best_ = slotOf_;
    return solution(step);
  }

 private:
  void build() {
    std::map<std::int64_t, int> teacherIndex;
    for (const Requirement& r : p_.requirements)
      if (r.teacherId != 0) teacherIndex.emplace(r.teacherId, static_cast<int>(teacherIndex.size()));
    const int slots = week_.slots();
    std::vector<std::vector<bool>> free(teacherIndex.size(), std::vector<bool>(slots, true));
    for (auto [teacher, slot] : p_.unavailable) {
      auto it = teacherIndex.find(teacher);
      // Entries for teachers without requirements, or for slots outside the week, are ignored.
      if (it != teacherIndex.end() && slot >= 0 && slot < slots) free[it->second][slot] = false;
    }
    // The slots open to each teacher's singles and doubles.
    singles_.resize(teacherIndex.size());
    doubles_.resize(teacherIndex.size());
    capacity_.assign(teacherIndex.size(), 0);
    for (std::size_t t = 0; t < free.size(); ++t)
      for (int s = 0; s < slots; ++s) {
        if (!free[t][s]) continue;
        singles_[t].push_back(s);
        ++capacity_[t];
        // A double start also needs the teacher free in the next slot.
        if (week_.doubleStartsAt(s) && free[t][s + 1]) doubles_[t].push_back(s);
      }

    teacherDemand_.assign(teacherIndex.size(), 0);
    classDemand_.assign(static_cast<std::size_t>(p_.classStreams), 0);
    for (std::size_t i = 0; i < p_.requirements.size(); ++i) {
      const Requirement& r = p_.requirements[i];
      totalLessons_ += r.lessons;
      // Teacherless requirements count toward the total but create no lessons, so they always end
      // up missing.
      if (r.teacherId == 0) continue;
      int t = teacherIndex.at(r.teacherId);
      teacherDemand_[t] += r.lessons;
      classDemand_[r.classStream] += r.lessons;
      // The doubles count is clamped to what the lesson count allows; for example, 5 lessons with
      // 3 doubles give 2 doubles and 1 single.
      int doubles = std::clamp(r.doubles, 0, r.lessons / 2);
      for (int d = 0; d < doubles; ++d)
        lessons_.push_back({static_cast<int>(i), true, r.classStream, t, &doubles_[t]});
      for (int k = 0; k < r.lessons - 2 * doubles; ++k)
        lessons_.push_back({static_cast<int>(i), false, r.classStream, t, &singles_[t]});
    }

    // Both grids are flat, indexed as owner * slots + slot.
    classAt_.assign(static_cast<std::size_t>(p_.classStreams) * slots, -1);
    teacherAt_.assign(teacherIndex.size() * slots, -1);
    slotOf_.assign(lessons_.size(), -1);
    placedAt_.assign(lessons_.size(), 0);
    dayCount_.assign(p_.requirements.size() * week_.days, 0);
    queuePos_.assign(lessons_.size(), -1);
    // Doubles first, then the busiest teachers' lessons: the hardest go in early.
    std::vector<int> order(lessons_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const Lesson &x = lessons_[a], &y = lessons_[b];
      if (x.isDouble != y.isDouble) return x.isDouble;
      // Lessons are ranked by demand as a percent of free slots; for example, 30 lessons over 40
      // free slots gives 75. The stable sort keeps build order among equals.
      return teacherDemand_[x.teacher] * 100 / std::max(1, capacity_[x.teacher]) >
             teacherDemand_[y.teacher] * 100 / std::max(1, capacity_[y.teacher]);
    });
    // Popped from the back.
    for (auto it = order.rbegin(); it != order.rend(); ++it) enqueue(*it);
    initialOrder_ = true;
  }

  void enqueue(int lesson) {
    queuePos_[lesson] = static_cast<int>(queue_.size());
    queue_.push_back(lesson);
  }
  // Moves the last entry into the vacated position in O(1), so the queue's order is not kept.
  void dequeue(int lesson) {
    int pos = queuePos_[lesson];
    int last = queue_.back();
    queue_[pos] = last;
    queuePos_[last] = pos;
    queue_.pop_back();
    queuePos_[lesson] = -1;
  }

  int width(const Lesson& l) const { return l.isDouble ? 2 : 1; }

  // placedAt_ feeds the penalty for undoing recent work, and dayCount_ counts the lesson on its
  // start slot's day.
  void place(int lesson, int slot, std::uint64_t step) {
    const Lesson& l = lessons_[lesson];
    for (int k = 0; k < width(l); ++k) {
      classAt_[l.classStream * week_.slots() + slot + k] = lesson;
      teacherAt_[l.teacher * week_.slots() + slot + k] = lesson;
    }
    slotOf_[lesson] = slot;
    placedAt_[lesson] = step;
    ++dayCount_[l.requirement * week_.days + week_.dayOf(slot)];
  }

  // A displaced lesson goes to the back of the queue, so during the first pass it is the next one
  // picked.
  void remove(int lesson) {
    const Lesson& l = lessons_[lesson];
    int slot = slotOf_[lesson];
    for (int k = 0; k < width(l); ++k) {
      classAt_[l.classStream * week_.slots() + slot + k] = -1;
      teacherAt_[l.teacher * week_.slots() + slot + k] = -1;
    }
    --dayCount_[l.requirement * week_.days + week_.dayOf(slot)];
    slotOf_[lesson] = -1;
    enqueue(lesson);
  }

  // The placed lessons that `lesson` would displace at `slot` (at most four).
  int clashes(const Lesson& l, int slot, std::array<int, 4>& out) const {
    // Duplicates are skipped because a placed double can appear in both of this lesson's slots, or
    // in both the class grid and the teacher grid.
    int n = 0;
    auto add = [&](int other) {
      if (other < 0) return;
      for (int i = 0; i < n; ++i)
        if (out[i] == other) return;
      out[n++] = other;
    };
    for (int k = 0; k < width(l); ++k) {
      add(classAt_[l.classStream * week_.slots() + slot + k]);
      add(teacherAt_[l.teacher * week_.slots() + slot + k]);
    }
    return n;
  }

  void placeOne(std::uint64_t step) {
    // The first pass takes lessons hardest first; after that, at random.
    int lesson;
    // The first lessons_.size() steps take the back of the queue. Once a random pick happens,
    // initialOrder_ is never set again.
    if (initialOrder_ && step < lessons_.size()) {
      lesson = queue_.back();
    } else {
      initialOrder_ = false;
      lesson = queue_[std::uniform_int_distribution<std::size_t>(0, queue_.size() - 1)(rng_)];
    }
    const Lesson& l = lessons_[lesson];
    const std::vector<int>& domain = *l.domain;
    if (domain.empty()) {  // never placeable; keep it queued but stop picking it
      dequeue(lesson);
      stuck_.push_back(lesson);
      return;
    }
    std::array<int, 4> found{};
    int bestSlot = -1;
    long bestScore = 0;
    // About 2 picks in 100 take a random slot from the domain and ignore the score.
    bool wander = std::uniform_int_distribution<int>(0, 99)(rng_) < 2;
    if (wander) {
      bestSlot = domain[std::uniform_int_distribution<std::size_t>(0, domain.size() - 1)(rng_)];
    } else {
      for (int slot : domain) {
        int n = clashes(l, slot, found);
        // For example, a slot that displaces one single placed 5 steps ago, with one lesson of the
        // same requirement already on that day, scores (1000+800+40)*16 plus a random value from 0
        // to 15. An empty slot with two such lessons scores 80*16 plus the random value. The
        // random part only breaks ties.
        long score = 0;
        for (int i = 0; i < n; ++i) {
          score += 1000;
          if (step - placedAt_[found[i]] < 16) score += 800;  // do not undo what was just done
          if (lessons_[found[i]].isDouble) score += 300;
        }
        score += 40L * dayCount_[l.requirement * week_.days + week_.dayOf(slot)];
        score = score * 16 + std::uniform_int_distribution<int>(0, 15)(rng_);
        if (bestSlot < 0 || score < bestScore) {
          bestSlot = slot;
          bestScore = score;
        }
      }
    }
    // The clashes are recomputed for the chosen slot, since found still holds those of the last
    // slot scored.
    int n = clashes(l, bestSlot, found);
    for (int i = 0; i < n; ++i) remove(found[i]);
    dequeue(lesson);
    place(lesson, bestSlot, step);
  }

  // Counts periods, so a double adds 2.
  int placedLessons(const std::vector<int>& slots) const {
    int placed = 0;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i] >= 0) placed += width(lessons_[i]);
    return placed;
  }

  Solution solution(std::uint64_t steps) const {
    Solution s;
    s.totalLessons = totalLessons_;
    s.steps = steps;
    // Teacherless requirements start wholly missing; unplaced lessons add their widths below.
    std::vector<int> missing(p_.requirements.size(), 0);
    for (std::size_t i = 0; i < p_.requirements.size(); ++i)
      if (p_.requirements[i].teacherId == 0) missing[i] = p_.requirements[i].lessons;
    for (std::size_t i = 0; i < lessons_.size(); ++i) {
      const Lesson& l = lessons_[i];
      // best_ is empty when no best was ever recorded, and every lesson then counts as missing.
      if (best_.empty() || best_[i] < 0) {
        missing[l.requirement] += width(l);
        continue;
      }
      s.placements.push_back({l.requirement, best_[i], l.isDouble});
      s.placedLessons += width(l);
    }
    std::map<std::int64_t, int> teacherOf;
    for (std::size_t i = 0; i < p_.requirements.size(); ++i) {
      if (missing[i] == 0) continue;
      const Requirement& r = p_.requirements[i];
      // The teacher's overload is checked before the class's; the default reason applies when
      // neither is over its slots.
      std::string reason = "no common free period";
      if (r.teacherId == 0) {
        reason = "no teacher";
      } else {
        int t = lessons_.empty() ? 0 : teacherIndexOf(r.teacherId);
        if (t >= 0 && teacherDemand_[t] > capacity_[t]) reason = "teacher over-loaded";
        else if (classDemand_[r.classStream] > week_.slots()) reason = "class over-loaded";
      }
      s.unplaced.push_back({static_cast<int>(i), missing[i], reason});
    }
    return s;
  }

  // Recovers the dense index by scanning the lessons, since the id map lives only inside build; it
  // returns -1 when no lesson has that teacher.
  int teacherIndexOf(std::int64_t teacherId) const {
    for (const Lesson& l : lessons_)
      if (p_.requirements[l.requirement].teacherId == teacherId) return l.teacher;
    return -1;
  }

  const Problem& p_;
  const Week& week_;
  const Progress& progress_;
  std::mt19937_64 rng_;

  std::vector<Lesson> lessons_;
  std::vector<std::vector<int>> singles_, doubles_;
  std::vector<int> capacity_, teacherDemand_, classDemand_;
  int totalLessons_ = 0;

  std::vector<int> classAt_, teacherAt_;  // the lesson in each class-stream's / teacher's slot, or -1
  std::vector<int> slotOf_;               // each lesson's slot, or -1
  // The step at which each lesson was last placed.
  std::vector<std::uint64_t> placedAt_;
  std::vector<int> dayCount_;             // lessons of a requirement on a day
  // queue_ holds the unplaced lessons, and queuePos_ holds each lesson's position in it or -1.
  // stuck_ holds lessons whose domain is empty.
  std::vector<int> queue_, queuePos_, stuck_;
  std::vector<int> best_;
  // True only during the first, hardest-first pass.
  bool initialOrder_ = false;
};

}  // namespace

// Each call builds a fresh Search seeded from the problem, so the same input gives the same week
// unless the time budget or the stop flag cuts the run short.
Solution generate(const Problem& problem, const Progress& progress) {
  Search search(problem, progress);
  return search.run();
}

}  // namespace corvalen::server::timetable
