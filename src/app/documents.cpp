/*
 * Fetches PDFs and other report files from the server, asks the user where to save them through
 * the shell's dialog, and writes them to disk. DownloadPDF sends a GET, or a POST when given a
 * non-empty JSON body, treats any non-200 or JSON reply as an error, and prefers the name from
 * Content-Disposition over its default before asking. downloadLetter asks for the location first
 * and fetches only then. Both turn a server error envelope into its message, and every save goes
 * through writeFile's temporary file and rename, which needs the shell context stored by
 * App::startup.
 */
#include "app/documents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/gate.hpp"
#include "app/methods.hpp"

namespace corvalen {
namespace {

// Save dialog filters for DownloadPDF, whose reply may be any of these three types.
const std::vector<FileFilter> kReportFilters = {
    {"PDF Files (*.pdf)", "*.pdf"},
    {"ZIP Files (*.zip)", "*.zip"},
    {"CSV Files (*.csv)", "*.csv"},
};
const std::vector<FileFilter> kPdfOnly = {{"PDF Files (*.pdf)", "*.pdf"}};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The server's refusal as it wrote it, when the body is an envelope with an error.
std::optional<std::string> envelopeErrorMessage(std::string_view body) {
  // A parse failure, a non-object body, an absent or null error field or an undecodable error each
  // yield nullopt, so the caller falls back to its own message.
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto* error = parsed->get_object().if_contains("error");
  if (!error || error->is_null()) return std::nullopt;
  auto decoded = json::decode<api::APIError>(*error);
  if (!decoded) return std::nullopt;
  return api::shortened(decoded->message);
}

Result<std::string> askWhereToSave(App& app, SaveDialogOptions options) {
  ShellContext* ctx = app.ctx();
  // Before App::startup stores the context, ctx() is null and no dialog can be shown.
  if (!ctx) return fail("the save dialog is not available before the window is ready");
  return ctx->saveFileDialog(options);
}

std::string errnoText(const std::string& path) { return fmt::format("open {}: {}", path, std::strerror(errno)); }

// Writes all bytes to a new temporary file beside `path` and renames it into
// place, so a failed save leaves nothing behind and nothing half-written, and a
// link at `path` is replaced, never followed. `createContext` prefixes a failure
// to create the file.
Status writeFile(const std::string& path, std::string_view bytes, std::string_view createContext) {
  // mkostemp rewrites the trailing XXXXXX in place, so the name must end in exactly those six
  // characters and sit in a writable buffer.
  std::string temporary = path + ".part-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return wrap(createContext, Error{errnoText(path)});
  // Once the file exists, every failure before close goes through here, so the descriptor is
  // closed and the temporary removed.
  auto abandon = [&](std::string text) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail("failed to save file: " + text);
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write would loop forever, so it is reported as EIO.
    if (n <= 0) return abandon(fmt::format("write {}: {}", path, std::strerror(n < 0 ? errno : EIO)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::fchmod(fd, 0644);
  // Flushing before the rename means the data is on disk before the final name points at it.
  if (::fsync(fd) != 0) return abandon(fmt::format("sync {}: {}", path, std::strerror(errno)));
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    return fail(fmt::format("failed to save file: close {}: {}", path, std::strerror(errno)));
  }
  // The temporary sits beside path, so the rename stays on one file system and replaces any file
  // or link there in one step.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // The error text is built before unlink, which could change errno.
    std::string text = fmt::format("rename to {}: {}", path, std::strerror(errno));
    ::unlink(temporary.c_str());
    return fail("failed to save file: " + text);
  }
  return {};
}

Result<std::string> downloadLetter(App& app, std::string path, std::string title, std::string defaultName) {
  auto chosen = askWhereToSave(app, {std::move(title), std::move(defaultName), kPdfOnly});
  // A dialog failure or a cancel, shown as an empty path, is returned before anything is
  // downloaded.
  if (!chosen || chosen->empty()) return chosen;

  auto reply = app.client().GetHTTPClient().send({.method = "GET",
                                  .url = app.client().GetBaseURL() + path,
                                  .headers = {{"Accept", "application/pdf"}}});
  if (!reply) return wrap("download failed", reply.error());
  // A non-JSON reply is saved only with status 200; a JSON reply is read as an error whatever its
  // status.
  if (!contains(reply->header("Content-Type"), "application/json")) {
    if (reply->status != 200) return fail(fmt::format("server returned status: {}", reply->status));
    if (auto saved = saveToFile(*chosen, reply->body); !saved) return std::unexpected(saved.error());
    return chosen;
  }
  if (auto message = envelopeErrorMessage(reply->body)) return fail(*message);
  // When the JSON carries no readable error, the raw body, shortened with a limit of 200, is shown
  // instead.
  return fail("server error: " + api::shortened(reply->body, 200));
}

}  // namespace

// Returns the file name from a Content-Disposition value, or empty when the value is malformed or
// names none; for example attachment; filename*=UTF-8''my%20report.pdf yields my report.pdf.
std::string dispositionFilename(std::string_view header) {
  // disposition-type *( ";" name "=" ( token / quoted-string ) ), names case-insensitive.
  auto skipSpace = [&](std::size_t& i) {
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
  };
  auto isToken = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  };
  std::size_t i = 0;
  skipSpace(i);
  std::size_t start = i;
  while (i < header.size() && (isToken(header[i]) || header[i] == '/')) ++i;
  // An empty disposition type, as in a header starting with ';', rejects the whole header; the
  // scan above also lets '/' through.
  if (i == start) return "";

