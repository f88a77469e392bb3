#include "png_image.h"

#include <fmt/format.h>
#include <png.h>

namespace orvelle {

Result<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return fail("png: picture bytes missing");
  // The simplified API reports errors through image.message instead of longjmp, which
  // would skip C++ destructors.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Speed over size: a phone-sized picture encodes in well under half the time.
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) {
    std::string message = fmt::format("png: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = fmt::format("png: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  out.resize(size);
  return out;
}

}  // namespace orvelle
