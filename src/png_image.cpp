/*
 * Converts between the Picture record and PNG bytes through libpng's simplified API. Encoding
 * checks the buffer, sizes the output with a first call, then writes into it. Decoding reads the
 * header, asks for RGBA output and fills a buffer sized for it.
 */
#include "png_image.h"

#include <fmt/format.h>
#include <png.h>

namespace orvelle::png {

// The simplified libpng interface reports errors in the image record instead of
// jumping out with longjmp, which would skip C++ destructors.
Result<std::string> encode(const Picture& picture) {
  // The product is taken in size_t, so 65536 by 65536 does not wrap a 32-bit multiply. A zero
  // width or height is refused before libpng sees it.
  if (picture.rgba.size() != std::size_t{picture.width} * picture.height * 4 || picture.width == 0 ||
      picture.height == 0)
    return fail(fmt::format("encode PNG: bad picture {}x{} with {} bytes", picture.width, picture.height,
                            picture.rgba.size()));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A null buffer makes libpng report the size needed in `size` without writing anything.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), 0, nullptr))
    return fail(fmt::format("encode PNG: {}", image.message));
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr))
    return fail(fmt::format("encode PNG: {}", image.message));
  // The second call sets `size` to the bytes actually written, which resize keeps.
  out.resize(size);
  return out;
}

Result<Picture> decode(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return fail(fmt::format("decode PNG: {}", image.message));
  // Set after the header is read, so finish_read converts any PNG to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  // With RGBA set, this is width * height * 4 bytes.
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(fmt::format("decode PNG: {}", image.message));
  }
  return picture;
}

}  // namespace orvelle::png
