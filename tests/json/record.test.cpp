#include "json/record.hpp"

#include <gtest/gtest.h>

namespace corvalen::json {
namespace {

struct Inner {
  std::uint32_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (id, name))

struct Sample {
  std::uint64_t id = 0;
  int form = 0;
  std::int64_t total = 0;
  double balance = 0;
  bool active = false;
  std::string name;
  Timestamp created_at;
  std::optional<Timestamp> left_at;
  std::vector<Inner> items;
  std::optional<Inner> parent;
  std::map<std::string, std::string> details;
  Raw extra;

  static constexpr std::array omit_empty{"details", "extra", "parent", "left_at", "name"};
};
BOOST_DESCRIBE_STRUCT(Sample, (),
                      (id, form, total, balance, active, name, created_at, left_at, items, parent, details, extra))

Result<Sample> decodeSample(std::string_view text) { return decodeText<Sample>(text); }

TEST(RecordDecode, AcceptsWellFormedRecordsAndIgnoresUnknownKeys) {
  auto s = decodeSample(R"({"id": 7, "form": -2, "total": 9007199254740993, "balance": 1500,
      "active": true, "name": "Wanjiru", "created_at": "2026-01-05T08:00:00+03:00",
      "left_at": null, "items": [{"id": 1, "name": "a"}], "parent": {"id": 2},
      "details": {"x": "y"}, "extra": [1, {"k": null}], "unknown": {"deep": [1, 2]}})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->id, 7u);
  EXPECT_EQ(s->form, -2);
  EXPECT_EQ(s->total, 9007199254740993);
  EXPECT_DOUBLE_EQ(s->balance, 1500.0);
  EXPECT_EQ(s->created_at.text, "2026-01-05T08:00:00+03:00");
  EXPECT_FALSE(s->left_at.has_value());
  ASSERT_EQ(s->items.size(), 1u);
  EXPECT_EQ(s->items[0].name, "a");
  ASSERT_TRUE(s->parent);
  EXPECT_EQ(s->parent->id, 2u);
  EXPECT_EQ(s->details.at("x"), "y");
  EXPECT_TRUE(s->extra.present);
  EXPECT_EQ(boost::json::serialize(s->extra.value), R"([1,{"k":null}])");
}

TEST(RecordDecode, MissingKeysAndNullGiveZeroValues) {
  auto s = decodeSample(R"({"id": null, "name": null, "items": null, "details": null, "created_at": null})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->id, 0u);
  EXPECT_EQ(s->name, "");
  EXPECT_TRUE(s->items.empty());
  EXPECT_TRUE(s->created_at.empty());
  EXPECT_FALSE(s->extra.present);

  auto nullExtra = decodeSample(R"({"extra": null})");
  ASSERT_TRUE(nullExtra);
  EXPECT_TRUE(nullExtra->extra.present) << "an explicit null is kept apart from an absent key";
}

TEST(RecordDecode, RefusesWhatTheWireFormatForbids) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"id": 1.5})", "json: cannot decode number 1.5 into unsigned integer (at id)"},
      {R"({"id": 2.0})", "json: cannot decode number 2.0 into unsigned integer (at id)"},
      {R"({"id": -1})", "json: number -1 does not fit unsigned integer (at id)"},
      {R"({"id": "5"})", "json: cannot decode text into unsigned integer (at id)"},
      {R"({"form": 1e3})", "json: cannot decode number 1000.0 into integer (at form)"},
      {R"({"form": 3000000000})", "json: number 3000000000 does not fit integer (at form)"},
      {R"({"balance": "12.50"})", "json: cannot decode text into number (at balance)"},
      {R"({"active": 1})", "json: cannot decode whole number into boolean (at active)"},
      {R"({"name": 5})", "json: cannot decode whole number into text (at name)"},
      {R"({"created_at": "2026-01-05 08:00:00"})",
       "json: \"2026-01-05 08:00:00\" is not an RFC 3339 timestamp (at created_at)"},
      {R"({"left_at": "yesterday"})", "json: \"yesterday\" is not an RFC 3339 timestamp (at left_at)"},
      {R"({"items": [{"id": 1}, {"id": -3}]})", "json: number -3 does not fit unsigned integer (at items[1].id)"},
      {R"({"items": {"id": 1}})", "json: cannot decode object into list (at items)"},
      {R"({"parent": []})", "json: cannot decode list into object (at parent)"},
      {R"({"details": {"a": 1}})", "json: cannot decode whole number into text (at details.a)"},
      {R"([1])", "json: cannot decode list into object"},
  };
  for (const auto& c : cases) {
    auto s = decodeSample(c.body);
    ASSERT_FALSE(s) << c.body;
    EXPECT_EQ(s.error().message, c.error) << c.body;
  }
}

TEST(RecordDecode, TimestampsFollowRfc3339) {
  for (const char* good : {"2026-12-15T09:30:00Z", "2024-02-29T23:59:59.123456+03:00", "2026-01-01T00:00:00-05:30"}) {
    EXPECT_TRUE(isRFC3339(good)) << good;
  }
  for (const char* bad : {"", "2026-12-15", "2026-12-15T09:30:00", "2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2026-12-15T24:00:00Z", "2026-12-15T09:30:00.Z", "2026-12-15T09:30:00+0300",
                          "2026-12-15t09:30:00Z", "2026-12-15T09:30:00Zjunk"}) {
    EXPECT_FALSE(isRFC3339(bad)) << bad;
  }
}

TEST(RecordEncode, LeavesOutEmptyMarkedMembersOnly) {
  Sample empty;
  EXPECT_EQ(encodeText(empty),
            R"({"id":0,"form":0,"total":0,"balance":0E0,"active":false,"created_at":"0001-01-01T00:00:00Z","items":[]})");

  Sample full;
  full.name = "Otieno";
  full.left_at = Timestamp{"2026-03-01T10:00:00Z"};
  full.parent = Inner{3, "p"};
  full.details["reason"] = "x";
  full.extra = Raw(boost::json::parse(R"({"kept":[1,2]})"));
  full.balance = std::numeric_limits<double>::quiet_NaN();
  auto text = encodeText(full);
  EXPECT_NE(text.find(R"("name":"Otieno")"), std::string::npos);
  EXPECT_NE(text.find(R"("left_at":"2026-03-01T10:00:00Z")"), std::string::npos);
  EXPECT_NE(text.find(R"("parent":{"id":3,"name":"p"})"), std::string::npos);
  EXPECT_NE(text.find(R"("details":{"reason":"x"})"), std::string::npos);
  EXPECT_NE(text.find(R"("extra":{"kept":[1,2]})"), std::string::npos);
  EXPECT_NE(text.find(R"("balance":null)"), std::string::npos) << "NaN is not JSON";
}

TEST(RecordEncode, RoundTripsThroughDecode) {
  auto s = decodeSample(R"({"id": 18446744073709551615, "form": 4, "items": [{"id": 4294967295, "name": "ü"}]})");
  ASSERT_TRUE(s) << s.error().message;
  auto again = decode<Sample>(encode(*s));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, 18446744073709551615u);
  EXPECT_EQ(again->items[0].id, 4294967295u);
  EXPECT_EQ(again->items[0].name, "ü");
}

}  // namespace
}  // namespace corvalen::json
