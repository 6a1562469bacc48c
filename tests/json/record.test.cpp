/*
 * Tests the JSON record layer on two described structs, Sample and Inner for decoding and Sample
 * and Nested for encoding. Every decoding test runs each case through all three entries of
 * kDecoders, so the tree path, the direct text path and the checked text path must give the same
 * values and the very same error messages. Further tests check the quick reader, RawJSON, the RFC
 * 3339 and UTF-8 checks, and encodeText. The encodeText tests compare exact output, then parse it
 * again at kMaxReplyDepth to confirm it is JSON.
 */
#include "json/record.hpp"

#include "json/stream_decode.hpp"
#include "json/stream_encode.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace corvalen::json {
namespace {

// Has no omit_empty list, so an empty name is still written, as the "every kind of member" case
// expects.
struct Inner {
  std::uint32_t id = 0;
  std::string name;
};
// The described order puts id before name, so in {"name": 1, "id": 1.5} the error reported is at
// parent.id.
BOOST_DESCRIBE_STRUCT(Inner, (), (id, name))

struct Sample {
  // Takes the full uint64 range, up to 18446744073709551615, and refuses negatives, fractions and
  // texts.
  std::uint64_t id = 0;
  int form = 0;
  // 9007199254740993 is 2^53+1, which a double cannot hold, so a value that decodes exactly shows
  // the integer was read without passing through double.
  std::int64_t total = 0;
  double balance = 0;
  bool active = false;
  std::string name;
  // Not listed in omit_empty, so a default one is always written, as "0001-01-01T00:00:00Z".
  Timestamp created_at;
  std::optional<Timestamp> left_at;
  std::vector<Inner> items;
  std::optional<Inner> parent;
  std::map<std::string, std::string> details;
  // Records whether the key was there at all, so an explicit null (present) differs from an absent
  // key (not present).
  Raw extra;

  // Names the members left out of the output when empty. For left_at and parent that means
  // nullopt, and for extra it means not present, so an explicit null extra is still written.
  static constexpr std::array omit_empty{"details", "extra", "parent", "left_at", "name"};
};
// This order is the order of keys in encoded output and also decides which member's error is
// reported when several members fail.
BOOST_DESCRIBE_STRUCT(Sample, (),
                      (id, form, total, balance, active, name, created_at, left_at, items, parent, details, extra))

// Records are decoded from a tree or straight from text; the two must agree
// on every case, errors included.
struct Decoder {
  const char* name;
  Result<Sample> (*decode)(std::string_view);
};
// All three paths share one signature, so each test loop can treat them alike and name the failing
// one through SCOPED_TRACE.
const Decoder kDecoders[] = {
    {"from a tree",
     [](std::string_view text) -> Result<Sample> {
       auto tree = parse(text);
       // A parse error is passed on unchanged, which is why syntax errors read the same as from
       // the text decoders.
       if (!tree) return std::unexpected(tree.error());
       return decode<Sample>(*tree);
     }},
    {"from text", [](std::string_view text) { return decodeText<Sample>(text); }},
    // A reply's body is checked whole first; its data is then read from the checked text.
    {"from checked text",
     [](std::string_view text) -> Result<Sample> {
       // The whole body must parse before any member is decoded, so a syntax error later in the
       // text wins over a type error earlier in it.
       auto tree = parse(text, kMaxReplyDepth);
       if (!tree) return std::unexpected(tree.error());
       return stream::decode<Sample>(text, {kMaxReplyDepth, 0, true});
     }},
};

// The "unknown" key holds nested containers that must be skipped whole, and the whole number 1500
// is accepted into a double.
TEST(RecordDecode, AcceptsWellFormedRecordsAndIgnoresUnknownKeys) {
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    auto s = decoder.decode(R"({"id": 7, "form": -2, "total": 9007199254740993, "balance": 1500,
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
    // The raw member keeps the value, not its spacing: it comes back compact.
    EXPECT_EQ(boost::json::serialize(s->extra.value.tree()), R"([1,{"k":null}])");
  }
}

TEST(RecordDecode, ReadsEscapedTextAndRepeatedKeys) {
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    auto s = decoder.decode(R"({"n\u0061me": "Ch\"ep\u00e9", "details": {"a\nb": "\ud83d\ude00", "a\nb": "last"},
        "extra": {"k": 1, "k": [2]}, "items": [], "parent": null, "left_at": null})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->name, "Ch\"ep\u00e9");
    EXPECT_EQ(s->details.at("a\nb"), "last");
    EXPECT_EQ(boost::json::serialize(s->extra.value.tree()), R"({"k":[2]})");
    EXPECT_FALSE(s->parent);

    // Long escaped texts reach the decoder in parts.
    std::string longText(20000, 'w');
    // Each text is 20004 bytes between its escapes. It decodes to a newline, 20000 'w' and the two
    // UTF-8 bytes of é, once as the key and once as the value.
    std::string escaped = "\\n" + longText + "\\u00e9";
    auto parts = decoder.decode(R"({"name": ")" + escaped + R"(", "details": {")" + escaped + R"(": ")" + escaped + R"("}})");
    ASSERT_TRUE(parts) << parts.error().message;
    std::string expected = "\n" + longText + "\u00e9";
    EXPECT_EQ(parts->name, expected);
    EXPECT_EQ(parts->details.at(expected), expected);
  }
}

