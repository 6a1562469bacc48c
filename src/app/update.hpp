// The update check: does the server's manifest name a newer client version?
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace corvalen {

struct UpdateInfo {
  std::string version;
  std::string download_url;
  std::string release_notes;
  bool required = false;
};
BOOST_DESCRIBE_STRUCT(UpdateInfo, (), (version, download_url, release_notes, required))

// "1.0.2-beta" -> {1, 0, 2}; a part that does not start with a number counts as 0.
std::vector<long long> splitVersion(std::string_view version);
bool isNewerVersion(std::string_view current, std::string_view latest);

}  // namespace corvalen
