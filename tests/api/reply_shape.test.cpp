// The quick look at a reply body answers only where the parser would answer
// the same, and leaves everything else to it.
#include "api/reply_shape.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace corvalen::api {
namespace {

// Two shapes count as the same when both are absent, or when their envelope flags, data view and
// list count agree.
void expectSame(const std::optional<ReplyShape>& a, const std::optional<ReplyShape>& b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  EXPECT_EQ(a->envelope, b->envelope);
  EXPECT_EQ(a->data.has_value(), b->data.has_value());
  if (a->data && b->data) {
    // Comparing the data() pointers, not the text, requires both views to point into the same
    // bytes of the body rather than into separate copies.
    EXPECT_EQ(a->data->data(), b->data->data()) << "the same bytes of the body";
    EXPECT_EQ(a->data->size(), b->data->size());
  }
  // dataListSize is compared even when data is not a list, so both paths must agree on its value
  // there too.
  EXPECT_EQ(a->dataListSize, b->dataListSize);
}

TEST(ReplyShape, QuickLookAnswersPlainEnvelopesAsTheParserDoes) {
  std::string students = R"({"success":true,"data":[)";
  for (int i = 0; i < 300; ++i) {
    students += fmt::format(R"({}{{"id":{},"name":"Learner {} \"Kip\" \u00e9\ud83d\ude00 Wanjirũ","score":-{}.5e-3,"ok":true,"x":null}})",
                            i ? "," : "", i, i, i);
  }
  students += R"(],"meta":{"page":1,"total":300}})";
  // Each body must be answered by the quick look exactly as the parser answers it: whitespace
  // around tokens, success after data, nested lists, every simple escape, data that is not a list,
  // data absent, and an empty object.
  const std::string answered[] = {
      students,
      R"( { "success" : false , "error" : {"code":"E","message":"m","details":{"a":"b"}} } )",
      R"({"data": {"list": [1, [2, 3]], "n": 0}, "success": true})",
      R"({"data":[], "x": [[], {}], "y": "\/\b\f\n\r\t\\"})",
      R"({"data":"text","data2":-0.0E+1})",
      R"({"success":true})",
      R"({"other":1})",
      R"({})",
      R"({"data":"\ud83d\ude00"})",
  };
  for (const auto& body : answered) {
    SCOPED_TRACE(body.substr(0, 80));
    auto quick = quickReplyShape(body);
    ASSERT_TRUE(quick);
    expectSame(quick, parsedReplyShape(body));
  }
  // Only the 300 top-level elements of data are counted, not their nested fields or the meta
  // object.
  EXPECT_EQ(quickReplyShape(students)->dataListSize, 300u);
}

TEST(ReplyShape, LeavesToTheParserWhatItIsNotSureOf) {
  // Each body is malformed in a single way (a trailing comma, a missing comma, a leading zero, a
  // cut-off literal, a raw control character, a bad escape, a lone or reversed surrogate, or
  // trailing text), and both paths must reject it.
  const std::string notJSON[] = {
      "", "  ", "<html>502</html>", R"({"data":[1,]})", R"({"data":[1] "x":1})", R"({"data":01})",
      R"({"data":1.})", R"({"data":-})", R"({"data":tru})", R"({"data":"a)", "{\"data\":\"a\nb\"}",
      R"({"data":"\x"})", R"({"data":"\u12G4"})", R"({"data":1} x)", R"({"data":1}})", R"({"data" 1})",
      R"({data:1})", R"({"data":[1}})", "{\"data\":\"\x01\"}", R"({"data":"\ud800"})",
      R"({"data":"\udc00\ud800"})",
  };
  for (const auto& body : notJSON) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(quickReplyShape(body));
    EXPECT_FALSE(replyShape(body));
  }
  // Only replyShape is asserted here, because the bytes are well-formed JSON syntax and the UTF-8
  // check is made separately.
  EXPECT_FALSE(replyShape("{\"data\":\"\xC3\x28\"}")) << "malformed UTF-8, checked apart from the quick look";
  // These bodies are valid or borderline JSON that the quick look declines: a top-level
  // non-object, a duplicate key, an escaped key, numbers out of range, and 70 levels of nesting.
  // replyShape must fall back to the parser and agree with it.
  const std::string forTheParser[] = {
      "[1]", "\"x\"", R"({"data":1,"data":2})", R"({"d\u0061ta":[1]})",
      R"({"data":12345678901234567890123456789012345678901})", R"({"data":1.5e-37203})",
      R"({"data":)" + std::string(70, '[') + std::string(70, ']') + "}",
  };
  for (const auto& body : forTheParser) {
    SCOPED_TRACE(body.substr(0, 80));
    EXPECT_FALSE(quickReplyShape(body));
    auto shape = replyShape(body);
    ASSERT_TRUE(shape);
    expectSame(shape, parsedReplyShape(body));
  }
}

}  // namespace
}  // namespace corvalen::api
