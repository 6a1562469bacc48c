/*
 * Turns server output into downloadable files. safeFileName cleans the names that sendDocument
 * puts in a Content-Disposition header and that zipDocument uses for entries. PdfWriter lays out
 * A4 pages from top to bottom and keeps a running y offset in its Impl. Each drawing call measures
 * its pango layout, lets ensureRoom break the page when needed, draws at the margin and then
 * advances y. Cairo streams the PDF into Impl::bytes as it goes, and finish() must run last to
 * flush those bytes and hand them back.
 */
#include "documents.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace corvalen::server {

// Keeps ASCII letters, digits, '.', '-' and '_', turns spaces and slashes into '_', drops
// everything else, then strips leading dots. For example, "../x" becomes ".._x" and then "_x". A
// name that ends up empty becomes "document". Quotes and backslashes never survive, so the result
// can sit inside the quoted filename.
std::string safeFileName(std::string_view name) {
  std::string out;
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') out.push_back(static_cast<char>(ch));
    else if (ch == ' ' || ch == '/') out.push_back('_');
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  return out.empty() ? "document" : out;
}

Response sendDocument(Document document) {
  Response r;
  r.status = 200;
  r.contentType = std::move(document.contentType);
  r.body = std::move(document.bytes);
  r.headers.emplace_back("Content-Disposition",
                         "attachment; filename=\"" + safeFileName(document.fileName) + "\"");
  return r;
}

// ---- PDF ----

namespace {
// A4 is 595 by 842 points; with a 56-point margin on each side, the content column is 595 - 112 =
// 483 points wide.
constexpr double kPageWidth = 595.0;  // A4 in points
constexpr double kPageHeight = 842.0;
constexpr double kMargin = 56.0;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
}  // namespace

// Fontconfig and pango's font maps are safest used by one thread at a time;
// documents are rare enough that writing them one after another costs nothing.
std::mutex& pdfMutex() {
  static std::mutex m;
  return m;
}

struct PdfWriter::Impl {
  // Declared first, so the lock is taken before cairo is touched and released only after the
  // context and surface are gone. A writer on another thread blocks here until this one is
  // destroyed.
  std::unique_lock<std::mutex> lock{pdfMutex()};
  std::string bytes;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double y = kMargin;

  // Cairo's stream callback appends every chunk of PDF output here, so the document lives only in
  // memory until finish() returns it.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Impl*>(closure)->bytes.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  }

