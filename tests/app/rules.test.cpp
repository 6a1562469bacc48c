// The service's pure rules: the gate's table, version comparison and the
// server's file name.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/documents.hpp"
#include "app/update.hpp"

namespace corvalen {
namespace {

// Builds a permission entry with its flags in the order view, create, edit, delete, all off unless
// given.
api::PermissionInfo entry(std::string module, bool view, bool create = false, bool edit = false,
                          bool del = false) {
  return {std::move(module), view, create, edit, del};
}

TEST(Gate, FollowsTheOwnerFlagAndAnyGrantingEntry) {
  struct Case {
    const char* name;
    bool owner;
    std::vector<api::PermissionInfo> permissions;
    const char* module;
    const char* action;
    bool allowed;
  };
  // The owner flag allows everything, unknown actions included. Otherwise at least one entry must
  // match the module exactly, letter case included, and have the flag for the action. A later
  // duplicate entry can grant what an earlier one lacks, and an unknown action is refused.
  const Case cases[] = {
      {"owner with no entries", true, {}, "fees", "delete", true},
      {"owner with an unknown action", true, {}, "fees", "approve", true},
      {"empty list refuses", false, {}, "fees", "view", false},
      {"matching entry grants view", false, {entry("fees", true)}, "fees", "view", true},
      {"matching entry lacks create", false, {entry("fees", true)}, "fees", "create", false},
      {"a later duplicate grants", false, {entry("fees", true), entry("fees", false, true)}, "fees", "create", true},
      {"letter case differs", false, {entry("Fees", true)}, "fees", "view", false},
      {"unknown action", false, {entry("fees", true, true, true, true)}, "fees", "approve", false},
      {"other module", false, {entry("students", true)}, "fees", "view", false},
      {"edit flag", false, {entry("students", false, false, true)}, "students", "edit", true},
      {"delete flag", false, {entry("students", false, false, false, true)}, "students", "delete", true},
  };
  for (const auto& c : cases) {
    api::MeResponse me;
    me.is_owner = c.owner;
    me.permissions = c.permissions;
    EXPECT_EQ(permits(me, c.module, c.action), c.allowed) << c.name;
  }
}

TEST(Update, ComparesVersionsNumberByNumber) {
  struct Case {
    const char* latest;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.1", false}, {"1.0.2", true},   {"1.1", true},         {"2.0", true},          {"1.0.1.0", true},
      {"1.0", false},   {"0.9.9", false},  {"v1.0.2", false},     {"1.0.2-beta", true},   {"", false},
      {"1.0.10", true}, {" 1.0.2", true},  {"1.-1.5", false},     {"01.0.1", false},      {"1.0.1.", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewerVersion("1.0.1", c.latest), c.newer) << '"' << c.latest << '"';
  // The part "v1" reads as 0, so "v1.0.2" is older than 1.0.1.
  EXPECT_EQ(splitVersion("v1.0.2"), (std::vector<long long>{0, 0, 2}));
  // An empty string still yields a single part, 0.
  EXPECT_EQ(splitVersion(""), (std::vector<long long>{0}));
  // The empty part between the dots reads as 0, and "+3x" reads as 3, the leading sign and
  // trailing letter set aside.
  EXPECT_EQ(splitVersion("1..+3x"), (std::vector<long long>{1, 0, 3}));
}

TEST(Documents, TakesTheServersFileNameButNeverAFolder) {
  struct Case {
    const char* header;
    const char* name;
  };
  // The parameter name matches whatever its letter case, and filename* is percent-decoded after
  // its UTF-8'' prefix. Folder parts are stripped at either kind of slash, and a name that is
  // "..", empty, missing or unterminated gives "".
  const Case cases[] = {
      {R"(attachment; filename="Report_Form_4A.pdf")", "Report_Form_4A.pdf"},
      {"attachment; filename=forms.zip", "forms.zip"},
      {R"(inline; FILENAME="a b.pdf"; size=10)", "a b.pdf"},
      {R"(attachment; filename*=UTF-8''Ripoti%20ya%20Muhula.pdf)", "Ripoti ya Muhula.pdf"},
      {R"(attachment; filename="../../etc/cron.d/x")", "x"},
      {R"(attachment; filename="C:\\Windows\\evil.dll")", "evil.dll"},
      {R"(attachment; filename="..")", ""},
      {"attachment", ""},
      {"", ""},
      {R"(attachment; filename="unterminated)", ""},
      {"attachment; filename=", ""},
      {R"(attachment; filename="")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dispositionFilename(c.header), c.name) << c.header;
}

}  // namespace
}  // namespace corvalen
