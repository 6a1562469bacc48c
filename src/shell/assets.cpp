/*
 * Resolves a request path to an embedded asset: the query and fragment are cut, leading slashes
 * removed, and an empty path means "index.html".
 */
#include "shell/assets.hpp"

namespace corvalen::shell {

const Asset* findAsset(std::string_view requestPath) {
  requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
  while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
  if (requestPath.empty()) requestPath = "index.html";
  for (const auto& asset : embeddedAssets()) {
    if (asset.path == requestPath) return &asset;
  }
  return nullptr;
}

}  // namespace corvalen::shell
