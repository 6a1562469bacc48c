// The window's message handler admits only calls that start with its page
// secret; everything else a frame or script might post is refused unread.
#include <gtest/gtest.h>

#include "shell/page_secret.hpp"

namespace corvalen::shell {
namespace {

TEST(PageSecret, AdmitsOnlyMessagesThatStartWithTheSecret) {
  const PageSecret secret;
  const std::string call = R"({"method":"GetAppVersion","args":[]})";
  const std::string& s = secret.value();
  std::string oneByteOff = s;
  oneByteOff.back() = oneByteOff.back() == '0' ? '1' : '0';

  EXPECT_EQ(secret.open(s + "\n" + call), call);
  struct Case {
    const char* what;
    std::string message;
  };
  for (const Case& c : {Case{"no secret", call}, Case{"empty", ""}, Case{"secret alone", s},
                        Case{"one byte off", oneByteOff + "\n" + call}, Case{"cut short", s.substr(1) + "\n" + call},
                        Case{"no separator", s + call}, Case{"another window's", PageSecret().value() + "\n" + call}}) {
    EXPECT_EQ(secret.open(c.message), std::nullopt) << c.what;
  }
}

TEST(PageSecret, IsFreshHexForEachWindow) {
  const PageSecret a, b;
  EXPECT_EQ(a.value().size(), 64u);
  EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos) << a.value();
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
}  // namespace corvalen::shell
