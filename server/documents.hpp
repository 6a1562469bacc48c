// The one document pipeline: PDFs (cairo + pango), ZIP archives (libzip) and
// CSV files, answered as 200 with their type and a download file name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http.hpp"

namespace corvalen::server {

struct Document {
  std::string contentType;  // "application/pdf", "application/zip", "text/csv; charset=utf-8"
  std::string fileName;
  std::string bytes;
};

// 200 with Content-Type and Content-Disposition (attachment; filename="...").
Response sendDocument(Document document);
// Keeps a file name to letters, digits, '.', '-' and '_'.
std::string safeFileName(std::string_view name);

// A printable A4 document laid out top to bottom; text is always plain text
// (never pango markup), so names from the register cannot change the layout.
class PdfWriter {
 public:
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  enum class Align { Left, Centre };
  struct Style {
    double size = 11;
    bool bold = false;
    bool italic = false;
    Align align = Align::Left;
    double gapAfter = 4;
  };

  void text(std::string_view text, Style style);
  void heading(std::string_view text) { this->text(text, {18, true, false, Align::Centre, 6}); }
  void paragraph(std::string_view text) { this->text(text, {11, false, false, Align::Left, 8}); }
  void labelled(std::string_view label, std::string_view value);  // "Label    value"
  void table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);
  void rule();               // a thin line across the page
  void space(double points);
  void signature(std::string_view caption);  // a line to sign on, caption under it
  void newPage();

  Result<std::string> finish();  // the PDF bytes

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Document csvDocument(std::string fileName, const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows);
Result<Document> zipDocument(std::string fileName,
                             const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace corvalen::server
