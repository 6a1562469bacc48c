/*
 * Checks how bound C++ methods become a TypeScript contract for the page. TypeScript maps C++
 * types to TypeScript type text and collects each described record it meets into an interface.
 * Registry keeps methods with optional parameter names. pageContract turns the registry's method
 * list into methods.ts and records.ts. staleFiles compares those texts with a directory's files,
 * and writeContract writes them, so the two calls can check and then refresh a checked-in copy.
 */
#include "bridge/page_contract.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvalen::bridge {
namespace {

struct Grade {
  std::string letter;
  double points = 0;
};
// Grade is reached only through Learner's grades and best members and through a vector-of-optional
// case, yet it still becomes its own interface.
BOOST_DESCRIBE_STRUCT(Grade, (), (letter, points))

struct Learner {
  std::uint64_t id = 0;
  std::string name;
  bool is_active = false;
  std::vector<Grade> grades;
  std::optional<Grade> best;
  std::string photo_url;
  json::Raw extra;
  json::Timestamp enrolled_at;
  std::map<std::string, int> marks;
  // The trailing underscore is dropped on output, so the interface key is "class".
  std::string class_;  // the key "class"
  // Members named here become optional keys ("grades?", "photo_url?"). Every other member stays
  // required, even an optional one such as best, which becomes "Grade | null" instead.
  static constexpr std::array omit_empty{"photo_url", "grades"};
};
// The described member order is the order of keys in the generated interface.
BOOST_DESCRIBE_STRUCT(Learner, (), (id, name, is_active, grades, best, photo_url, extra, enrolled_at, marks, class_))

TEST(PageTypes, EachCxxTypeHasItsTypeScriptForm) {
  TypeScript ts;
  struct Case {
    std::string ts;
    std::string expected;
  };
  // Wrappers unwrap to their payload: Result<vector<string>> gives "string[]", and a Status gives
  // "null". Optional JSON adds no "| null". An optional element inside a list gets parentheses, as
  // in "(Grade | null)[]".
  const Case cases[] = {
      {ts.type<int>(), "number"},
      {ts.type<std::uint64_t>(), "number"},
      {ts.type<double>(), "number"},
      {ts.type<bool>(), "boolean"},
      {ts.type<std::string>(), "string"},
      {ts.type<boost::json::value>(), "JsonValue"},
      {ts.type<void>(), "null"},
      {ts.type<PageResult<Status>::type>(), "null"},
      {ts.type<PageResult<Result<std::vector<std::string>>>::type>(), "string[]"},
      {ts.type<std::optional<std::string>>(), "string | null"},
      {ts.type<std::vector<std::optional<Grade>>>(), "(Grade | null)[]"},
      {ts.type<std::optional<boost::json::value>>(), "JsonValue"},
      {ts.type<std::vector<std::vector<int>>>(), "number[][]"},
      {ts.type<Learner>(), "Learner"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ts, c.expected);

  // Each record once, under its C++ name; members in their declared order.
  ASSERT_EQ(ts.interfaces().size(), 2u);
  // Raw JSON maps to JsonValue, a Timestamp to string, and a string-keyed map to Record<string,
  // number>.
  EXPECT_EQ(ts.interfaces().at("Learner"),
            "export interface Learner {\n"
            "  id: number;\n"
            "  name: string;\n"
            "  is_active: boolean;\n"
            "  grades?: Grade[];\n"
            "  best: Grade | null;\n"
            "  photo_url?: string;\n"
            "  extra: JsonValue;\n"
            "  enrolled_at: string;\n"
            "  marks: Record<string, number>;\n"
            "  class: string;\n"
            "}\n");
  // Only two interfaces exist after three uses of Grade, so a record already collected under its
  // name is not added again.
  EXPECT_EQ(ts.interfaces().at("Grade"), "export interface Grade {\n  letter: string;\n  points: number;\n}\n");
}

namespace other {
struct Grade {
  int n = 0;
};
BOOST_DESCRIBE_STRUCT(Grade, (), (n))
}  // namespace other

// A second record with the same unqualified name, from another namespace, is refused with
// logic_error rather than replacing the first.
TEST(PageTypes, TwoRecordsOfOneNameAreRefused) {
  TypeScript ts;
  ts.type<Grade>();
  EXPECT_THROW(ts.type<other::Grade>(), std::logic_error);
}

// FindLearner's given names label its tuple. Touch has no names, so it falls back to arg1 and
// arg2. The second argument to bound is the parameter count. The JsonValue import appears because
// of Touch's json parameter.
TEST(PageContract, WrappersCarryNamesTypesAndOnlyTheImportsTheyUse) {
  Registry registry;
  registry.add("FindLearner", {"id", "withGrades"}, [](std::uint64_t, bool) -> Result<std::optional<Learner>> {
    return std::nullopt;
  });
  registry.add("Touch", [](std::string, boost::json::value) -> Status { return {}; });
  auto files = pageContract(registry.methods());
  const std::string& methods = files.at("methods.ts");
  EXPECT_NE(methods.find("import type { JsonValue } from '../json';\n"), std::string::npos);
  EXPECT_NE(methods.find("import type { Learner } from './records';\n"), std::string::npos);
  EXPECT_NE(methods.find("export const FindLearner = bound<[id: number, withGrades: boolean], Learner | null>"
                         "('FindLearner', 2);\n"),
            std::string::npos);
  EXPECT_NE(methods.find("export const Touch = bound<[arg1: string, arg2: JsonValue], null>('Touch', 2);\n"),
            std::string::npos);
  const std::string& records = files.at("records.ts");
  EXPECT_NE(records.find("export interface Grade {"), std::string::npos);
  EXPECT_NE(records.find("export interface Learner {"), std::string::npos);
}

TEST(PageContract, ParameterNamesMustMatchTheParameters) {
  Registry registry;
  // The count of names must equal the count of parameters, and a name may be registered only once.
  // Both failures throw at registration time.
  EXPECT_THROW(registry.add("Two", {"only"}, [](int, int) {}), std::logic_error);
  registry.add("Once", [] {});
  EXPECT_THROW(registry.add("Once", [] {}), std::logic_error);
}

TEST(PageContract, StaleFilesAreNamedAndWrittenOnlyWhenAsked) {
  // The process id keeps concurrent test runs from sharing a directory. remove_all clears anything
  // left by an earlier failed run.
  const auto dir = std::filesystem::temp_directory_path() / ("page_contract_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  PageContract files{{"methods.ts", "new wrappers\n"}, {"records.ts", "records\n"}};
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "records.ts") << "records\n";

  // records.ts already holds matching text and methods.ts is missing, so only methods.ts is
  // reported stale.
  EXPECT_EQ(staleFiles(files, dir), std::vector<std::string>{"methods.ts"});
  writeContract(files, dir);
  EXPECT_TRUE(staleFiles(files, dir).empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvalen::bridge