  // Builds a plain-text layout wrapped to `width` points, with sizes in absolute points scaled to
  // pango units. WRAP_WORD_CHAR breaks inside a word only when that word alone is wider than the
  // line. The caller owns the layout and must unref it.
  PangoLayout* layout(std::string_view text, const Style& style, double width) {
    PangoLayout* l = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    if (style.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    if (style.italic) pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
    pango_layout_set_font_description(l, font);
    pango_font_description_free(font);
    pango_layout_set_width(l, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(l, style.align == Align::Centre ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
    return l;
  }

  static double height(PangoLayout* l) {
    int w = 0, h = 0;
    pango_layout_get_size(l, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }

  // Starts a new page only if the block would cross the bottom margin and something is already on
  // this page. A block taller than a whole page is therefore drawn once from the top margin
  // instead of starting page after page.
  void ensureRoom(double needed) {
    if (y + needed > kPageHeight - kMargin && y > kMargin) {
      cairo_show_page(cr);
      y = kMargin;
    }
  }

  void draw(PangoLayout* l, double x) {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, l);
  }
};

PdfWriter::PdfWriter() : impl_(std::make_unique<Impl>()) {
  impl_->surface = cairo_pdf_surface_create_for_stream(&Impl::write, impl_.get(), kPageWidth, kPageHeight);
  impl_->cr = cairo_create(impl_->surface);
  cairo_set_source_rgb(impl_->cr, 0, 0, 0);
}

PdfWriter::~PdfWriter() {
  if (impl_->cr) cairo_destroy(impl_->cr);
  if (impl_->surface) cairo_surface_destroy(impl_->surface);
}

void PdfWriter::text(std::string_view text, Style style) {
  PangoLayout* l = impl_->layout(text, style, kContentWidth);
  double h = Impl::height(l);
  impl_->ensureRoom(h);
  impl_->draw(l, kMargin);
  impl_->y += h + style.gapAfter;
  g_object_unref(l);
}

void PdfWriter::labelled(std::string_view label, std::string_view value) {
  // The label gets 170 points less an 8-point gap, and the value gets the remaining 483 - 170 =
  // 313 points. An empty value prints as a dash, and the row takes the height of its taller side.
  constexpr double labelWidth = 170;
  PangoLayout* l = impl_->layout(label, {11, true}, labelWidth - 8);
  PangoLayout* v = impl_->layout(value.empty() ? "—" : value, {11}, kContentWidth - labelWidth);
  double h = std::max(Impl::height(l), Impl::height(v));
  impl_->ensureRoom(h);
  impl_->draw(l, kMargin);
  impl_->draw(v, kMargin + labelWidth);
  impl_->y += h + 5;
  g_object_unref(l);
  g_object_unref(v);
}

void PdfWriter::table(const std::vector<std::string>& header,
                      const std::vector<std::vector<std::string>>& rows) {
  if (header.empty()) return;
  // Columns share the content width evenly: four headers give 483 / 4 = 120.75 points each, with
  // text wrapped 6 points narrower.
  double colWidth = kContentWidth / static_cast<double>(header.size());
  auto drawRow = [&](const std::vector<std::string>& cells, bool bold) {
    std::vector<PangoLayout*> layouts;
    double h = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
      // Missing cells are drawn empty and cells beyond the header count are ignored, so every row
      // has exactly header.size() columns.
      std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view{};
      layouts.push_back(impl_->layout(cell, {9.5, bold}, colWidth - 6));
      h = std::max(h, Impl::height(layouts.back()));
    }
    impl_->ensureRoom(h + 4);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      impl_->draw(layouts[i], kMargin + static_cast<double>(i) * colWidth);
      g_object_unref(layouts[i]);
    }
    impl_->y += h + 2;
    cairo_set_line_width(impl_->cr, bold ? 0.8 : 0.3);
    cairo_move_to(impl_->cr, kMargin, impl_->y);
    cairo_line_to(impl_->cr, kPageWidth - kMargin, impl_->y);
    cairo_stroke(impl_->cr);
    impl_->y += 3;
  };
  drawRow(header, true);
  for (const auto& row : rows) drawRow(row, false);
  impl_->y += 6;
}

void PdfWriter::rule() {
  impl_->ensureRoom(8);
  cairo_set_line_width(impl_->cr, 1.2);
  cairo_move_to(impl_->cr, kMargin, impl_->y + 2);
  cairo_line_to(impl_->cr, kPageWidth - kMargin, impl_->y + 2);
  cairo_stroke(impl_->cr);
  impl_->y += 10;
}

void PdfWriter::space(double points) { impl_->y += points; }

void PdfWriter::signature(std::string_view caption) {
  impl_->ensureRoom(50);
  impl_->y += 30;
  cairo_set_line_width(impl_->cr, 0.6);
  cairo_move_to(impl_->cr, kMargin, impl_->y);
  cairo_line_to(impl_->cr, kMargin + 200, impl_->y);
  cairo_stroke(impl_->cr);
  impl_->y += 3;
  text(caption, {9.5, false, true, Align::Left, 6});
}

void PdfWriter::newPage() {
  cairo_show_page(impl_->cr);
  impl_->y = kMargin;
}

Result<std::string> PdfWriter::finish() {
  // The context goes first; finishing the surface then flushes the last output through
  // Impl::write. The status is read before the surface is destroyed, and both pointers are nulled
  // so the destructor does nothing more.
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  cairo_surface_finish(impl_->surface);
  cairo_status_t status = cairo_surface_status(impl_->surface);
  cairo_surface_destroy(impl_->surface);
  impl_->surface = nullptr;
  if (status != CAIRO_STATUS_SUCCESS) return fail(std::string("PDF: ") + cairo_status_to_string(status));
  return std::move(impl_->bytes);
}

// ---- CSV ----

namespace {
// Quotes a cell only when it holds a comma, quote, CR or LF, and doubles any inner quotes: a"b,c
// is written as "a""b,c".
void csvCell(std::string& out, std::string_view cell) {
  bool quote = cell.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) {
    out.append(cell);
    return;
  }
  out.push_back('"');
  for (char ch : cell) {
    if (ch == '"') out.push_back('"');
    out.push_back(ch);
  }
  out.push_back('"');
}

void csvRow(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out.push_back(',');
    csvCell(out, cells[i]);
  }
  out.append("\r\n");
}
}  // namespace

Document csvDocument(std::string fileName, const std::vector<std::string>& header,
                     const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  csvRow(out, header);
  for (const auto& row : rows) csvRow(out, row);
  return {"text/csv; charset=utf-8", std::move(fileName), std::move(out)};
}

// ---- ZIP ----

Result<Document> zipDocument(std::string fileName,
                             const std::vector<std::pair<std::string, std::string>>& files) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) return fail("ZIP: cannot create the archive");
  // An extra reference lets the buffer outlive zip_close, which would otherwise free it with the
  // archive; the written bytes are read back from it afterwards.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer);
    return fail("ZIP: cannot open the archive");
  }
  for (const auto& [name, bytes] : files) {
    zip_source_t* entry = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    // With ZIP_FL_OVERWRITE, a later file whose cleaned name matches an earlier one replaces it,
    // so "a b.pdf" and "a_b.pdf" leave a single entry.
    zip_int64_t index = entry ? zip_file_add(archive, safeFileName(name).c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
      if (entry) zip_source_free(entry);
      zip_discard(archive);
      zip_source_free(buffer);
      return fail("ZIP: cannot add " + name);
    }
    // A PDF's streams are compressed already: deflating them again costs time and saves nothing.
    if (name.ends_with(".pdf")) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(archive) < 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    return fail("ZIP: cannot write the archive");
  }
  std::string out;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    out.resize(st.size);
    zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (n < 0) out.clear();
    else out.resize(static_cast<std::size_t>(n));
  }
  zip_source_free(buffer);
  // A failed stat, open or read leaves `out` empty, and an empty result is reported as a failure.
  if (out.empty()) return fail("ZIP: cannot read the archive");
  return Document{"application/zip", std::move(fileName), std::move(out)};
}

}  // namespace corvalen::server
