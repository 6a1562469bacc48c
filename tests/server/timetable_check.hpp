// An independent check of every hard constraint of a generated week, and
// random schools to run the generator on (tests and the generation benchmark).
#pragma once

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "areas/timetable/generator.hpp"

namespace corvalen::server::timetable {

// What a stored week must hold, checked from the placements alone: every
// lesson in a real slot, no class-stream or teacher twice in a slot, no
// teacher where unavailable, doubles on two periods of one day with no break
// between, and each requirement's lessons placed plus reported missing adding
// up to its weekly count.
inline std::vector<std::string> violations(const Problem& p, const Solution& s) {
  std::vector<std::string> found;
  const Week& w = p.week;
  std::set<std::pair<int, int>> classBusy;
  std::set<std::pair<std::int64_t, int>> teacherBusy;
  std::set<std::pair<std::int64_t, int>> away(p.unavailable.begin(), p.unavailable.end());
  std::map<int, int> placed;
  for (const Placement& pl : s.placements) {
    const Requirement& r = p.requirements.at(pl.requirement);
    if (r.teacherId == 0) found.push_back("a lesson placed without a teacher");
    int width = pl.isDouble ? 2 : 1;
    if (pl.slot < 0 || pl.slot + width > w.slots()) {
      found.push_back("a lesson outside the week");
      continue;
    }
    if (pl.isDouble) {
      int period = w.periodOf(pl.slot);
      bool breakBetween = std::find(w.breakAfter.begin(), w.breakAfter.end(), period) != w.breakAfter.end();
      if (period == w.periodsPerDay || w.dayOf(pl.slot) != w.dayOf(pl.slot + 1) || breakBetween)
        found.push_back("a double across a break or a day");
    }
    for (int k = 0; k < width; ++k) {
      if (!classBusy.insert({r.classStream, pl.slot + k}).second) found.push_back("a class-stream twice in a slot");
      if (!teacherBusy.insert({r.teacherId, pl.slot + k}).second) found.push_back("a teacher twice in a slot");
      if (away.contains({r.teacherId, pl.slot + k})) found.push_back("a teacher where unavailable");
    }
    placed[pl.requirement] += width;
  }
  std::map<int, int> missing;
  for (const Unplaced& u : s.unplaced) missing[u.requirement] += u.lessons;
  for (std::size_t i = 0; i < p.requirements.size(); ++i) {
    int req = static_cast<int>(i);
    if (placed[req] + missing[req] != p.requirements[i].lessons)
      found.push_back("requirement " + std::to_string(i) + " has lessons neither placed nor reported");
  }
  return found;
}

// A school of `classStreams` class-streams with eight subjects each, every
// subject taught by one of `teachers` teachers, some doubles and absences.
inline Problem randomSchool(std::uint64_t seed, int classStreams, int teachers, int lessonsEach) {
  std::mt19937_64 rng(seed);
  Problem p;
  p.week = {5, 9, {2, 4, 6}};
  p.classStreams = classStreams;
  std::vector<int> load(teachers, 0);
  const int capacity = p.week.slots() - 3;  // leave the absences room
  for (int cs = 0; cs < classStreams; ++cs) {
    int left = lessonsEach;
    for (int subject = 1; subject <= 8 && left > 0; ++subject) {
      int lessons = subject == 8 ? left : std::min(left, 4 + static_cast<int>(rng() % 3));
      left -= lessons;
      // The least loaded of three random teachers, as the school would share the work.
      int best = -1;
      for (int k = 0; k < 3; ++k) {
        int t = static_cast<int>(rng() % teachers);
        if (load[t] + lessons <= capacity && (best < 0 || load[t] < load[best])) best = t;
      }
      if (best < 0)
        for (int t = 0; t < teachers; ++t)
          if (load[t] + lessons <= capacity && (best < 0 || load[t] < load[best])) best = t;
      load[best] += lessons;
      p.requirements.push_back({cs, subject, 1000 + best, lessons, subject <= 2 && lessons >= 4 ? 1 : 0});
    }
  }
  for (int t = 0; t < teachers; t += 5) p.unavailable.emplace_back(1000 + t, static_cast<int>(rng() % p.week.slots()));
  return p;
}

}  // namespace corvalen::server::timetable
