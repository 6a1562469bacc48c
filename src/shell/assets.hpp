// The built front end (frontend/dist), compiled into the program and served
// from memory by both shells. Nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace corvalen::shell {

struct Asset {
  std::string_view path;      // relative to dist: "index.html", "assets/index-x.js"
  std::string_view mimeType;  // what to send as Content-Type
  std::string_view bytes;
};

// Every embedded file (generated at build time from frontend/dist).
std::span<const Asset> embeddedAssets();

// The file a request path names: "/" is the index page, "/assets/x.js" the
// file under dist; the query and fragment are ignored. Null when there is none.
const Asset* findAsset(std::string_view requestPath);

}  // namespace corvalen::shell
