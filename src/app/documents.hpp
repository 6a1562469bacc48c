// Documents the server produces, saved to a file the user picks.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace corvalen {

// Fetches a document (GET without a body, or POST with a JSON body), asks the
// user where to save it and writes it there. Answers the saved path, or empty
// when the user cancelled. Later areas build their exports on it.
Result<std::string> DownloadPDF(App& app, std::string_view path, const boost::json::value& body,
                                std::string_view defaultName);

// The "filename" parameter of a Content-Disposition header ("" when there is
// none or the header does not parse), reduced to its last path element.
std::string dispositionFilename(std::string_view header);

// Creates (or empties) the file and writes the bytes.
Status saveToFile(const std::string& path, std::string_view bytes);

}  // namespace corvalen