TEST(RecordDecode, MissingKeysAndNullGiveZeroValues) {
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    // Null on a scalar, list, map or timestamp gives that member's default value, not an error.
    auto s = decoder.decode(R"({"id": null, "name": null, "items": null, "details": null, "created_at": null})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->id, 0u);
    EXPECT_EQ(s->name, "");
    EXPECT_TRUE(s->items.empty());
    EXPECT_TRUE(s->created_at.empty());
    // The key was absent from this text, so the raw member is not marked present.
    EXPECT_FALSE(s->extra.present);

    auto nullExtra = decoder.decode(R"({"extra": null})");
    ASSERT_TRUE(nullExtra);
    EXPECT_TRUE(nullExtra->extra.present) << "an explicit null is kept apart from an absent key";
  }
}

TEST(RecordDecode, RefusesWhatTheWireFormatForbids) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Paths name the failing member as items[1].id or details.a. A number is echoed in its decoded
  // form, so 1e3 shows as 1000.0. 2.0 is refused although it is whole, and 3000000000 is past
  // int's 2147483647.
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
      {R"("x")", "json: cannot decode text into object"},
      {R"({"id": {"a": [1]}})", "json: cannot decode object into unsigned integer (at id)"},
      {R"({"items": [{"id": 1}, {"name": []}, {"id": -3}]})", "json: cannot decode list into text (at items[1].name)"},
      // The member declared first is reported, wherever it stands in the text.
      {R"({"details": {"a": 1}, "name": 5, "items": [{"name": 1, "id": -2}], "id": -1})",
       "json: number -1 does not fit unsigned integer (at id)"},
      {R"({"parent": {"name": 1, "id": 1.5}})", "json: cannot decode number 1.5 into unsigned integer (at parent.id)"},
      {R"({"id": 1,})", "json: syntax error"},
      {R"({"id": 1} x)", "json: extra data"},
      {R"({"id": -1, "name": )", "json: incomplete JSON"},
  };
  // Each decoder must refuse each case with the identical message, not just some error.
  for (const auto& decoder : kDecoders) {
    for (const auto& c : cases) {
      auto s = decoder.decode(c.body);
      ASSERT_FALSE(s) << decoder.name << ": " << c.body;
      EXPECT_EQ(s.error().message, c.error) << decoder.name << ": " << c.body;
    }
  }
}

// A number reads as the same double wherever it stands: alone, or with a long
// text after it (where the parser takes another road), through the tree and
// the text decoders. Beyond a double's range it is infinity or zero.
TEST(RecordDecode, NumbersReadToTheNearestDoubleWhereverTheyStand) {
  constexpr double kHuge = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  };
  // These cover a value with more digits than a double holds, a value just below the smallest
  // normal double, overflow to ±infinity and underflow to zero, including the negative zero from
  // -1e-400.
  const Case cases[] = {
      {"-9.2233720372036854775809", -9.2233720372036854775809},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.5e-7", 1.5e-7},
      {"0e400", 0.0},
      {"1e400", kHuge},
      {"-1.7976931348623159e308", -kHuge},
      {"-1e-400", -0.0},
  };
  // Forty spaces after the number, still inside the list.
  const std::string longTail(40, ' ');
  for (const auto& c : cases) {
    for (const std::string& list : {"[" + std::string(c.text) + "]", "[" + std::string(c.text) + longTail + "]"}) {
      SCOPED_TRACE(list);
      auto tree = parse(list);
      ASSERT_TRUE(tree) << tree.error().message;
      auto text = decodeText<std::vector<double>>(list);
      ASSERT_TRUE(text) << text.error().message;
      auto checkedText = stream::decode<std::vector<double>>(list, {kMaxReplyDepth, 0, true});
      ASSERT_TRUE(checkedText) << checkedText.error().message;
      // The same number is read three ways: as a tree node, by the text decoder and by the
      // checked-text decoder.
      for (double read : {tree->as_array().at(0).to_number<double>(), text->at(0), checkedText->at(0)}) {
        EXPECT_EQ(read, c.value);
        // Needed because -0.0 == 0.0, so EXPECT_EQ alone cannot catch a lost sign.
        EXPECT_EQ(std::signbit(read), std::signbit(c.value));
      }
    }
  }
}

