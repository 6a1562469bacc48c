// Real images for the photo tests, made with gdk-pixbuf.
#pragma once

#include <string>

namespace corvalen::server::testing {

// A JPEG of the size; `noisy` fills it with random pixels, which compress
// badly (the largest file for its size).
std::string testJpeg(int width, int height, int quality = 90, bool noisy = false);
// A PNG whose header claims the size but whose pixels are missing (what a
// decompression bomb looks like to the first bytes a reader sees).
std::string pngHeaderOnly(unsigned width, unsigned height);
std::string base64Of(const std::string& bytes);
// The image's pixel size, or {0, 0} when it does not decode.
std::pair<int, int> imageSize(const std::string& bytes);

}  // namespace corvalen::server::testing
