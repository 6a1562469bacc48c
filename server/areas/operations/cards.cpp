// The card sheets: CR80 cards, ten to an A4 page with cut marks, drawn from
// the school's template with cairo and pango. Each card carries the holder's
// QR identifier as a vector QR code and as text beneath it, nothing else.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <qrencode.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <cstring>
#include <fmt/format.h>
#include <mutex>

#include "areas/operations/body.hpp"
#include "areas/operations/idcards.hpp"
#include "areas/operations/operations.hpp"
#include "documents.hpp"
#include "resource.hpp"
#include "envelope.hpp"

namespace corvalen::server {

// render holds this lock for a whole sheet, so drawing never overlaps another document's
// rendering.
std::mutex& pdfMutex();  // documents.cpp: pango is used by one document at a time

namespace operations {
namespace {

// PDF points per millimetre: 72 points to the inch and 25.4 mm to the inch, about 2.835.
constexpr double kMm = 72.0 / 25.4;
// A CR80 card is 85.6 × 53.98 mm, about 242.6 × 153.0 points.
constexpr double kCardW = 85.6 * kMm, kCardH = 53.98 * kMm;  // CR80
constexpr double kPageW = 210 * kMm, kPageH = 297 * kMm;
constexpr int kColumns = 2, kRows = 5;
// These margins centre the 2 × 5 grid: left is (210 − 171.2) / 2 = 19.4 mm, and top is (297 −
// 269.9) / 2 ≈ 13.55 mm.
constexpr double kLeft = (kPageW - kColumns * kCardW) / 2, kTop = (kPageH - kRows * kCardH) / 2;

struct Holder {
  std::string name;
  std::string number;  // admission or employee number
  std::string line;    // "FORM 2 EAST" or the role
  std::string kind;    // "STUDENT" or "STAFF"
  std::string photo;   // a data URL, or empty
  std::string qr;      // the QR identifier
};

struct Rgb {
  double r = 0, g = 0, b = 0;
};
// Expects "#RRGGBB". Any other length, an empty one included, gives black. For example "#FF8000"
// becomes (1, 0.502, 0).
Rgb colour(std::string_view hex) {
  if (hex.size() != 7) return {};
  auto part = [&](int at) { return std::stoi(std::string(hex.substr(at, 2)), nullptr, 16) / 255.0; };
  return {part(1), part(3), part(5)};
}
void setColour(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// ---- images ----

// The bytes of a base64 image data URL, and whether they are JPEG or PNG.
std::optional<std::pair<std::string, bool>> imageBytes(std::string_view url) {
  auto comma = url.find(',');
  // Only a base64 image data URL is accepted. The real type is decided afterwards by the decoded
  // bytes' signature, not by the type named in the URL.
  if (url.rfind("data:image/", 0) != 0 || comma == std::string_view::npos || url.substr(0, comma).find(";base64") == std::string_view::npos)
    return std::nullopt;
  std::string_view text = url.substr(comma + 1);
  // Decoded data is never longer than its base64 text, so this buffer is large enough; it is then
  // cut to the decoded length.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) return std::pair{std::move(bytes), true};
  if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return std::pair{std::move(bytes), false};
  return std::nullopt;
}

// A JPEG's size from its frame header.
std::optional<std::pair<int, int>> jpegSize(const std::string& b) {
  // Skips the two-byte start-of-image marker, then walks the segments one by one.
  std::size_t at = 2;
  // The +9 guard makes sure bytes at+1 to at+8, which are read below, exist.
  while (at + 9 < b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(b[at + 1]);
    std::size_t length = (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
    // Frame headers are C0 to CF, except C4, C8 and CC, which are other segment kinds. In a frame
    // header the height follows the length and precision bytes, and the width follows the height.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      int h = (static_cast<unsigned char>(b[at + 5]) << 8) | static_cast<unsigned char>(b[at + 6]);
      int w = (static_cast<unsigned char>(b[at + 7]) << 8) | static_cast<unsigned char>(b[at + 8]);
      // Sizes outside 1 to 10000 pixels are refused before a surface of that size is allocated.
      if (w <= 0 || h <= 0 || w > 10000 || h > 10000) return std::nullopt;
      return std::pair{w, h};
    }
    // The marker is 2 bytes and the length counts its own 2 bytes, so this lands on the next
    // marker.
    at += 2 + length;
  }
  return std::nullopt;
}

// A cairo read callback over a byte string. It reports a read error instead of reading past the
// end.
struct PngReader {
  const std::string* bytes;
  std::size_t at = 0;
  static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
    auto* self = static_cast<PngReader*>(closure);
    if (self->at + length > self->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, self->bytes->data() + self->at, length);
    self->at += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

// An image surface for a data URL: a JPEG is passed to the PDF as it is (its
// bytes attached to a blank surface of its size), a PNG decoded. Null when
// the picture cannot be read; the card then shows the placeholder.
cairo_surface_t* imageSurface(std::string_view url) {
  // The caller owns the surface it gets back and must destroy it.
  auto image = imageBytes(url);
  if (!image) return nullptr;
  auto& [bytes, jpeg] = *image;
  if (jpeg) {
    auto size = jpegSize(bytes);
    if (!size) return nullptr;
    // A blank surface of the JPEG's pixel size. The PDF surface embeds the attached JPEG bytes
    // instead of these pixels, and drawCover takes its scale from this size.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->first, size->second);
    // The bytes are moved onto the heap because cairo keeps the mime data pointer. The callback
    // frees the string when the surface lets go of it.
    auto* owned = new std::string(std::move(bytes));
    cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(owned->data()),
                                owned->size(), [](void* p) { delete static_cast<std::string*>(p); }, owned);
    return s;
  }
  PngReader reader{&bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&PngReader::read, &reader);
  // On failure cairo still answers an error surface, which must be destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// Draws the image to cover the box (centred, cropped).
void drawCover(cairo_t* cr, cairo_surface_t* image, double x, double y, double w, double h) {
  double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  // The larger ratio makes the image cover the box. For example, 300 × 400 pixels into a 20 × 25
  // box gives scale max(0.067, 0.0625) = 0.067, so the image is 20 × 26.7 and about 0.83 is
  // cropped at the top and at the bottom.
  double scale = std::max(w / iw, h / ih);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x + (w - iw * scale) / 2, y + (h - ih * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- text and QR ----

// Plain text (never markup) in one line; shrunk until it fits the width, so a
// long name is never clipped.
void drawLine(cairo_t* cr, std::string_view text, double x, double y, double width, double size, bool bold,
              const Rgb& c, double minSize = 4.5) {
  // Uses set_text, not markup, so characters such as < or & in a name print as they are.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  int w = 0, h = 0;
  // Each step shrinks the size by 8%, for example 10, 9.2, 8.46, and so on, until the width fits
  // or the size reaches minSize. Widths are in Pango units, which is why the width is scaled too.
  for (;;) {
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_get_size(layout, &w, &h);
    if (w <= width * PANGO_SCALE || size <= minSize) break;
    size *= 0.92;
  }
  if (w > width * PANGO_SCALE) {  // still too long at the smallest size: wrap rather than clip
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  setColour(cr, c);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

void drawQr(cairo_t* cr, const std::string& text, double x, double y, double size) {
  // Version 0 lets the library choose the smallest version that fits, at error correction level M,
  // case-sensitive.
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return;
  // A quiet zone of 4 modules on every side. A 21-module code is then 29 cells across, so in 17 mm
  // each cell is about 0.59 mm.
  const int quiet = 4, modules = code->width + 2 * quiet;
  const double cell = size / modules;
  // The white square covers the card's background so the quiet zone stays light on any card
  // colour.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x, y, size, size);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Bit 0 of each module byte marks a dark module. All dark cells are added to one path and filled
  // once.
  for (int row = 0; row < code->width; ++row)
    for (int col = 0; col < code->width; ++col)
      if (code->data[row * code->width + col] & 1)
        cairo_rectangle(cr, x + (col + quiet) * cell, y + (row + quiet) * cell, cell, cell);
  cairo_fill(cr);
  QRcode_free(code);
}

struct School {
  std::string name;
  cairo_surface_t* logo = nullptr;
};

// Draws one card with its top-left corner at (x0, y0). Everything after the translate is in card
// coordinates, and the clip keeps overflow inside the card.
void drawCard(cairo_t* cr, const CardTemplate& t, const School& school, const Holder& h, double x0, double y0) {
  // The text colour falls back to near-black when the template leaves it empty.
  const Rgb text = colour(t.cardText.empty() ? "#1A1A1A" : t.cardText);
  cairo_save(cr);
  cairo_translate(cr, x0, y0);
  cairo_rectangle(cr, 0, 0, kCardW, kCardH);
  cairo_clip(cr);
  setColour(cr, colour(t.cardBg));
  cairo_paint(cr);

  // The top of the text when there is no header band; the band moves it down below.
  double top = 3 * kMm;
  if (t.showSchoolName) {
    const double band = 11 * kMm;
    setColour(cr, colour(t.headerBg));
    cairo_rectangle(cr, 0, 0, kCardW, band);
    cairo_fill(cr);
    const double logo = 7 * kMm, lx = 3 * kMm, ly = (band - logo) / 2;
    if (school.logo) {
      drawCover(cr, school.logo, lx, ly, logo, logo);
    } else {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_arc(cr, lx + logo / 2, ly + logo / 2, logo / 2, 0, 2 * G_PI);
      cairo_fill(cr);
      // The placeholder mark drawn inside the white circle when the school has no logo.
      drawLine(cr, "★", lx + logo * 0.2, ly + logo * 0.05, logo, 11, false, colour(t.headerBg));
    }
    std::string name = school.name;
    // Changes case byte by byte under the C locale.
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    drawLine(cr, name, lx + logo + 2 * kMm, ly + 1.2 * kMm, kCardW - logo - 8 * kMm, 9, true, colour(t.headerText));
    top = band + 2 * kMm;
  }

  double textX = 4 * kMm;
  if (t.showPhoto) {
    // The photo's y is never above the text top, so it cannot overlap the header band.
    const double px = t.photoX * kMm, py = std::max(top, t.photoY * kMm), pw = t.photoW * kMm, ph = t.photoH * kMm;
    // The surface is made afresh for each card and destroyed right after drawing.
    cairo_surface_t* photo = h.photo.empty() ? nullptr : imageSurface(h.photo);
    if (photo) {
      drawCover(cr, photo, px, py, pw, ph);
      cairo_surface_destroy(photo);
    } else {  // a grey box with a head-and-shoulders outline
      cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
      cairo_rectangle(cr, px, py, pw, ph);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.65, 0.65, 0.65);
      cairo_arc(cr, px + pw / 2, py + ph * 0.38, pw * 0.2, 0, 2 * G_PI);
      cairo_fill(cr);
      cairo_arc(cr, px + pw / 2, py + ph, pw * 0.38, G_PI, 2 * G_PI);
      cairo_fill(cr);
    }
    // Text starts to the right of the photo, or 4 mm from the edge when there is no photo.
    textX = px + pw + 3 * kMm;
  }
  const double qrSize = 17 * kMm, qrX = kCardW - qrSize - 3 * kMm;
  // The lines below the name stop short of the QR column when the QR code is shown.
  const double textW = (t.showQr ? qrX : kCardW - 3 * kMm) - textX - 1.5 * kMm;
  // Any fontSize other than "large" or "small" gives 10 points.
  const double nameSize = t.fontSize == "large" ? 12 : t.fontSize == "small" ? 8.5 : 10;
  std::string name = h.name;
  for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  drawLine(cr, name, textX, top, kCardW - textX - 3 * kMm, nameSize, true, text);  // above the QR code: the whole width
  drawLine(cr, h.kind, textX, top + 6 * kMm, textW, 7, true, colour(t.accent));
  drawLine(cr, (h.kind == "STUDENT" ? "ADM: " : "EMP: ") + h.number, textX, top + 10 * kMm, textW, 7.5, false, text);
  drawLine(cr, h.line, textX, top + 14 * kMm, textW, 7.5, false, text);

  if (t.showQr) {
    // Leaves 4.5 mm below the code for its caption, plus 3 mm when the footer band is drawn.
    const double qrY = kCardH - qrSize - (t.showFooter ? 3 * kMm : 0) - 4.5 * kMm;
    drawQr(cr, h.qr, qrX, qrY, qrSize);
    // The caption may shrink to 3.5 points so a long identifier stays within the code's width.
    drawLine(cr, h.qr, qrX, qrY + qrSize + 0.3 * kMm, qrSize, 5.5, false, text, 3.5);
  }
  if (t.showFooter) {
    setColour(cr, colour(t.accent));
    cairo_rectangle(cr, 0, kCardH - 2.5 * kMm, kCardW, 2.5 * kMm);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Short lines in the margin along every card edge, for the guillotine.
void cutMarks(cairo_t* cr) {
  // Draws three vertical positions and six horizontal ones, each with a mark at both ends, 1.5 mm
  // clear of the grid. All marks are drawn in one stroke.
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 0.3);
  const double len = 5 * kMm, gap = 1.5 * kMm;
  for (int c = 0; c <= kColumns; ++c) {
    double x = kLeft + c * kCardW;
    cairo_move_to(cr, x, kTop - gap - len), cairo_line_to(cr, x, kTop - gap);
    cairo_move_to(cr, x, kTop + kRows * kCardH + gap), cairo_line_to(cr, x, kTop + kRows * kCardH + gap + len);
  }
  for (int r = 0; r <= kRows; ++r) {
    double y = kTop + r * kCardH;
    cairo_move_to(cr, kLeft - gap - len, y), cairo_line_to(cr, kLeft - gap, y);
    cairo_move_to(cr, kLeft + kColumns * kCardW + gap, y), cairo_line_to(cr, kLeft + kColumns * kCardW + gap + len, y);
  }
  cairo_stroke(cr);
}

// A cairo write callback that collects the PDF in the string it is given.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

Result<std::string> render(const CardTemplate& t, const std::string& schoolName, const std::string& logoUrl,
                           const std::vector<Holder>& holders) {
  // The lock is held until the PDF is finished and every surface is released.
  std::lock_guard lock(pdfMutex());
  std::string bytes;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(&appendBytes, &bytes, kPageW, kPageH);
  cairo_t* cr = cairo_create(surface);
  // The logo is decoded once for the whole sheet and drawn on every card.
  School school{schoolName, logoUrl.empty() ? nullptr : imageSurface(logoUrl)};
  for (std::size_t i = 0; i < holders.size(); ++i) {
    // Ten cards fill a page. For example, i = 13 gives slot 3: page 2, column 1, row 1.
    const std::size_t slot = i % (kColumns * kRows);
    // A new page starts before every eleventh card, and cut marks are drawn once per page.
    if (slot == 0 && i > 0) cairo_show_page(cr);
    if (slot == 0) cutMarks(cr);
    drawCard(cr, t, school, holders[i], kLeft + static_cast<double>(slot % kColumns) * kCardW,
             kTop + static_cast<double>(slot / kColumns) * kCardH);
  }
  // Finishing the surface writes the rest of the PDF into bytes. Its status has to be read before
  // the surface is destroyed.
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // Destroyed only after the PDF is finished, because the pages may still refer to it until then.
  if (school.logo) cairo_surface_destroy(school.logo);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(Error{cairo_status_to_string(status)});
  return bytes;
}

// Answers two empty strings when the school row is missing, so the card has no name and shows the
// placeholder logo.
std::pair<std::string, std::string> schoolOf(db::Connection& conn, std::int64_t schoolId) {
  db::Query q(conn, "SELECT name, logo_url FROM schools WHERE id = ?");
  q.bind(1, schoolId);
  return q.next() ? std::pair{q.text(0), q.text(1)} : std::pair{std::string(), std::string()};
}

void markPrinted(db::Connection& conn, std::int64_t schoolId, const char* type, const std::vector<std::int64_t>& ids) {
  // One timestamp for the whole batch. The transaction records every holder or none.
  const std::string now = utcTimestamp(nowSeconds());
  db::Transaction tx(conn);
  for (auto id : ids)
    conn.run("INSERT OR REPLACE INTO id_card_prints (school_id, holder_type, holder_id, printed_at) VALUES (?, ?, ?, ?)",
             {schoolId, std::string(type), id, now});
  tx.commit();
}

Response answer(Call& call, const char* type, std::vector<Holder> holders, const std::vector<std::int64_t>& ids,
                const std::string& fileName) {
  auto [name, logo] = schoolOf(call.conn, call.schoolId());
  auto pdf = render(cardTemplate(call.conn, call.schoolId()), name, logo, holders);
  if (!pdf) return failure(500, code::internal, pdf.error().message);
  // Prints are recorded only after the PDF rendered without error.
  markPrinted(call.conn, call.schoolId(), type, ids);
  return sendDocument({"application/pdf", fileName, std::move(*pdf)});
}

// POST id-cards/generate {form, stream}: "all" or a form 1 to 4, "all" or a
// stream of the school; an unknown one, or nobody to print, is refused.
Response studentCards(Call& call) {
  auto body = call.object();
  if (!body) return badBody(body.error());
  BodyReader in(*body);
  std::string form = in.text("form", 10), stream = in.text("stream", 40);
  // A missing or blank form or stream means all of them.
  if (form.empty()) form = "all";
  if (stream.empty()) stream = "all";
  if (!in.ok()) return invalidFields(in.errors);
  if (form != "all" && form != "1" && form != "2" && form != "3" && form != "4")
    return invalidFields({{"form", "must be all or a form from 1 to 4"}});
  if (stream != "all" && !call.conn.scalar("SELECT 1 FROM streams WHERE school_id = ? AND name = ?", {call.schoolId(), stream}))
    return invalidFields({{"stream", fmt::format("names no stream of this school: {}", stream)}});
  // Each "? = 'all'" test turns its filter off when the value is "all". The full photo is
  // preferred over photo_url when it is not empty.
  db::Query q(call.conn, "SELECT id, name, admission_number, form, stream, CASE WHEN photo_full <> '' THEN photo_full ELSE photo_url END, qr_code FROM students "
                         "WHERE school_id = ? AND is_active = 1 AND (? = 'all' OR form = CAST(? AS INTEGER)) "
                         "AND (? = 'all' OR stream = ?) ORDER BY form, stream, name COLLATE NOCASE");
  q.bind(1, call.schoolId()).bind(2, form).bind(3, form).bind(4, stream).bind(5, stream);
  std::vector<Holder> holders;
  std::vector<std::int64_t> ids;
  while (q.next()) {
    // For example, form 2 and stream "East" give "FORM 2 EAST".
    std::string line = fmt::format("FORM {} {}", q.i64(3), q.text(4));
    for (auto& ch : line) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    holders.push_back({q.text(1), q.text(2), line, "STUDENT", q.text(5), q.text(6)});
    ids.push_back(q.i64(0));
  }
  if (holders.empty())
    return notFound(fmt::format("No active students to print in {}{}", form == "all" ? "any form" : "Form " + form,
                                stream == "all" ? "" : " " + stream));
  // For example, form "all" and stream "all" give Student_IDs_Form_all_all.pdf.
  return answer(call, "student", std::move(holders), ids, fmt::format("Student_IDs_Form_{}_{}.pdf", form, stream));
}

Response staffCards(Call& call) {
  // A staff member with no role shows as "Staff".
  db::Query q(call.conn, "SELECT s.id, s.name, s.employee_number, COALESCE(r.name, 'Staff'), s.qr_code FROM staff s "
                         "LEFT JOIN roles r ON r.id = s.role_id WHERE s.school_id = ? AND s.is_active = 1 "
                         "ORDER BY s.name COLLATE NOCASE");
  q.bind(1, call.schoolId());
  std::vector<Holder> holders;
  std::vector<std::int64_t> ids;
  while (q.next()) {
    std::string role = q.text(3);
    for (auto& ch : role) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Staff cards carry no photo, so the placeholder is drawn when the template shows photos.
    holders.push_back({q.text(1), q.text(2), role, "STAFF", "", q.text(4)});
    ids.push_back(q.i64(0));
  }
  if (holders.empty()) return notFound("No active staff to print");
  return answer(call, "staff", std::move(holders), ids, "Staff_IDs.pdf");
}

}  // namespace

void addCardDocumentRoutes(Router& router) {
  // Student cards are a POST because they take a body naming the form and stream; staff cards take
  // no input.
  router.add("POST", "/edu/api/v1/id-cards/generate", Gate::perm("identity", "view"), studentCards);
  router.add("GET", "/edu/api/v1/id-cards/generate-staff", Gate::perm("identity", "view"), staffCards);
}

}  // namespace operations
}  // namespace corvalen::server
