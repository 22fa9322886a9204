/*
 * Tests host::decode_png on PNGs that encode_png makes with GdkPixbuf's encoder from known pixels.
 * A successful decode must give width, height and tightly packed RGBA rows in order, with straight
 * alpha unchanged and opaque alpha added to RGB input. Any input that is not a whole PNG must fail
 * with "PNG does not decode: " followed by a non-empty message from the decoder.
 */
#include "host/application/image.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "host/gobject_ptr.h"

namespace {

// A PNG made here by GdkPixbuf's own encoder from the given pixels (RGB or
// RGBA, rows packed).
std::vector<std::uint8_t> encode_png(int width, int height, bool alpha,
                                     const std::vector<std::uint8_t>& pixels) {
  // Three bytes per pixel for RGB, four for RGBA.
  const int channels = alpha ? 4 : 3;
  const auto pixbuf = host::GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  // A GdkPixbuf row may be longer than width * channels. The packed input is therefore copied row
  // by row to each row's stride offset, leaving any padding bytes untouched.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar* target = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int row = 0; row < height; ++row)
    for (int byte = 0; byte < width * channels; ++byte)
      target[row * stride + byte] = pixels[static_cast<std::size_t>(row * width * channels + byte)];
  gchar* buffer = nullptr;
  gsize size = 0;
  // Saving to "png" with no options gives a PNG that is written entirely into memory.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr));
  const host::GCharPtr saved(buffer);
  return std::vector<std::uint8_t>(buffer, buffer + size);
}

TEST(DecodePng, KeepsStraightAlphaPixelsInRowOrder) {
  // 3 x 2; a half-transparent pixel keeps its colour (no premultiplying).
  const std::vector<std::uint8_t> rgba = {
      255, 0,  0,  255, 0,   255, 0,  128, 0, 0, 255, 0,    //
      10,  20, 30, 40,  200, 100, 50, 255, 1, 2, 3,   254,  //
  };
  auto image = host::decode_png(encode_png(3, 2, true, rgba));
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  // The output matches the input byte for byte; the 128-alpha pixel keeps 0,255,0 rather than
  // being scaled by its alpha.
  EXPECT_EQ(image->rgba, rgba);
}

TEST(DecodePng, AddsOpaqueAlphaToAPictureWithout) {
  // An odd width, so GdkPixbuf pads the RGB rows.
  const std::vector<std::uint8_t> rgb = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18};
  auto image = host::decode_png(encode_png(3, 2, false, rgb));
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  // Each RGB triple gains a 255 alpha byte and the padding is gone: 3 x 2 pixels give exactly 24
  // bytes.
  const std::vector<std::uint8_t> expected = {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                                              10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
  EXPECT_EQ(image->rgba, expected);
}

TEST(DecodePng, RefusesWhatIsNotAWholePngWithTheDecodersMessage) {
  // A valid 3 x 2 RGBA PNG, used to build the truncated and signature-less cases.
  const std::vector<std::uint8_t> png = encode_png(3, 2, true, std::vector<std::uint8_t>(24, 7));
  const std::string text = "definitely not a picture";
  const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"text", {text.begin(), text.end()}},
      {"a GIF", gif},
      {"the first half of a PNG", {png.begin(), png.begin() + static_cast<long>(png.size() / 2)}},
      {"a PNG without its signature", {png.begin() + 8, png.end()}},
  };
  const std::string prefix = "PNG does not decode: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = host::decode_png(c.bytes);
    ASSERT_FALSE(image.ok());
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
    EXPECT_EQ(image.error().message.rfind(prefix, 0), 0u) << image.error().message;
    EXPECT_GT(image.error().message.size(), prefix.size())
        << "the decoder's own message is missing";
  }
}

}  // namespace
