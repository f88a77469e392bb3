// PNG encoding with libpng, into memory.
#include "orvelle/shell/png.h"

#include <png.h>

#include <fmt/format.h>

namespace orvelle::shell {

Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height) {
  if (width == 0 || height == 0) return fail("an empty picture cannot be saved");
  // libpng reads exactly width x height x 4 bytes, so a buffer of any other size is refused up
  // front.
  if (rgba.size() != std::size_t{width} * height * 4)
    return fail(fmt::format("picture of {} bytes does not match {} x {}", rgba.size(), width, height));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only works out the encoded size into `size`; a row stride of 0 lets it
  // derive packed rows from the width and the RGBA format.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    return fail(fmt::format("PNG encoding failed: {}", image.message));
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    return fail(fmt::format("PNG encoding failed: {}", image.message));
  // The second call stores the bytes it actually wrote in `size`, so the vector is trimmed to
  // that.
  out.resize(size);
  return out;
}

}  // namespace orvelle::shell
