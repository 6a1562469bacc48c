// Official notices (circulars from KNEC, KICD, the ministry, TSC and the
// school's own), listed by category and created. These two read the envelope
// themselves and put their own words around every failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

struct Notice {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::string title;
  std::string slug;
  std::string summary;
  std::string body;
  std::string category;
  std::string source;
  std::string source_url;
  bool pinned = false;
  std::optional<std::string> published_at;  // null until published
};
BOOST_DESCRIBE_STRUCT(Notice, (),
                      (id, school_id, title, slug, summary, body, category, source, source_url, pinned, published_at))

struct CreateNoticeRequest {
  std::string title;
  std::string summary;
  std::string body;
  std::string category;
  std::string source;
  std::string source_url;
  std::string audience;
  std::string status;
  bool pinned = false;
};
BOOST_DESCRIBE_STRUCT(CreateNoticeRequest, (),
                      (title, summary, body, category, source, source_url, audience, status, pinned))

// "category" is sent only when it is neither empty nor "all".
Result<std::vector<Notice>> ListNotices(const Client& client, const std::string& category);
Result<Notice> CreateNotice(const Client& client, const CreateNoticeRequest& request);

}  // namespace corvalen::api
