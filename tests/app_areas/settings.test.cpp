// The school's settings.
#include "area_calls.hpp"

namespace corvalen::testing {
namespace {

using SettingsCalls = AreaCalls;

// kSchool appears three times: as the school part of the settings reply, as the whole result
// GetSchool must return, and as the body UpdateSchool must send unchanged.
const std::string kSchool = R"({"name":"Kilimani Secondary","academic_year":"2025/2026","current_term":2,
  "kneec_center_code":"20401001","logo_url":"/static/logo.png"})";
// kConfig plays the same three roles for the org_config part, GetSchoolConfig and
// UpdateSchoolConfig.
const std::string kConfig = R"({"paybill_number":"400200","enable_sms":true,"use_assessment_numbers":true,
  "grading":"844"})";

TEST_F(SettingsCalls, SchoolAndConfiguration) {
  // One reply object holding both parts; GetSettings must return it whole, and each narrower
  // getter takes just its own key from this same GET.
  const std::string settings = R"({"school":)" + kSchool + R"(,"org_config":)" + kConfig + "}";
  // A reply with no org_config yields null from GetSchoolConfig, not an error. A reply whose data
  // is a JSON string rather than an object fails to decode, and that decode error text becomes the
  // result.
  const Call calls[] = {
      // Both parts pass through whole, keys the screens do not know included.
      {"GetSettings", "[]", "GET /edu/api/v1/settings", "", ok(settings), settings},
      {"GetSchool", "[]", "GET /edu/api/v1/settings", "", ok(settings), kSchool},
      {"GetSchoolConfig", "[]", "GET /edu/api/v1/settings", "", ok(settings), kConfig},
      {"GetSchoolConfig", "[]", "GET /edu/api/v1/settings", "", ok(R"({"school":)" + kSchool + "}"), "null"},
      {"GetSettings", "[]", "GET /edu/api/v1/settings", "", ok(R"({"school":)" + kSchool + "}"),
       R"({"school":)" + kSchool + "}"},
      {"GetSettings", "[]", "GET /edu/api/v1/settings", "", ok(R"("Kilimani")"),
       "error: unmarshaling data: json: cannot decode text into object"},
      {"UpdateSchool", "[" + kSchool + "]", "PUT /edu/api/v1/settings", kSchool, ok("null"), "null"},
      {"UpdateSchoolConfig", "[" + kConfig + "]", "PUT /edu/api/v1/settings", kConfig, ok("null"), "null"},
      {"UpdateSettings", "[" + settings + "]", "PUT /edu/api/v1/settings", settings, ok("null"), "null"},
  };
  for (const Call& call : calls) check(call);
}

TEST_F(SettingsCalls, Gates) {
  const std::string gates[][3] = {
      {"GetSettings", "[]", "rbac/view"},     {"GetSchool", "[]", "rbac/view"},
      {"GetSchoolConfig", "[]", "rbac/view"}, {"UpdateSettings", "[{}]", "rbac/edit"},
      {"UpdateSchool", "[{}]", "rbac/edit"},  {"UpdateSchoolConfig", "[{}]", "rbac/edit"},
  };
  // Every read needs rbac/view and all three updates need rbac/edit; the arguments only have to
  // decode.
  for (const auto& [method, args, gate] : gates) checkGate(method, args, gate);
}

}  // namespace
}  // namespace corvalen::testing
