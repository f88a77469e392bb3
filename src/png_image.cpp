#include "png_image.h"

#include <fmt/format.h>
#include <png.h>

namespace orvelle {

namespace {

// The simplified libpng interface reports errors in the image record instead of jumping
// out with longjmp, which would skip C++ destructors.
template <class Bytes>
Result<Bytes> encode_rgba(const std::uint8_t* rgba, std::size_t size, std::uint32_t width, std::uint32_t height,
                          png_uint_32 flags) {
  if (width == 0 || height == 0 || size / 4 / width < height)
    return fail(fmt::format("encode PNG: bad picture {}x{} with {} bytes", width, height, size));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = flags;
  png_alloc_size_t length = 0;
  if (!png_image_write_get_memory_size(image, length, 0, rgba, 0, nullptr)) {
    std::string message = fmt::format("encode PNG: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  Bytes out(length, 0);
  if (!png_image_write_to_memory(&image, out.data(), &length, 0, rgba, 0, nullptr)) {
    std::string message = fmt::format("encode PNG: {}", image.message);
    png_image_free(&image);
    return fail(message);
  }
  out.resize(length);
  return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  // Speed over size: a phone-sized picture encodes in well under half the time.
  return encode_rgba<std::vector<std::uint8_t>>(rgba.data(), rgba.size(), width, height, PNG_IMAGE_FLAG_FAST);
}

namespace png {

Result<std::string> encode(const Picture& picture) {
  if (picture.rgba.size() != std::size_t{picture.width} * picture.height * 4)
    return fail(fmt::format("encode PNG: bad picture {}x{} with {} bytes", picture.width, picture.height,
                            picture.rgba.size()));
  return encode_rgba<std::string>(picture.rgba.data(), picture.rgba.size(), picture.width, picture.height, 0);
}

Result<Picture> decode(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(fmt::format("decode PNG: {}", image.message));
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(fmt::format("decode PNG: {}", image.message));
  }
  return picture;
}

}  // namespace png
}  // namespace orvelle
