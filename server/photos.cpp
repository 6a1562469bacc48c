/*
 * Checks uploaded photos and turns them into data URLs. The type is taken from the leading bytes,
 * and only the gdk-pixbuf loader for that type decodes them. A size-prepared callback refuses
 * oversized dimensions and shrinks large images while they decode. The decoded pixbuf is then
 * centre-cropped, scaled to a square, flattened on white and saved as a JPEG thumbnail.
 * fromDataUrl only unwraps the base64 and hands the bytes to fromBytes, so both entry points apply
 * the same checks.
 */
#include "photos.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <memory>


namespace corvalen::server::photos {
namespace {

// Deleter that lets unique_ptr drop a GObject reference, so loaders and pixbufs are released on
// every return path.
template <typename T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

// sodium_base64_encoded_len counts the terminating NUL, so the string is trimmed to strlen
// afterwards to drop it.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string dataUrl(std::string_view type, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", type, base64(bytes));
}

// Passed to onSizePrepared as the signal's user data; the flag is set only when the dimensions are
// refused.
struct Decode {
  bool tooLarge = false;
};

// Refuses huge dimensions before any pixel memory is taken (a size of zero
// makes the loader stop), and lets a JPEG decode straight at a reduced size.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decode = static_cast<Decode*>(data);
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    decode->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // Decode with the short side at a few times the thumbnail's, never larger.
  const int wanted = kThumbnailSide * 4;
  const int shortSide = std::min(width, height);
  if (shortSide > wanted) {
    // Example: a 4000×3000 photo has a short side of 3000, which is above 256, so the scale is
    // 256/3000 and it decodes at about 341×256. Images whose short side is at most 256 keep their
    // size.
    const double scale = static_cast<double>(wanted) / shortSide;
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(width * scale)),
                               std::max(1, static_cast<int>(height * scale)));
  }
}

// The centre square of the image, scaled to the thumbnail's side, flattened on
// white and written as a JPEG.
Result<std::string> thumbnailOf(GdkPixbuf* image) {
  // The offsets centre the square; a 341×256 image gives a 256-pixel square starting at x = 42
  // (85/2 rounded down).
  const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
  const int side = std::min(w, h);
  GPtr<GdkPixbuf> square(gdk_pixbuf_new_subpixbuf(image, (w - side) / 2, (h - side) / 2, side, side));
  if (!square) return fail("the photo could not be cropped");
  // With overall alpha 255 and both check colours white, any transparency is composited onto
  // white, since the JPEG written below has no alpha channel.
  GPtr<GdkPixbuf> small(gdk_pixbuf_composite_color_simple(square.get(), kThumbnailSide, kThumbnailSide,
                                                           GDK_INTERP_BILINEAR, 255, kThumbnailSide, 0xffffffff,
                                                           0xffffffff));
  if (!small) return fail("the photo could not be scaled");
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(small.get(), &buffer, &size, "jpeg", &error, "quality", "70", nullptr)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("the thumbnail could not be written: " + why);
  }
  // The buffer belongs to gdk-pixbuf and is released with g_free once it has been copied into the
  // string.
  std::string jpeg(buffer, size);
  g_free(buffer);
  return dataUrl("image/jpeg", jpeg);
}

}  // namespace

// Checks magic numbers only. A WebP needs "RIFF" and, at offset 8, "WEBP", so at least 12 bytes.
// Anything else gets the empty view, which fromBytes refuses.
std::string_view imageType(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "image/png";
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) return "image/gif";
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return {};
}

Result<Stored> fromBytes(std::string_view bytes) {
  // The byte limit is checked before any decoding; kMaxBytes is 1536 KiB, that is 1,572,864 bytes.
  if (bytes.size() > kMaxBytes) return fail("must be at most 1.5 MiB");
  const std::string_view type = imageType(bytes);
  if (type.empty()) return fail("must be a JPEG, PNG, GIF or WebP image");
  // Only the loader of the type the bytes claim is asked to read them.
  GError* error = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_mime_type(std::string(type).c_str(), &error));
  if (!loader) {
    if (error) g_error_free(error);
    // substr(6) drops the "image/" prefix, so the message names just the subtype, such as "webp".
    return fail(fmt::format("cannot be read: this server does not read {} images", type.substr(6)));
  }
  Decode decode;
  // decode lives in this stack frame; the handler can fire only inside the write and close calls
  // below, both before the function returns.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &decode);
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  if (error) g_clear_error(&error);
  // Closing always (it frees the decoder); its verdict counts only if writing went well.
  ok = gdk_pixbuf_loader_close(loader.get(), &error) && ok;
  if (error) g_clear_error(&error);
  // Checked before ok, because a refused size also makes writing or closing fail, and the user
  // should see the dimension message rather than "damaged".
  if (decode.tooLarge) return fail(fmt::format("must be at most {} pixels on either side", kMaxSide));
  GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // owned by the loader
  if (!image) return fail("is not a readable image (it may be damaged)");
  auto thumbnail = thumbnailOf(image);
  if (!thumbnail) return std::unexpected(thumbnail.error());
  // The full image keeps the original bytes as sent; only the thumbnail is re-encoded.
  return Stored{dataUrl(type, bytes), std::move(*thumbnail)};
}

Result<Stored> fromDataUrl(std::string_view url) {
  constexpr std::string_view kMarker = ";base64,";
  auto comma = url.find(kMarker);
  if (!url.starts_with("data:image/") || comma == std::string_view::npos)
    return fail("must be an image sent with the form (a data URL); outside addresses are not accepted");
  std::string_view encoded = url.substr(comma + kMarker.size());
  // Refuses text far too long to decode within kMaxBytes before allocating anything; fromBytes
  // still checks the exact decoded size.
  if (encoded.size() > (kMaxBytes / 3 + 1) * 4 + 4) return fail("must be at most 1.5 MiB");
  // Every 4 characters decode to at most 3 bytes, so this capacity suffices. length receives the
  // real count, and the characters in " \r\n" are skipped while decoding.
  std::string bytes(encoded.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(), encoded.size(),
                        " \r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return fail("is not valid base64");
  bytes.resize(length);
  return fromBytes(bytes);
}

}  // namespace corvalen::server::photos
