/*
 * Builds image bytes for the photo tests with gdk-pixbuf and GLib: a real JPEG of a chosen size
 * and quality, a PNG whose header promises a size its data never delivers, base64 text of any
 * bytes, and a decode that reports a picture's pixel size. The PNG is put together by hand from a
 * CRC-32 and a big-endian helper, so its header chunk is well formed while its pixel chunk is cut
 * short.
 */
#include "test_images.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <random>

namespace corvalen::server::testing {

std::string testJpeg(int width, int height, int quality, bool noisy) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // The fixed seed makes the noisy pixels, and so the JPEG's size, the same on every run.
  std::mt19937 random(7);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  // Rows are addressed by the row stride, which can exceed width * 3. In the gradient, byte x of
  // row y gets (x / 3 + y) % 256, so pixel 300 of row 0 gets 44.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x)
      pixels[y * stride + x] = noisy ? static_cast<guchar>(random()) : static_cast<guchar>((x / 3 + y) % 256);
  gchar* buffer = nullptr;
  gsize size = 0;
  const std::string q = std::to_string(quality);
  gdk_pixbuf_save_to_buffer(image, &buffer, &size, "jpeg", nullptr, "quality", q.c_str(), nullptr);
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

namespace {
unsigned crc32(const std::string& bytes) {
  unsigned crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only after a 1 bit is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
std::string be32(unsigned v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
}  // namespace

std::string pngHeaderOnly(unsigned width, unsigned height) {
  // The 13 written before it is this chunk's body length: four bytes of width, four of height and
  // five more.
  std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
  // The pixel data's chunk begins (the reader learns the size there) but never ends.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(1u << 20) + "IDAT" +
         std::string(64, '\0');
}

std::string base64Of(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

std::pair<int, int> imageSize(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader is closed even after a failed write, and a failure at either step leaves the answer
  // at {0, 0}.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  std::pair<int, int> size{0, 0};
  if (GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
    size = {gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image)};
  g_object_unref(loader);
  return size;
}

}  // namespace corvalen::server::testing
