#include "host/application/image.h"

#include <cstring>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "host/gerror_out.h"
#include "host/gobject_ptr.h"

namespace host {

namespace {

Error decoder_error(const char* what, const GError* error) {
  return make_error(std::string("PNG ") + what + ": " +
                    (error && error->message ? error->message : "the decoder gave no reason"));
}

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return make_error("PNG does not decode: no bytes");
  GErrorPtr error;
  // Naming the format keeps the loader from guessing: JPEG or GIF bytes are
  // refused instead of decoded.
  auto loader =
      GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", out(error)));
  if (!loader) return decoder_error("decoder unavailable", error.get());

  bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), out(error));
  // The loader must be closed on every path; its own error only matters when
  // the write went through.
  if (!written) {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return decoder_error("does not decode", error.get());
  }
  if (!gdk_pixbuf_loader_close(loader.get(), out(error)))
    return decoder_error("does not decode", error.get());

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return make_error("PNG does not decode: no image in the data");

  // GdkPixbuf's pixels are straight (not premultiplied) 8-bit RGB or RGBA.
  auto with_alpha =
      gdk_pixbuf_get_has_alpha(pixbuf)
          ? GObjectPtr<GdkPixbuf>::retain(pixbuf)
          : GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (!with_alpha) return make_error("PNG does not decode: cannot add an alpha channel");
  if (gdk_pixbuf_get_bits_per_sample(with_alpha.get()) != 8 ||
      gdk_pixbuf_get_n_channels(with_alpha.get()) != 4)
    return make_error("PNG does not decode: unexpected pixel layout");

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(with_alpha.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(with_alpha.get()));
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(with_alpha.get()));
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
  image.rgba.resize(row_bytes * image.height);
  // Rows are padded to the stride, and the last row may be shorter than it.
  for (std::uint32_t row = 0; row < image.height; ++row)
    std::memcpy(image.rgba.data() + row * row_bytes, pixels + row * stride, row_bytes);
  return image;
}

}  // namespace host
