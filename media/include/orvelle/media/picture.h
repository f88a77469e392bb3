#pragma once
// Decoded NV12 pictures to 8-bit RGBA (BT.709, limited range), optionally scaled down by a
// power of two. Pure functions, safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

#include "orvelle/media/decoder.h"
#include "orvelle/error.h"
#include "orvelle/image.h"

namespace orvelle::media {

constexpr std::uint32_t MAX_DOWNSCALE_SHIFT = 4;


// The output size for a shift (above MAX_DOWNSCALE_SHIFT counts as MAX_DOWNSCALE_SHIFT).
std::uint32_t scaled_size(std::uint32_t size, std::uint32_t shift);

// Refuses a picture that is empty or whose planes do not lie within its data.
Result<> check_layout(const Nv12Picture& picture);

// Fails only when check_layout does.
Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift);

// The implementations side by side, for tests and benchmarks. Each gives the same bytes; a
// path the processor lacks falls back to the next simpler one.
enum class ConversionPath { Scalar, Sse2, Avx2, Avx512 };
Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift, ConversionPath path);
// Into memory the caller owns (a reused buffer), which must hold exactly the output's
// width x height x 4 bytes; every byte of it is written. `threads` 0: a large picture is
// shared out by rows to a few helper threads kept for the process, a small one converted on
// the calling thread; 1: the calling thread alone; more: shared out whatever the size. The
// call returns when every row is written.
Result<> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift, std::span<std::uint8_t> out,
                      ConversionPath path = ConversionPath::Avx512, std::uint32_t threads = 0);
bool cpu_has_avx2();
bool cpu_has_avx512();

}  // namespace orvelle::media