// The quick reader reads the usual shapes itself, giving the strict decoder's
// value, and leaves every refusal and every malformed text to it.
TEST(RecordDecode, QuickReaderReadsTheUsualShapesAndLeavesRefusals) {
  // Boundary values are uint64 max, INT32_MIN and INT64_MIN, plus "]}" and "\"}" inside strings,
  // which must not end the skipping of an unknown value. 18446744073709551616 (2^64) still fits
  // the double balance. Repeated keys keep the last value.
  const std::string readHere[] = {
      R"({"id": 18446744073709551615, "form": -2147483648, "total": -9223372036854775808, "balance": -0,
          "active": false, "name": "Wa\u006ejiru \ud83d\ude00 \/ \\", "created_at": "2026-01-05T08:00:00Z",
          "left_at": "2026-01-06T08:00:00.5+03:00", "items": [{"id": 1, "name": "a", "x": [{"y": "]}"}]}, {}],
          "parent": {"id": 4294967295}, "details": {"": "", "k\"": "v"}, "extra": [1.5e3, {"k": null}],
          "unknown": {"deep": [1, -2.5E-3, true, null, "\"}"]}})",
      R"( { "balance" : 12 , "items" : [ ] , "details" : { } , "parent" : null , "extra" : null } )",
      R"({"balance": 18446744073709551616, "name": "x", "name": "y", "items": [{"id": 1}], "items": []})",
      R"({"balance": 2.2250738585072011e-308, "form": 0, "total": 9223372036854775807})",
      // Keys out of order, escaped, or spelt like the key expected next.
      R"({"id": 2, "formx": 3, "fo":"x", "form": 1, "tota": 3, "total\u0000": 4, "n\u0061me": "b", "namex": 6, "id": 7})",
  };
  for (const auto& text : readHere) {
    SCOPED_TRACE(text);
    // Each text is first proven valid JSON, so the quick reader's acceptance is only checked on
    // well-formed input.
    ASSERT_TRUE(parse(text, kMaxReplyDepth));
    Sample quick;
    ASSERT_TRUE(quick::read(text, quick));
    auto strict = decodeText<Sample>(text);
    ASSERT_TRUE(strict) << strict.error().message;
    // Sample has no equality operator, so the two results are compared through their encodings.
    EXPECT_EQ(*encodeText(quick), *encodeText(*strict));
  }
  // For each of these quick::read must return false. Type refusals and malformed syntax alike go
  // to the strict decoder, whose message is then the one reported. 9223372036854775808 is one past
  // INT64_MAX. The non-raw literal puts an unescaped newline inside a string.
  const char* leftToTheDecoder[] = {
      R"({"id": -1})",          R"({"id": 2.0})",       R"({"form": 3000000000})", R"({"balance": 1e400})",
      R"({"balance": -1e-400})", R"({"name": 5})",       R"({"active": 1})",        R"({"created_at": "today"})",
      R"({"items": {}})",       R"({"parent": [1]})",   R"({"details": {"a": 1}})", R"([])",
      R"({"total": 9223372036854775808})",
      // Malformed text: the parser's to refuse, with its own reason.
      R"({"id": 1,})", R"({"id": 1} x)", R"({"id": 01})", R"({"id": 1.})", R"({"id": -})", R"({"active": tru})",
      R"({"name": "a)", "{\"name\": \"a\nb\"}", R"({"name": "\x"})", R"({"name": "\ud800"})", R"({"id" 1})",
      R"({"items": [{"id": 1},]})", R"({"items": [{"id": 1} {"id": 2}]})", R"({"unknown": [1,]})",
      R"({"unknown": {"a" 1}})", R"({"extra": [1,]})", R"({"id": 1)", R"()", R"({"id": 1}})", R"({"x": 1e99999})",
  };
  for (const char* text : leftToTheDecoder) {
    Sample quick;
    EXPECT_FALSE(quick::read(text, quick)) << text;
  }
  // Lists past the memory budget are the decoder's to refuse.
  std::vector<Inner> list;
  // With a budget of two Inner sizes, three elements are refused and two are read.
  EXPECT_FALSE(quick::read(R"([{}, {}, {}])", list, 0, 2 * sizeof(Inner)));
  EXPECT_TRUE(quick::read(R"([{}, {}])", list, 0, 2 * sizeof(Inner)));
}

