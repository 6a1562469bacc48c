/*
 * Lists and creates notices, reading each reply's envelope by hand through readNotices instead of
 * using decoded. This lets every failure name the step that failed. The ordering in readNotices
 * is: a failed request first, then a successful envelope's data, then the server's error, then a
 * generic failure.
 */
#include "api/notices.hpp"

#include <fmt/format.h>

namespace corvalen::api {

namespace {

// The envelope read by hand: request failure, data, the server's own error, or
// nothing to go on.
template <class T>
Result<T> readNotices(Result<APIResponse> reply, std::string_view doing, std::string_view decoding) {
  // A request that never produced an envelope keeps its message behind the caller's words, for
  // example "fetching notices: " followed by that message.
  if (!reply) return fail(fmt::format("{}: {}", doing, reply.error().message));
  if (reply->success) {
    // Data that the envelope held but could not parse is reported under the decoding words, not as
    // a request failure.
    if (reply->unparsedData) return fail(fmt::format("{}: {}", decoding, detail::unparsedDataError(*reply->unparsedData).message));
    // A success with no data yields a default T. For ListNotices that is an empty list, and for
    // CreateNotice a Notice with id 0.
    if (!reply->data.present) return T{};
    auto data = json::decodeRaw<T>(reply->data.value);
    if (!data) return fail(fmt::format("{}: {}", decoding, data.error().message));
    return data;
  }
  // A server error message x is reported as "API error: x".
  if (reply->error) return fail(fmt::format("API error: {}", reply->error->message));
  return fail("API error: unknown");
}

}  // namespace

Result<std::vector<Notice>> ListNotices(const Client& client, const std::string& category) {
  Query query;
  // Query is filled only when the filter applies, so an unfiltered request carries no query at
  // all.
  if (!category.empty() && category != "all") query.emplace("category", category);
  return readNotices<std::vector<Notice>>(client.get("/edu/api/v1/notices", query), "fetching notices",
                                          "decoding notices");
}

Result<Notice> CreateNotice(const Client& client, const CreateNoticeRequest& request) {
  // Failures read "creating notice: ..." or "decoding notice: ...".
  return readNotices<Notice>(client.doJSON("POST", "/edu/api/v1/notices", request), "creating notice",
                             "decoding notice");
}

}  // namespace corvalen::api
