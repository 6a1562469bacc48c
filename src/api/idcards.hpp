// Identity cards: the overview, the per-school card template. The card
// documents themselves go through DownloadPDF.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "api/client.hpp"

namespace corvalen::api {

// A learner the preview can show as its sample.
struct IDCardSample {
  std::string name;
  std::string admission_number;
  int form = 0;
  std::string stream;
};
BOOST_DESCRIBE_STRUCT(IDCardSample, (), (name, admission_number, form, stream))

struct IDCardStream {
  std::uint64_t id = 0;
  std::string name;
};
BOOST_DESCRIBE_STRUCT(IDCardStream, (), (id, name))

// Card counts, with the streams to filter by and a sample learner for the preview.
struct IDCardsOverview {
  int total = 0;
  int printed = 0;
  int pending = 0;
  std::vector<IDCardSample> students;
  std::vector<IDCardStream> streams;

  static constexpr std::array omit_empty{"students", "streams"};
};
BOOST_DESCRIBE_STRUCT(IDCardsOverview, (), (total, printed, pending, students, streams))

struct IDCardTemplate {
  std::uint64_t id = 0;
  std::uint64_t school_id = 0;
  std::string header_bg;  // colours are "#RRGGBB"
  std::string header_text;
  std::string accent_color;
  std::string card_bg;
  std::string card_text;
  bool show_photo = false;
  bool show_qr = false;
  bool show_footer = false;
  std::string font_size;  // "small", "medium" or "large"
  bool show_school_name = false;
  int photo_x = 0;
  int photo_y = 0;
  int photo_w = 0;
  int photo_h = 0;
};
BOOST_DESCRIBE_STRUCT(IDCardTemplate, (),
                      (id, school_id, header_bg, header_text, accent_color, card_bg, card_text, show_photo, show_qr,
                       show_footer, font_size, show_school_name, photo_x, photo_y, photo_w, photo_h))

Result<IDCardsOverview> GetIDCardsOverview(const Client& client);
Result<IDCardTemplate> GetIDCardTemplate(const Client& client);
Status SaveIDCardTemplate(const Client& client, const boost::json::value& cardTemplate);

}  // namespace corvalen::api
