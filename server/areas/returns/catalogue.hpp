// The CBC catalogue: stages, grades and learning areas with their weekly
// lesson allocations (rationalised KICD designs), and the Senior School
// pathways. The data is one table in catalogue.cpp.
#pragma once

#include <span>
#include <string_view>

namespace corvalen::server::returns::cbc {

// Core areas are always taken; the others follow the school's choices.
enum class Kind { Core, Religion, Language, Indigenous, Optional };

struct LearningArea {
  std::string_view name;  // for Religion and Language, the caption of the choice
  std::string_view code;
  int lessons = 0;  // per week
  Kind kind = Kind::Core;
};

struct Stage {
  std::string_view key;
  std::string_view name;
  int firstGrade = 0;  // grade levels, both included
  int lastGrade = 0;
  std::span<const LearningArea> areas;
};

struct Pathway {
  std::string_view name;
  std::span<const LearningArea> areas;  // taught in every Senior School grade
};

struct Choice {
  std::string_view key;
  std::string_view name;
  std::string_view code;
};

inline constexpr std::string_view kVersion = "KICD rationalised CBC designs, 2024";

std::span<const Stage> stages();
std::span<const Pathway> pathways();
std::span<const Choice> religions();  // "cre", "ire", "hre"
std::span<const Choice> languages();  // "kiswahili", "ksl"
// The stage that offers pathways.
inline constexpr std::string_view kSeniorStage = "senior_school";

}  // namespace corvalen::server::returns::cbc