TEST(RecordDecode, RawJSONKeptAsTextBecomesATreeWhenAsked) {
  auto source = std::make_shared<const std::string>(R"({"success":true,"data":[1, {"a": "b"}]})");
  // Offset 23 and length 15 select exactly [1, {"a": "b"}]. The shared_ptr keeps the source text
  // alive for as long as the view is used.
  RawJSON raw(source, std::string_view(*source).substr(23, 15));
  ASSERT_TRUE(raw.isText());
  EXPECT_EQ(boost::json::serialize(raw.tree()), R"([1,{"a":"b"}])");
  // Converting to boost::json::value yields the same tree as tree().
  boost::json::value converted = raw;
  EXPECT_EQ(converted, raw.tree());
  auto items = decodeRaw<std::vector<boost::json::value>>(raw);
  ASSERT_TRUE(items) << items.error().message;
  EXPECT_EQ(items->size(), 2u);
}

TEST(RecordDecode, TimestampsFollowRfc3339) {
  // The accepted forms include a Z suffix, a six-digit fraction with an offset, a negative offset
  // and 29 February in a leap year.
  for (const char* good : {"2026-12-15T09:30:00Z", "2024-02-29T23:59:59.123456+03:00", "2026-01-01T00:00:00-05:30"}) {
    EXPECT_TRUE(isRFC3339(good)) << good;
  }
  // Refused: an empty text, a date alone, a missing zone, month 13, 29 February 2023, hour 24, a
  // dot with no digits, an offset without a colon, a lowercase t and trailing text.
  for (const char* bad : {"", "2026-12-15", "2026-12-15T09:30:00", "2026-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2026-12-15T24:00:00Z", "2026-12-15T09:30:00.Z", "2026-12-15T09:30:00+0300",
                          "2026-12-15t09:30:00Z", "2026-12-15T09:30:00Zjunk"}) {
    EXPECT_FALSE(isRFC3339(bad)) << bad;
  }
}

TEST(RecordDecode, Utf8CheckAgreesWithTheParser) {
  const char* texts[] = {
      "plain ascii text, long enough for words", "caf\xc3\xa9", "\xe2\x82\xac uro", "\xf0\x9f\x98\x80",
      "\xef\xbf\xbf", "\xf4\x8f\xbf\xbf", "\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x9f\xbf",
      "\xed\xa0\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff",
      "abcdefgh\xc3", "abcdefg\xe2\x82", "\xe2\x28\xa1", "\xc3\xa9\xc3"};
  // The parser is the reference: each byte run is wrapped in quotes and parsed, and isValidUTF8
  // must give the same verdict. Some runs are cut short after a few plain ASCII bytes.
  for (std::string_view text : texts) {
    boost::system::error_code ec;
    boost::json::parse("\"" + std::string(text) + "\"", ec);
    EXPECT_EQ(isValidUTF8(text), !ec) << ::testing::PrintToString(std::string(text));
  }
}

struct Nested {
  // Encodes under the key "class", without the trailing underscore.
  std::string class_;
  std::vector<std::vector<double>> grid;
  std::vector<std::optional<Inner>> maybe;
  std::map<std::string, std::vector<std::int64_t>> groups;
  // Written in its own key order, so "b" comes before "a" in the output, unlike the sorted
  // std::map.
  boost::json::value any;
  std::optional<double> mean;

