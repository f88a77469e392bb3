#pragma once
// PNG encoding of window pictures (libpng stays behind this module).
#include <cstdint>
#include <span>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::shell {

// An 8-bit RGBA PNG of `width` x `height`, rows top to bottom without padding; `rgba` must
// hold exactly width * height * 4 bytes.
Result<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace orvelle::shell