  std::string filename, extended;
  for (;;) {
    skipSpace(i);
    if (i == header.size()) break;
    // Anything other than ';' between parameters, such as a stray token, makes the header
    // malformed.
    if (header[i] != ';') return "";
    ++i;
    skipSpace(i);
    if (i == header.size()) break;  // a trailing ";" is tolerated
    std::size_t nameStart = i;
    while (i < header.size() && isToken(header[i])) ++i;
    std::string name(header.substr(nameStart, i - nameStart));
    // Names are lowercased, so FILENAME and filename both match below.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.empty() || i == header.size() || header[i] != '=') return "";
    ++i;
    std::string value;
    if (i < header.size() && header[i] == '"') {
      ++i;
      for (; i < header.size() && header[i] != '"'; ++i) {
        // A backslash keeps the next character literally, so an escaped quote does not end the
        // value.
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        value.push_back(header[i]);
      }
      // A quoted value with no closing quote rejects the header.
      if (i == header.size()) return "";
      ++i;
    } else {
      std::size_t valueStart = i;
      while (i < header.size() && isToken(header[i])) ++i;
      value = header.substr(valueStart, i - valueStart);
      if (value.empty()) return "";
    }
    if (name == "filename") {
      filename = value;
    } else if (name == "filename*") {
      // RFC 5987: charset'language'percent-encoded
      std::size_t q1 = value.find('\''), q2 = q1 == std::string::npos ? q1 : value.find('\'', q1 + 1);
      // Without two single quotes the value is ignored; charset and language are skipped unchecked
      // and the decoded bytes kept as they are.
      if (q2 != std::string::npos) {
        std::string decoded;
        for (std::size_t k = q2 + 1; k < value.size(); ++k) {
          // Only a % followed by two hex digits is decoded, so %20 becomes a space while a lone or
          // bad % is copied as is.
          if (value[k] == '%' && k + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[k + 1])) &&
              std::isxdigit(static_cast<unsigned char>(value[k + 2]))) {
            decoded.push_back(static_cast<char>(std::stoi(value.substr(k + 1, 2), nullptr, 16)));
            k += 2;
          } else {
            decoded.push_back(value[k]);
          }
        }
        extended = decoded;
      }
    }
  }
  // A repeated parameter keeps its last value, and filename* wins over filename whenever it
  // decoded to something non-empty.
  std::string chosen = extended.empty() ? filename : extended;
  // A name from the server names a file, never a folder to write into.
  std::size_t slash = chosen.find_last_of("/\\");
  if (slash != std::string::npos) chosen.erase(0, slash + 1);
  // A bare . or .. would name a folder, so it counts as no name and the default is used.
  if (chosen == "." || chosen == "..") return "";
  return chosen;
}

