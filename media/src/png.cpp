/*
 * Converts tightly packed 8-bit RGBA pixels to PNG bytes in memory, and back, through libpng's
 * simplified png_image API. Encoding asks libpng for the output size, writes into a buffer of that
 * size, then trims the buffer to what was written. Decoding reads the header first, then fills a
 * buffer sized from it.
 */
#include "orvelle/media/png.h"

#include <fmt/format.h>
#include <png.h>

namespace orvelle::media {

// The simplified libpng interface reports errors in the image record instead of jumping
// out with longjmp, which would skip C++ destructors.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, PngCompression compression) {
  // Each pixel takes four bytes with no row padding, so a 3x2 picture needs exactly 24 bytes.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
    return fail(fmt::format("encode PNG: bad picture {}x{} with {} bytes", width, height, rgba.size()));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = compression == PngCompression::Fast ? PNG_IMAGE_FLAG_FAST : 0;
  png_alloc_size_t length = 0;
  // A row stride of 0 makes libpng take rows of width times four bytes, which is what the size
  // check above guarantees.
  if (!png_image_write_get_memory_size(image, length, 0, rgba.data(), 0, nullptr)) {
    std::string message = fmt::format("encode PNG: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  std::vector<std::uint8_t> out(length, 0);
  if (!png_image_write_to_memory(&image, out.data(), &length, 0, rgba.data(), 0, nullptr)) {
    std::string message = fmt::format("encode PNG: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  // The size from the first call is an upper bound, and the second call sets length to the bytes
  // actually written.
  out.resize(length);
  return out;
}

Result<RgbaImage> decode_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(fmt::format("decode PNG: {}", image.message));
  // Set after the header is read, so that libpng converts whatever the file holds into RGBA as it
  // finishes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(fmt::format("decode PNG: {}", image.message));
  }
  return picture;
}

}  // namespace orvelle::media