  // Because mean is listed here, only nullopt is omitted; a mean of 0 is still written, as 0.0.
  static constexpr std::array omit_empty{"groups", "mean"};
};
BOOST_DESCRIBE_STRUCT(Nested, (), (class_, grid, maybe, groups, any, mean))

// Raw JSON as a reply keeps it: a view into the reply's text.
Raw rawText(std::string text) {
  // RawJSON shares ownership of the string, so the view into it stays valid after this function
  // returns.
  auto source = std::make_shared<const std::string>(std::move(text));
  return Raw(RawJSON(source, *source));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(RecordEncode, WritesRecordsAsText) {
  struct Case {
    const char* name;
    std::function<Result<std::string>()> encode;
    const char* expected;  // the text, or "error: " and the error's text
  };
  // Each helper returns a deferred encoder that builds a default record, applies the change and
  // encodes it. Encoding thus runs inside the case's SCOPED_TRACE.
  auto sample = [](auto change) {
    return [change] {
      Sample s;
      change(s);
      return encodeText(s);
    };
  };
  auto nested = [](auto change) {
    return [change] {
      Nested n;
      change(n);
      return encodeText(n);
    };
  };
  // A default Sample leaves out empty name, details, parent, left_at and absent extra, while a
  // zero double is still written as 0.0.
  const Case cases[] = {
      {"empty members marked to be left out are left out", sample([](Sample&) {}),
       R"({"id":0,"form":0,"total":0,"balance":0.0,"active":false,"created_at":"0001-01-01T00:00:00Z","items":[]})"},
      {"every kind of member",
       sample([](Sample& s) {
         s.id = 18446744073709551615u;
         s.form = -2;
         s.total = std::numeric_limits<std::int64_t>::min();
         s.balance = 1500;
         s.active = true;
         s.name = "Otieno";
         s.created_at = Timestamp{"2026-01-05T08:00:00+03:00"};
         s.left_at = Timestamp{"2026-03-01T10:00:00Z"};
         s.items = {{1, "a"}, {4294967295u, ""}};
         s.parent = Inner{3, "p"};
         // std::map orders keys, so "a" is written before "reason".
         s.details = {{"reason", "x"}, {"a", "y"}};
         s.extra = Raw(boost::json::parse(R"({"kept":[1,2.5,null]})"));
       }),
       R"({"id":18446744073709551615,"form":-2,"total":-9223372036854775808,"balance":1500.0,"active":true,)"
       R"("name":"Otieno","created_at":"2026-01-05T08:00:00+03:00","left_at":"2026-03-01T10:00:00Z",)"
       R"("items":[{"id":1,"name":"a"},{"id":4294967295,"name":""}],"parent":{"id":3,"name":"p"},)"
       R"("details":{"a":"y","reason":"x"},"extra":{"kept":[1,2.5,null]}})"},
      {"raw text is spliced as it came, spaces and all",
       sample([](Sample& s) { s.extra = rawText(R"({"k": [1, 2.50, "\u00e9"] })"); }),
       R"({"id":0,"form":0,"total":0,"balance":0.0,"active":false,"created_at":"0001-01-01T00:00:00Z","items":[],)"
       R"("extra":{"k": [1, 2.50, "\u00e9"] }})"},
      {"an explicit null raw member stays", sample([](Sample& s) { s.extra = Raw(boost::json::value(nullptr)); }),
       R"({"id":0,"form":0,"total":0,"balance":0.0,"active":false,"created_at":"0001-01-01T00:00:00Z","items":[],)"
       R"("extra":null})"},
      {"nested lists, optionals, maps and keyword keys",
       nested([](Nested& n) {
         // The expected output shows 1 as 1.0, -0.0 keeping its sign, 1e21 as 1e+21, and 5e-324
         // written as it stands.
         n.class_ = "Form 2";
         n.grid = {{}, {1, 0.1, -0.0}, {1e21, 5e-324}};
         n.maybe = {std::nullopt, Inner{2, "b"}};
         n.groups = {{"x", {1, -2}}, {"empty", {}}};
         n.any = boost::json::parse(R"({"b":[true,{"c":{}}],"a":-7})");
         n.mean = 0;
       }),
       R"({"class":"Form 2","grid":[[],[1.0,0.1,-0.0],[1e+21,5e-324]],"maybe":[null,{"id":2,"name":"b"}],)"
       R"("groups":{"empty":[],"x":[1,-2]},"any":{"b":[true,{"c":{}}],"a":-7},"mean":0.0})"},
      {"NaN is refused, not written as null", sample([](Sample& s) { s.balance = kNaN; }),
       "error: json: unsupported value: NaN"},
      {"infinity deep in a list", nested([](Nested& n) { n.grid = {{1}, {2, kInf}}; }),
       "error: json: unsupported value: +Inf"},
      {"minus infinity in a tree", nested([](Nested& n) { n.any = boost::json::array{1, -kInf, kNaN}; }),
       "error: json: unsupported value: -Inf"},
      {"NaN in an optional", nested([](Nested& n) { n.mean = kNaN; }), "error: json: unsupported value: NaN"},
  };
  // The message after ASSERT_FALSE is only built when the assertion fails, that is when text holds
  // a value, so *text is valid there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = c.encode();
    std::string_view expected = c.expected;
    if (expected.starts_with("error: ")) {
      ASSERT_FALSE(text) << *text;
      EXPECT_EQ(text.error().message, expected.substr(7));
      continue;
    }
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, expected);
    // Checks that every successful output parses again as JSON.
    EXPECT_TRUE(parse(*text, kMaxReplyDepth)) << "not JSON";
  }
}