Status saveToFile(const std::string& path, std::string_view bytes) {
  return writeFile(path, bytes, "failed to create file");
}

Result<std::string> DownloadPDF(App& app, std::string_view path, const boost::json::value& body,
                                std::string_view defaultName) {
  // A path is joined to the server's address: anything but "/..." could name
  // another host ("@elsewhere/...") or port.
  if (!path.starts_with('/')) return fail(fmt::format("download failed: the path \"{}\" does not start with \"/\"", path));
  api::HttpRequest request{.method = "GET", .url = app.client().GetBaseURL() + std::string(path)};
  // A null body or an empty object means GET; any other JSON value, even an empty array, makes the
  // request a POST.
  bool noBody = body.is_null() || (body.is_object() && body.get_object().empty());
  if (!noBody) {
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = boost::json::serialize(body);
  }
  auto reply = app.client().GetHTTPClient().send(request);
  if (!reply) return wrap("download failed", reply.error());
  // Unlike downloadLetter, a JSON reply counts as an error here even with status 200.
  if (reply->status != 200 || contains(reply->header("Content-Type"), "application/json")) {
    if (auto message = envelopeErrorMessage(reply->body)) return fail(*message);
    return fail(fmt::format("server returned status: {}", reply->status));
  }

  std::string name(defaultName);
  if (auto fromServer = dispositionFilename(reply->header("Content-Disposition")); !fromServer.empty()) {
    name = std::move(fromServer);
  }
  auto chosen = askWhereToSave(app, {"Save Report", std::move(name), kReportFilters});
  if (!chosen || chosen->empty()) return chosen;

  // Here a failure to create the temporary is reported as "failed to save file", where saveToFile
  // reports "failed to create file".
  if (auto saved = writeFile(*chosen, reply->body, "failed to save file"); !saved) {
    return std::unexpected(saved.error());
  }
  return chosen;
}

void registerDocumentMethods(bridge::Registry& registry, App& app) {
  // Registered without gated(...); DownloadPDF itself only refuses paths that do not start with /.
  registry.add("DownloadPDF", {"path", "body", "defaultName"}, [&app](std::string path, boost::json::value body, std::string defaultName) {
    return DownloadPDF(app, path, body, defaultName);
  });
  registry.add("DownloadLeavingCertificate", {"id"}, gated(app, "students", "view", [&app](std::uint64_t id) {
    // An empty JSON object counts as no body, so this is a GET, like the nullptr of the receipt
    // and voucher rows.
    return DownloadPDF(app, fmt::format("/edu/api/v1/students/{}/leaving-certificate", id), boost::json::object{},
                       fmt::format("Leaving_Certificate_{}.pdf", id));
  }));
  // Receipts and expense vouchers carry no gate, unlike the certificate and the letters.
  registry.add("DownloadPaymentReceipt", {"id"}, [&app](std::uint64_t id) {
    return DownloadPDF(app, fmt::format("/edu/api/v1/accounting/payments/{}/receipt", id), nullptr,
                       fmt::format("Receipt_{}.pdf", id));
  });
  registry.add("DownloadExpenseVoucher", {"id"}, [&app](std::uint64_t id) {
    return DownloadPDF(app, fmt::format("/edu/api/v1/accounting/expenses/{}/voucher", id), nullptr,
                       fmt::format("Voucher_{}.pdf", id));
  });
  // Letters ask where to save before fetching, so a cancel costs no download, and their dialog
  // offers PDF only.
  registry.add("DownloadAdmissionLetter", {"id"}, gated(app, "students", "view", [&app](std::uint64_t id) {
    return downloadLetter(app, fmt::format("/edu/api/v1/admissions/{}/letter", id), "Save Admission Letter",
                          fmt::format("Admission_Letter_{}.pdf", id));
  }));
  registry.add("DownloadTransferLetter", {"id"}, gated(app, "students", "view", [&app](std::uint64_t id) {
    return downloadLetter(app, fmt::format("/edu/api/v1/transfers/{}/letter", id), "Save Transfer Letter",
                          fmt::format("Transfer_Letter_{}.pdf", id));
  }));
}

}  // namespace corvalen
