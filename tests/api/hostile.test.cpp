// Replies from a server that means harm: whatever it sends, the client's memory
// stays bounded, the error says why, and the next ordinary request succeeds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "api/client.hpp"
#include "api/students.hpp"
#include "support/http_server.hpp"

namespace corvalen::api {
namespace {

using testing::ServerRequest;
using testing::ServerResponse;
using testing::TestServer;

// `size` zero bytes, gzip-compressed (about a thousandth of the size).
std::string gzipOfZeros(std::size_t size) {
  // Zero-initialising the stream leaves zalloc, zfree and opaque null, which tells deflateInit2 to
  // use zlib's own allocator.
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of a zlib
  // wrapper, so the body matches the Content-Encoding: gzip header the server sends.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // One megabyte of zeros is reused as the input for every refill, so 64 MB of output costs 64
  // refills and never 64 MB of memory.
  std::string zeros(1 << 20, '\0'), out;
  char buffer[1 << 16];
  // The loop runs while input remains to be handed over or deflate has not yet consumed the chunk
  // it was given.
  for (std::size_t left = size; left > 0 || z.avail_in > 0;) {
    // A refill happens only after deflate has taken every byte of the previous chunk, because
    // next_in still points into that chunk until then.
    if (z.avail_in == 0 && left > 0) {
      std::size_t n = std::min(left, zeros.size());
      z.next_in = reinterpret_cast<Bytef*>(zeros.data());
      z.avail_in = static_cast<uInt>(n);
      left -= n;
    }
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // Z_FINISH is passed once the last chunk has been handed over; before that, Z_NO_FLUSH lets
    // deflate hold back output for better compression.
    deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    // With all input consumed, Z_FINISH is repeated until Z_STREAM_END, because one 64 KB output
    // buffer may not hold the remaining output and the gzip trailer.
    if (left == 0 && z.avail_in == 0) {
      int status;
      do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = deflate(&z, Z_FINISH);
        out.append(buffer, sizeof buffer - z.avail_out);
      } while (status != Z_STREAM_END);
      break;
    }
  }
  deflateEnd(&z);
  return out;
}

struct HostileServer {
  // 64 << 20 is 67,108,864 zero bytes, built once per server; once inflated, the body exceeds both
  // the 4 MB and the 8 MB limits the test sets.
  std::string bomb = gzipOfZeros(std::size_t{64} << 20);
  TestServer server{[this](const ServerRequest& r) {
    if (r.target == "/edu/api/v1/bomb") {
      ServerResponse s;
      s.headers = {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}};
      s.body = bomb;
      return s;
    }
    // starts_with also matches the query string that ListStudents may append.
    if (r.target.starts_with("/edu/api/v1/students")) {
      std::string many = R"({"success":true,"data":[)";
      // "{}" followed by 999,999 copies of ",{}" comes to about 3,000,000 bytes, which is under
      // the 4 MB JSON limit, so only the list-size check can refuse this reply.
      for (int i = 0; i < 1'000'000; ++i) many += i ? ",{}" : "{}";
      many += "]}";
      return ServerResponse::json(many);
    }
    if (r.target == "/edu/api/v1/shout") {
      // The message is 2 << 20 (2,097,152) bytes, small enough to be read under the 4 MB limit, so
      // the client has to shorten the error text itself.
      return ServerResponse::json(R"({"success":false,"error":{"code":"bad","message":")" + std::string(2 << 20, 'x') +
                                      "\"}}",
                                  400);
    }
    return ServerResponse::json(R"({"success":true,"data":{"ok":true}})");
  }};
};

TEST(HostileReplies, StayBoundedAndTheNextRequestSucceeds) {
  HostileServer hostile;
  Client client(hostile.server.url());
  // JSON replies are limited to 4 MB and document replies to 8 MB; the bomb inflates past both.
  client.SetReplyLimits({.json = std::size_t{4} << 20, .document = std::size_t{8} << 20});

  auto bomb = client.get("/edu/api/v1/bomb");
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().message, "reading response: reply too large: more than 4 MB") << "counted after inflating";
  // Sending through the HTTP client directly takes the document road, so the same body is measured
  // against the 8 MB limit instead of the 4 MB one.
  auto document = client.GetHTTPClient().send({"GET", hostile.server.url() + "/edu/api/v1/bomb", {}, {}});
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().message, "reading response: reply too large: more than 8 MB");

  // Three megabytes of "{}" would be a million records: refused before they are made.
  auto many = ListStudents(client, 0, "", "", "");
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().message.find("reply too large: its lists would take more than 64 MB once read"),
            std::string::npos)
      << many.error().message;

  auto shout = client.get("/edu/api/v1/shout");
  ASSERT_FALSE(shout);
  // The 2 MB message comes back cut to about kMaxErrorText bytes, with only a little room left for
  // the bracketed code and the mark of shortening.
  EXPECT_LE(shout.error().message.size(), kMaxErrorText + 8);
  EXPECT_TRUE(shout.error().message.starts_with("[bad] xxx"));

  // After three refusals, the same client and its connections still serve an ordinary request.
  EXPECT_TRUE(client.get("/edu/api/v1/ordinary")) << "the client goes on working";
}

TEST(HostileReplies, ShortenedKeepsWholeCharacters) {
  EXPECT_EQ(shortened("short", 10), "short");
  // Cut to 4 bytes, "abcd", followed by the ellipsis.
  EXPECT_EQ(shortened("abcdefghijk", 4), "abcd…");
  // The input is "ab" followed by two-byte characters; a limit of 3 would land inside the first of
  // them, so the cut falls back to 2 bytes.
  EXPECT_EQ(shortened("ab\xc3\xa9\xc3\xa9", 3), "ab…") << "never half an é";
}

}  // namespace
}  // namespace corvalen::api