TEST(RecordEncode, EscapesTextAsTheParserReadsIt) {
  std::string every;
  // Covers bytes 1 to 0x7F, so every control character, the quote and the backslash appear. NUL is
  // added at the end.
  for (int c = 1; c < 0x80; ++c) every.push_back(static_cast<char>(c));
  every += "\xc3\xa9 \xf0\x9f\x98\x80";
  every.push_back('\0');
  Sample s;
  s.name = every;
  s.details[every] = every;
  auto text = encodeText(s);
  ASSERT_TRUE(text);
  // Escaped as Boost.JSON's serializer escapes, and read back to the same bytes.
  const std::string quoted = boost::json::serialize(boost::json::value(boost::json::string_view(every)));
  // The expected escaping is whatever Boost.JSON's own serializer gives for the same string,
  // checked for the name and for a map key and its value.
  EXPECT_NE(text->find(R"("name":)" + quoted), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("details":{)" + quoted + ":" + quoted + "}"), std::string::npos) << *text;
  auto back = decodeText<Sample>(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->name, every);
  EXPECT_EQ(back->details.at(every), every);
}

TEST(RecordEncode, FindsAnEscapeWhereverItStandsInALongText) {
  // Plain text is copied in blocks: each escaped character at each offset,
  // among neighbours that need no escape (space, '!', '#', '[', ']', DEL, é).
  const std::string plain = "! #[]\x7f\xc3\xa9! #[]\x7f\xc3\xa9 ";
  // plain is 17 bytes, so the 18 insertion offsets (0 through 17) times 5 characters give 90
  // encodings.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, 1, special);
      Sample s;
      s.name = text;
      auto encoded = encodeText(s);
      ASSERT_TRUE(encoded);
      const std::string quoted = boost::json::serialize(boost::json::value(boost::json::string_view(text)));
      // The trailing comma proves the quoted name ends exactly there, before created_at.
      EXPECT_NE(encoded->find(R"("name":)" + quoted + ","), std::string::npos) << "at " << at << ": " << *encoded;
    }
  }
}

TEST(RecordEncode, RoundTripsThroughDecode) {
  // 0.30000000000000004 must survive the trip unrounded, alongside uint64 max, uint32 max, a
  // non-ASCII name and 1.5e300 inside the raw member.
  auto s = decodeText<Sample>(R"({"id": 18446744073709551615, "form": 4, "balance": 0.30000000000000004,
      "items": [{"id": 4294967295, "name": "ü"}], "extra": {"a": [1.5e300]}})");
  ASSERT_TRUE(s) << s.error().message;
  auto text = encodeText(*s);
  ASSERT_TRUE(text) << text.error().message;
  auto again = decodeText<Sample>(*text);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->id, 18446744073709551615u);
  EXPECT_EQ(again->balance, 0.30000000000000004);
  EXPECT_EQ(again->items[0].id, 4294967295u);
  EXPECT_EQ(again->items[0].name, "ü");
  // Encoding the decoded text again must reproduce it byte for byte.
  EXPECT_EQ(encodeText(*again).value_or(""), *text) << "a second trip changes nothing";
}

}  // namespace
}  // namespace corvalen::json
