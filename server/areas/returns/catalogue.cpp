/*
 * Holds the CBC catalogue as constexpr tables and hands them out as spans through four accessors.
 * Each Stage points at its own learning-area table and covers firstGrade to lastGrade, so grades 1
 * to 12 fall into exactly one of the four stages; pathways carry their own area tables, and
 * religions and languages list the choices a school makes. The spans refer to namespace-scope
 * arrays, so they stay valid for the whole run.
 */
#include "areas/returns/catalogue.hpp"

#include <array>

namespace corvalen::server::returns::cbc {
namespace {

using K = Kind;

constexpr std::array<LearningArea, 8> kLowerPrimary = {{
    {"Indigenous Language", "IND", 2, K::Indigenous},
    {"Kiswahili / KSL", "KIS", 4, K::Language},
    {"English", "ENG", 5, K::Core},
    {"Mathematics", "MAT", 5, K::Core},
    {"Religious Education", "RE", 3, K::Religion},
    {"Environmental Activities", "ENV", 4, K::Core},
    {"Creative Activities", "CRA", 7, K::Core},
    {"Foreign Language (French)", "FRE", 2, K::Optional},
}};

constexpr std::array<LearningArea, 9> kUpperPrimary = {{
    {"English", "ENG", 5, K::Core},
    {"Kiswahili / KSL", "KIS", 4, K::Language},
    {"Mathematics", "MAT", 5, K::Core},
    {"Religious Education", "RE", 3, K::Religion},
    {"Science & Technology", "SCT", 4, K::Core},
    {"Agriculture & Nutrition", "AGN", 4, K::Core},
    {"Social Studies", "SST", 3, K::Core},
    {"Creative Arts", "CRA", 3, K::Core},
    {"Foreign Language (French)", "FRE", 2, K::Optional},
}};

constexpr std::array<LearningArea, 10> kJuniorSchool = {{
    {"English", "ENG", 5, K::Core},
    {"Kiswahili / KSL", "KIS", 4, K::Language},
    {"Mathematics", "MAT", 5, K::Core},
    {"Religious Education", "RE", 4, K::Religion},
    {"Social Studies", "SST", 4, K::Core},
    {"Integrated Science", "ISC", 5, K::Core},
    {"Pre-Technical Studies", "PTS", 4, K::Core},
    {"Agriculture & Nutrition", "AGN", 4, K::Core},
    {"Creative Arts & Sports", "CAS", 5, K::Core},
    {"Foreign Language (French)", "FRE", 3, K::Optional},
}};

constexpr std::array<LearningArea, 5> kSeniorSchool = {{
    {"English", "ENG", 5, K::Core},
    {"Kiswahili / KSL", "KIS", 5, K::Language},
    {"Community Service Learning", "CSL", 2, K::Core},
    {"Physical Education", "PE", 2, K::Core},
    {"Core Mathematics", "CMA", 5, K::Optional},
}};

// Weekly lessons add up to 32 for Lower Primary, 33 for Upper Primary and 43 for Junior School,
// each including French; grade 8 falls in junior_school, since 7 <= 8 <= 9.
constexpr std::array<Stage, 4> kStages = {{
    {"lower_primary", "Lower Primary", 1, 3, kLowerPrimary},
    {"upper_primary", "Upper Primary", 4, 6, kUpperPrimary},
    {"junior_school", "Junior School", 7, 9, kJuniorSchool},
    {"senior_school", "Senior School", 10, 12, kSeniorSchool},
}};

constexpr std::array<LearningArea, 4> kStem = {{
    {"Biology", "BIO", 6, K::Core},
    {"Chemistry", "CHE", 6, K::Core},
    {"Physics", "PHY", 6, K::Core},
    {"Computer Science", "CSC", 6, K::Core},
}};
constexpr std::array<LearningArea, 4> kSocialSciences = {{
    {"History & Citizenship", "HIC", 6, K::Core},
    {"Geography", "GEO", 6, K::Core},
    {"Business Studies", "BST", 6, K::Core},
    {"Literature in English", "LIT", 6, K::Core},
}};
constexpr std::array<LearningArea, 4> kArtsSports = {{
    {"Music & Dance", "MUD", 6, K::Core},
    {"Fine Arts", "FAR", 6, K::Core},
    {"Sports & Recreation", "SPR", 6, K::Core},
    {"Theatre & Film", "THF", 6, K::Core},
}};

// Each pathway adds four areas of 6 lessons, 24 a week, to Senior School's own 19.
constexpr std::array<Pathway, 3> kPathways = {{
    {"STEM", kStem},
    {"Social Sciences", kSocialSciences},
    {"Arts & Sports Science", kArtsSports},
}};

// The lowercase keys are what a school's choice is matched by; each code fills the Religion area,
// which the stage tables list under "RE".
constexpr std::array<Choice, 3> kReligions = {{
    {"cre", "Christian Religious Education", "CRE"},
    {"ire", "Islamic Religious Education", "IRE"},
    {"hre", "Hindu Religious Education", "HRE"},
}};
constexpr std::array<Choice, 2> kLanguages = {{
    {"kiswahili", "Kiswahili", "KIS"},
    {"ksl", "Kenya Sign Language", "KSL"},
}};

}  // namespace

std::span<const Stage> stages() { return kStages; }
std::span<const Pathway> pathways() { return kPathways; }
std::span<const Choice> religions() { return kReligions; }
std::span<const Choice> languages() { return kLanguages; }

}  // namespace corvalen::server::returns::cbc
