// Student photos: checked by decoding, stored once, lists carry a thumbnail
// and one student the full photo.
#include <sodium.h>

#include <cstring>
#include <fstream>

#include "api/students.hpp"
#include "fixture.hpp"
#include "images/test_images.hpp"

namespace corvalen::server::testing {
namespace {

namespace json = boost::json;

// Forwards to the fixture's base64Of, so each case below can build its data URL inline.
std::string base64(const std::string& bytes) { return base64Of(bytes); }
// Decodes standard base64, not the URL-safe alphabet. The buffer starts at the input's length,
// which is always enough because decoding never grows the data, and is then trimmed to the count
// of bytes written.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(n);
  return out;
}

// The prefix "data:image/jpeg;base64," is 23 characters long, which is why the first test strips
// exactly 23 before decoding a thumbnail.
std::string jpegUrl(const std::string& jpeg) { return "data:image/jpeg;base64," + base64(jpeg); }

class Photos : public PrincipalSuite {
 protected:
  // The single-student view is the one that carries the full photo.
  json::value student(std::int64_t id) { return dataOf(principal().get("/edu/api/v1/students/" + std::to_string(id))); }
  // Searches the list for the name the first test gives its student and returns that row's
  // photo_url. "missing" comes back when the student is not on the page, so a comparison fails
  // with a readable value instead of throwing.
  std::string listedPhoto(std::int64_t id) {
    auto page = dataOf(principal().get("/edu/api/v1/students", api::Query{{"search", "Photo One"}}));
    for (const auto& s : page.as_array())
      if (s.at("id").to_number<std::int64_t>() == id) return std::string(s.at("photo_url").as_string());
    return "missing";
  }
  // The body holds photo_url alone, so only the photo is under test.
  Result<api::APIResponse> put(std::int64_t id, const std::string& photoUrl) {
    return principal().doJSON("PUT", "/edu/api/v1/students/" + std::to_string(id),
                              json::object{{"photo_url", photoUrl}});
  }
};

TEST_F(Photos, ListsCarryAThumbnailAndOneStudentTheFullPhoto) {
  const std::string full = jpegUrl(testJpeg(1200, 900));
  auto created = principal().doJSON("POST", "/edu/api/v1/students",
                                    json::object{{"admission_number", "P-1"}, {"name", "Photo One"}, {"photo_url", full}});
  const auto id = dataOf(created).at("id").to_number<std::int64_t>();

  // The single view gives back byte for byte what was posted.
  EXPECT_EQ(student(id).at("photo_url").as_string(), full);
  const std::string thumbnail = listedPhoto(id);
  ASSERT_TRUE(thumbnail.starts_with("data:image/jpeg;base64,")) << thumbnail.substr(0, 40);
  // The thumbnail, as a whole data URL, stays under 8000 characters, though the source is 1200 by
  // 900.
  EXPECT_LT(thumbnail.size(), 8000u);
  // After the 23-character prefix is stripped, the decoded image must measure 64 by 64 whatever
  // the source's shape.
  EXPECT_EQ(imageSize(unbase64(std::string_view(thumbnail).substr(23))), std::make_pair(64, 64));

  // The edit form opened from the list sends the thumbnail back: nothing changes.
  ASSERT_TRUE(put(id, thumbnail)) << errorText(put(id, thumbnail));
  EXPECT_EQ(student(id).at("photo_url").as_string(), full);
  // A new photo replaces both; an empty one removes both.
  const std::string other = jpegUrl(testJpeg(300, 400, 80));
  ASSERT_TRUE(put(id, other));
  EXPECT_EQ(student(id).at("photo_url").as_string(), other);
  // A new photo gives a new thumbnail, so the list no longer shows the old one.
  EXPECT_NE(listedPhoto(id), thumbnail);
  ASSERT_TRUE(put(id, ""));
  EXPECT_EQ(student(id).at("photo_url").as_string(), "");
  EXPECT_EQ(listedPhoto(id), "");
}

TEST_F(Photos, WhatIsNotARealPhotoOfUsIsRefused) {
  const std::string photo = jpegUrl(testJpeg(200, 200));
  // Student 9 first gets a valid photo, so the last check can show that no refusal touched it.
  ASSERT_TRUE(put(9, photo));
  // Each refusal reads as the fixture's kInvalid text, then the field, the problem and a closing
  // parenthesis.
  const std::string prefix = kInvalid + "(photo_url: ";
  struct Case {
    std::string what, url, problem;
  };
  // Each case aims at one check. The header-only PNG declares 30000 by 30000 without pixel data,
  // and its expected message shows that the size limit refuses it from the header alone. 1.5 MiB
  // is 1,572,864 bytes.
  const Case cases[] = {
      {"an outside address", "https://tracker.example/face.jpg",
       "must be an image sent with the form (a data URL); outside addresses are not accepted"},
      {"a protocol-relative address", "//tracker.example/face.jpg",
       "must be an image sent with the form (a data URL); outside addresses are not accepted"},
      {"a script", "javascript:alert(1)",
       "must be an image sent with the form (a data URL); outside addresses are not accepted"},
      {"a JPEG signature with nothing behind it", "data:image/jpeg;base64,/9j/4AAQ",
       "is not a readable image (it may be damaged)"},
      {"text called a PNG", "data:image/png;base64," + base64("hello, world"),
       "must be a JPEG, PNG, GIF or WebP image"},
      {"too many pixels", "data:image/png;base64," + base64(pngHeaderOnly(30000, 30000)),
       "must be at most 8000 pixels on either side"},
      {"too many bytes", jpegUrl(testJpeg(1000, 1000, 100, true)), "must be at most 1.5 MiB"},
  };
  for (const auto& c : cases) {
    auto reply = put(9, c.url);
    EXPECT_EQ(errorText(reply), prefix + c.problem + ")") << c.what;
  }
  EXPECT_EQ(student(9).at("photo_url").as_string(), photo) << "every refusal left the photo as it was";
}

// The register's list of 200 students, each with a photo of the largest kind
// accepted (1.4 MB of noise, which also makes the largest thumbnail).
TEST_F(Photos, TheListOf200StudentsWithPhotosStaysSmall) {
  // The checks below keep this image between 1,000,000 bytes and 1536 << 10 = 1,572,864 bytes,
  // just under the upload limit, so it is accepted as the largest kind.
  std::string big = testJpeg(1100, 1100, 92, true);
  ASSERT_GT(big.size(), 1000000u);
  ASSERT_LE(big.size(), 1536u << 10);
  ASSERT_TRUE(put(10, jpegUrl(big)));
  {
    // Student 10's stored photo and thumbnail are copied to every student of school 1 in one SQL
    // update. The block confines the connection to that update.
    auto conn = srv().server().database().connection();
    conn->run("UPDATE students SET photo_url = (SELECT photo_url FROM students WHERE id = 10), "
              "photo_full = (SELECT photo_full FROM students WHERE id = 10) WHERE school_id = 1");
  }
  auto reply = principal().get("/edu/api/v1/students", api::Query{{"per_page", "200"}});
  ASSERT_TRUE(reply) << errorText(reply);
  ASSERT_EQ(dataOf(reply).as_array().size(), 200u);
  // Measures a body shaped as {"data": [...]}, close to what the client receives.
  const std::size_t bytes = json::serialize(json::object{{"data", dataOf(reply)}}).size();
  std::printf("[ figures  ] students list, 200 with %zu-byte photos: %zu bytes (%.0f KB)\n", big.size(), bytes,
              bytes / 1024.0);
  // 1,000,000 bytes over 200 students leaves about 5,000 bytes each, thumbnail and other fields
  // together.
  EXPECT_LE(bytes, 1000000u);
}

}  // namespace
}  // namespace corvalen::server::testing
