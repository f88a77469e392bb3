// Compiled with -ffp-contract=off: every path must round after each step exactly as the
// scalar formulas do, so that a fused multiply-add never changes a byte.
#include "orvelle/media/picture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <fmt/format.h>
// GCC 12 warns inside its own AVX-512 intrinsics (their undefined start values).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

namespace orvelle::media {

namespace {

constexpr float K_Y = 1.164f;
constexpr float K_RV = 1.793f;
constexpr float K_GU = 0.213f;
constexpr float K_GV = 0.533f;
constexpr float K_BU = 2.112f;

// Pictures of at least this many output pixels are split over the helper threads.
constexpr std::size_t SPLIT_PIXELS = 512 * 1024;
constexpr std::uint32_t CONVERSION_HELPERS = 3;
constexpr std::uint32_t PIECES_PER_THREAD = 4;
constexpr std::uint32_t MAX_SHARES = 64;

inline std::uint32_t to_byte(float value) {
  if (value > 255.0f) value = 255.0f;
  if (value < 0.0f) value = 0.0f;
  return static_cast<std::uint32_t>(value);
}

inline std::uint32_t pack(float r, float g, float b) {
  return to_byte(r) | to_byte(g) << 8 | to_byte(b) << 16 | 0xFF000000u;
}

inline void store_pixel(std::uint8_t* out, std::uint32_t pixel) {
  out[0] = static_cast<std::uint8_t>(pixel);
  out[1] = static_cast<std::uint8_t>(pixel >> 8);
  out[2] = static_cast<std::uint8_t>(pixel >> 16);
  out[3] = static_cast<std::uint8_t>(pixel >> 24);
}

// Full size from column `x` (even) to the end of the row.
void full_row_scalar(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint8_t* out, std::uint32_t x,
                     std::uint32_t width) {
  for (; x < width; x += 2) {
    float u = static_cast<float>(chroma[x]) - 128.0f;
    float v = static_cast<float>(chroma[x + 1]) - 128.0f;
    float c_r = K_RV * v + 0.5f;
    float c_g = ((-K_GU) * u - K_GV * v) + 0.5f;
    float c_b = K_BU * u + 0.5f;
    for (std::uint32_t p = x; p < std::min(x + 2, width); ++p) {
      float y = (static_cast<float>(luma[p]) - 16.0f) * K_Y;
      store_pixel(out + std::size_t{p} * 4, pack(y + c_r, y + c_g, y + c_b));
    }
  }
}

__attribute__((target("sse2"))) void full_row_sse2(const std::uint8_t* luma, const std::uint8_t* chroma,
                                                   std::uint8_t* out, std::uint32_t width) {
  const __m128 k_y = _mm_set1_ps(K_Y), k_rv = _mm_set1_ps(K_RV), k_gu = _mm_set1_ps(-K_GU),
               k_gv = _mm_set1_ps(K_GV), k_bu = _mm_set1_ps(K_BU);
  const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
  const __m128 luma_offset = _mm_set1_ps(16.0f), chroma_offset = _mm_set1_ps(128.0f);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i none = _mm_setzero_si128();
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    std::int32_t luma_bytes, chroma_bytes;
    std::memcpy(&luma_bytes, luma + x, 4);
    std::memcpy(&chroma_bytes, chroma + x, 4);
    __m128i y32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(luma_bytes), none), none);
    __m128i uv32 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(chroma_bytes), none), none);
    __m128 u = _mm_sub_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(uv32, _MM_SHUFFLE(2, 2, 0, 0))), chroma_offset);
    __m128 v = _mm_sub_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(uv32, _MM_SHUFFLE(3, 3, 1, 1))), chroma_offset);
    __m128 y = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(y32), luma_offset), k_y);
    __m128 c_r = _mm_add_ps(_mm_mul_ps(k_rv, v), half);
    __m128 c_g = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(k_gu, u), _mm_mul_ps(k_gv, v)), half);
    __m128 c_b = _mm_add_ps(_mm_mul_ps(k_bu, u), half);
    __m128i r = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(y, c_r), zero), top));
    __m128i g = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(y, c_g), zero), top));
    __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(y, c_b), zero), top));
    __m128i pixels = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), alpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{x} * 4), pixels);
  }
  full_row_scalar(luma, chroma, out, x, width);
}

// The chroma terms of eight pixels (four pairs), each pair's terms in two lanes.
struct ChromaTerms {
  __m256 r, g, b;
};

// 2^23 + n made by setting the exponent above the integers n, instead of converting: the
// conversion unit is busy enough with the results. Subtracting MAGIC + c then gives n - c
// exactly, the value float(n) - c has. For n in 32-bit lanes an OR does it; for the 16-bit
// words of the low (high) half of each 128-bit lane an in-lane unpack, cheaper than widening
// across the lanes, and packs_epi32 of the low and the high results is its inverse: the
// words come back in their order.
constexpr float MAGIC = 8388608.0f;
__attribute__((target("avx2"))) inline __m256 exact_floats_avx2(__m256i lanes) {  // each below 2^23
  return _mm256_castsi256_ps(_mm256_or_si256(lanes, _mm256_set1_epi32(0x4B000000)));
}
__attribute__((target("avx2"))) inline __m256 exact_floats_low_avx2(__m256i words) {
  return _mm256_castsi256_ps(_mm256_unpacklo_epi16(words, _mm256_set1_epi16(0x4B00)));
}
__attribute__((target("avx2"))) inline __m256 exact_floats_high_avx2(__m256i words) {
  return _mm256_castsi256_ps(_mm256_unpackhi_epi16(words, _mm256_set1_epi16(0x4B00)));
}

// Eight RGBA pixels from their luma as 2^23 + Y. Truncating first and saturating to bytes in
// the packs gives the same bytes as clamping to 0..255 and then truncating: every value lies
// well inside 16 bits.
__attribute__((target("avx2"))) inline __m256i pixels_avx2(__m256 luma, const ChromaTerms& c) {
  const __m256i alpha = _mm256_set1_epi32(255);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256 y = _mm256_mul_ps(_mm256_sub_ps(luma, _mm256_set1_ps(MAGIC + 16.0f)), _mm256_set1_ps(K_Y));
  __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(y, c.r));
  __m256i g = _mm256_cvttps_epi32(_mm256_add_ps(y, c.g));
  __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(y, c.b));
  __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(r, g), _mm256_packs_epi32(b, alpha));
  return _mm256_shuffle_epi8(planar, order);
}

// Sixteen pixels of one row from its sixteen luma bytes and the chroma terms of their pairs,
// the even and the odd ones picked as full_rows_avx2 lays them out.
__attribute__((target("avx2"), always_inline)) inline void full_sixteen_avx2(const std::uint8_t* luma,
                                                                             const ChromaTerms& terms,
                                                                             __m256i even_pixels, __m256i odd_pixels,
                                                                             std::uint8_t* out) {
  __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
  __m256i evens = pixels_avx2(exact_floats_avx2(_mm256_shuffle_epi8(bytes, even_pixels)), terms);
  __m256i odds = pixels_avx2(exact_floats_avx2(_mm256_shuffle_epi8(bytes, odd_pixels)), terms);
  auto* to = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(to, _mm256_unpacklo_epi32(evens, odds));
  _mm256_storeu_si256(to + 1, _mm256_unpackhi_epi32(evens, odds));
}

// One chroma row and the one or two luma rows it serves. The chroma is given as U, V pairs
// (`chroma`) or as a U row and a V row (`u`, `v`, with `chroma` null). Sixteen pixels a step,
// as the even and the odd ones: each lane of the chroma terms then serves one pixel of each,
// computed once for its pair and never duplicated. The pixels lie in the lanes so that the
// two halves meet again in one unpack each, in the order of the row:
//   even ones 0, 2, 8, 10 | 4, 6, 12, 14, odd ones 1, 3, 9, 11 | 5, 7, 13, 15,
//   chroma pairs 0, 1, 4, 5 | 2, 3, 6, 7.
__attribute__((target("avx2"))) void full_rows_avx2(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                    const std::uint8_t* chroma, const std::uint8_t* u,
                                                    const std::uint8_t* v, std::uint8_t* out0, std::uint8_t* out1,
                                                    std::uint32_t width) {
  // The bytes of those pixels (from all sixteen in both lanes) as 32-bit lanes, a shuffle and
  // an OR each, which leaves the shuffle unit, the busiest here, more room than unpacks. The
  // same picks take the U and the V of the pairs.
  const __m256i even_pixels = _mm256_setr_epi8(0, -1, -1, -1, 2, -1, -1, -1, 8, -1, -1, -1, 10, -1, -1, -1,  //
                                               4, -1, -1, -1, 6, -1, -1, -1, 12, -1, -1, -1, 14, -1, -1, -1);
  const __m256i odd_pixels = _mm256_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 9, -1, -1, -1, 11, -1, -1, -1,  //
                                              5, -1, -1, -1, 7, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1);
  // The U and the V from eight U bytes and then eight V bytes in each lane.
  const __m256i plane_u = _mm256_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1,  //
                                           2, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1);
  const __m256i plane_v = _mm256_setr_epi8(8, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 13, -1, -1, -1,  //
                                           10, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1, 15, -1, -1, -1);
  const __m256 chroma_offset = _mm256_set1_ps(MAGIC + 128.0f), half = _mm256_set1_ps(0.5f);
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m256i u32, v32;
    if (chroma) {
      __m256i pairs = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + x)));
      u32 = _mm256_shuffle_epi8(pairs, even_pixels);
      v32 = _mm256_shuffle_epi8(pairs, odd_pixels);
    } else {
      // Two broadcast loads and a blend, no shuffle.
      std::int64_t u8, v8;
      std::memcpy(&u8, u + x / 2, 8);
      std::memcpy(&v8, v + x / 2, 8);
      __m256i planes = _mm256_blend_epi32(_mm256_set1_epi64x(u8), _mm256_set1_epi64x(v8), 0xCC);
      u32 = _mm256_shuffle_epi8(planes, plane_u);
      v32 = _mm256_shuffle_epi8(planes, plane_v);
    }
    __m256 uf = _mm256_sub_ps(exact_floats_avx2(u32), chroma_offset);
    __m256 vf = _mm256_sub_ps(exact_floats_avx2(v32), chroma_offset);
    ChromaTerms terms{_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(K_RV), vf), half),
                      _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-K_GU), uf),
                                                  _mm256_mul_ps(_mm256_set1_ps(K_GV), vf)),
                                    half),
                      _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(K_BU), uf), half)};
    // Both rows written out rather than looped over, which the compiler schedules far better.
    full_sixteen_avx2(luma0 + x, terms, even_pixels, odd_pixels, out0 + std::size_t{x} * 4);
    if (luma1) full_sixteen_avx2(luma1 + x, terms, even_pixels, odd_pixels, out1 + std::size_t{x} * 4);
  }
  if (x == width) return;
  std::uint8_t tail[32];  // the pairs of the last (at most 15) pixels, at their own columns
  if (!chroma) {
    for (std::uint32_t j = x / 2; j < (width + 1) / 2; ++j) {
      tail[2 * j - x] = u[j];
      tail[2 * j - x + 1] = v[j];
    }
    chroma = tail - x;
  }
  full_row_scalar(luma0, chroma, out0, x, width);
  if (luma1) full_row_scalar(luma1, chroma, out1, x, width);
}

// The AVX-512 counterparts of the two above, sixteen pixels per register.
struct ChromaTerms16 {
  __m512 r, g, b;
};

// `u16`, `v16`: the U and V samples of eight pairs, each byte twice (one per pixel).
__attribute__((target("avx512f,avx512bw"))) inline ChromaTerms16 chroma_terms_avx512(__m128i u16, __m128i v16) {
  const __m512 chroma_offset = _mm512_set1_ps(128.0f), half = _mm512_set1_ps(0.5f);
  __m512 u = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(u16)), chroma_offset);
  __m512 v = _mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(v16)), chroma_offset);
  return {_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(K_RV), v), half),
          _mm512_add_ps(_mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(-K_GU), u), _mm512_mul_ps(_mm512_set1_ps(K_GV), v)),
                        half),
          _mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(K_BU), u), half)};
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i pixels_avx512(__m128i luma16, const ChromaTerms16& c) {
  const __m512i alpha = _mm512_set1_epi32(255);
  const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  __m512 y = _mm512_mul_ps(_mm512_sub_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(luma16)), _mm512_set1_ps(16.0f)),
                           _mm512_set1_ps(K_Y));
  __m512i r = _mm512_cvttps_epi32(_mm512_add_ps(y, c.r));
  __m512i g = _mm512_cvttps_epi32(_mm512_add_ps(y, c.g));
  __m512i b = _mm512_cvttps_epi32(_mm512_add_ps(y, c.b));
  __m512i planar = _mm512_packus_epi16(_mm512_packs_epi32(r, g), _mm512_packs_epi32(b, alpha));
  return _mm512_shuffle_epi8(planar, order);
}

__attribute__((target("avx512f,avx512bw"))) void full_rows_avx512(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                                 const std::uint8_t* chroma, const std::uint8_t* u,
                                                                 const std::uint8_t* v, std::uint8_t* out0,
                                                                 std::uint8_t* out1, std::uint32_t width) {
  const __m128i u_pick = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
  const __m128i v_pick = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i u16, v16;
    if (chroma) {
      __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + x));
      u16 = _mm_shuffle_epi8(pairs, u_pick);
      v16 = _mm_shuffle_epi8(pairs, v_pick);
    } else {
      __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
      __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
      u16 = _mm_unpacklo_epi8(u8, u8);
      v16 = _mm_unpacklo_epi8(v8, v8);
    }
    ChromaTerms16 terms = chroma_terms_avx512(u16, v16);
    _mm512_storeu_si512(out0 + std::size_t{x} * 4,
                        pixels_avx512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma0 + x)), terms));
    if (luma1) {
      _mm512_storeu_si512(out1 + std::size_t{x} * 4,
                          pixels_avx512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma1 + x)), terms));
    }
  }
  if (x == width) return;
  full_rows_avx2(luma0 + x, luma1 ? luma1 + x : nullptr, chroma ? chroma + x : nullptr, u ? u + x / 2 : nullptr,
                 v ? v + x / 2 : nullptr, out0 + std::size_t{x} * 4, out1 ? out1 + std::size_t{x} * 4 : nullptr,
                 width - x);
}

bool avx2_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

bool avx512_available() {
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return available;
}

// The path asked for, or the next simpler one that the processor has.
ConversionPath usable(ConversionPath path) {
  if (path == ConversionPath::Avx512 && !avx512_available()) path = ConversionPath::Avx2;
  if (path == ConversionPath::Avx2 && !avx2_available()) path = ConversionPath::Sse2;
  return path;
}

// Where the chroma rows lie, for either layout.
struct ChromaPlanes {
  const std::uint8_t* pairs = nullptr;  // interleaved: row k at pairs + k * stride
  const std::uint8_t* u = nullptr;      // planar: row k at u + k * stride, likewise v
  const std::uint8_t* v = nullptr;
  std::size_t stride = 0;
};

ChromaPlanes chroma_planes(const Nv12Picture& picture) {
  if (picture.chroma == Nv12Picture::Chroma::Interleaved)
    return {picture.chroma_row(0), nullptr, nullptr, picture.chroma_stride()};
  return {nullptr, picture.chroma_row(0), picture.v_row(0), picture.chroma_stride()};
}

// Chroma row k as U, V pairs: in place, or paired into `scratch` from the two planes.
const std::uint8_t* chroma_pairs(const ChromaPlanes& planes, std::size_t k, std::uint32_t width,
                                 std::vector<std::uint8_t>& scratch) {
  if (planes.pairs) return planes.pairs + k * planes.stride;
  const std::uint8_t* u = planes.u + k * planes.stride;
  const std::uint8_t* v = planes.v + k * planes.stride;
  std::size_t count = (std::size_t{width} + 1) / 2;
  scratch.resize(count * 2);
  for (std::size_t j = 0; j < count; ++j) {
    scratch[2 * j] = u[j];
    scratch[2 * j + 1] = v[j];
  }
  return scratch.data();
}

// Output rows `begin` (even) to `end`.
void convert_full(const Nv12Picture& picture, std::uint8_t* out, ConversionPath path, std::uint32_t begin,
                  std::uint32_t end) {
  const std::uint8_t* data = picture.luma_row(0);  // rows `stride` apart in either storage
  const std::size_t stride = picture.stride, out_stride = std::size_t{picture.width} * 4;
  const ChromaPlanes planes = chroma_planes(picture);
  std::vector<std::uint8_t> scratch;
  for (std::size_t r = begin; r < end; ++r) {
    const std::uint8_t* luma = data + r * stride;
    std::uint8_t* row = out + r * out_stride;
    switch (path) {
      case ConversionPath::Scalar:
        full_row_scalar(luma, chroma_pairs(planes, r / 2, picture.width, scratch), row, 0, picture.width);
        break;
      case ConversionPath::Sse2:
        full_row_sse2(luma, chroma_pairs(planes, r / 2, picture.width, scratch), row, picture.width);
        break;
      case ConversionPath::Avx2:
      case ConversionPath::Avx512: {
        bool pair = r + 1 < end;  // r is even here: rows r and r + 1 share the chroma row
        const std::size_t k = r / 2;
        auto* rows = path == ConversionPath::Avx512 ? full_rows_avx512 : full_rows_avx2;
        rows(luma, pair ? luma + stride : nullptr, planes.pairs ? planes.pairs + k * planes.stride : nullptr,
             planes.u ? planes.u + k * planes.stride : nullptr, planes.v ? planes.v + k * planes.stride : nullptr, row,
             pair ? row + out_stride : nullptr, picture.width);
        r += pair ? 1 : 0;
        break;
      }
    }
  }
}

// Block averages: each output pixel is the mean of a k x k luma block and its chroma pairs.
void convert_scaled(const Nv12Picture& picture, std::uint32_t shift, std::uint8_t* out, std::uint32_t begin,
                    std::uint32_t end) {
  const std::uint32_t k = 1u << shift;
  const std::uint32_t out_w = scaled_size(picture.width, shift);
  const std::uint32_t block_w = std::min(picture.width, k), block_h = std::min(picture.height, k);
  const std::uint32_t pairs = std::min(block_w - block_w / 2, k / 2),
                      chroma_rows = std::min(block_h - block_h / 2, k / 2);
  const float luma_count = static_cast<float>(block_w * block_h);
  const float chroma_count = static_cast<float>(pairs * chroma_rows);
  const std::uint8_t* data = picture.luma_row(0);  // rows `stride` apart in either storage
  const std::size_t stride = picture.stride;
  const ChromaPlanes planes = chroma_planes(picture);
  for (std::uint32_t oy = begin; oy < end; ++oy) {
    const std::size_t y0 = std::size_t{oy} * k;
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
      const std::size_t x0 = std::size_t{ox} * k;
      std::uint32_t sum_y = 0, sum_u = 0, sum_v = 0;
      for (std::size_t r = y0; r < y0 + block_h; ++r) {
        const std::uint8_t* luma = data + r * stride + x0;
        for (std::uint32_t c = 0; c < block_w; ++c) sum_y += luma[c];
      }
      for (std::size_t r = y0 / 2; r < y0 / 2 + chroma_rows; ++r) {
        if (planes.pairs) {
          const std::uint8_t* chroma = planes.pairs + r * planes.stride + x0;  // pair x0 / 2 starts at byte x0
          for (std::uint32_t j = 0; j < pairs; ++j) {
            sum_u += chroma[2 * j];
            sum_v += chroma[2 * j + 1];
          }
        } else {
          const std::uint8_t* u = planes.u + r * planes.stride + x0 / 2;
          const std::uint8_t* v = planes.v + r * planes.stride + x0 / 2;
          for (std::uint32_t j = 0; j < pairs; ++j) {
            sum_u += u[j];
            sum_v += v[j];
          }
        }
      }
      float u = static_cast<float>(sum_u) / chroma_count - 128.0f;
      float v = static_cast<float>(sum_v) / chroma_count - 128.0f;
      float y = (static_cast<float>(sum_y) / luma_count - 16.0f) * K_Y;
      float r = (K_RV * v + y) + 0.5f;
      float g = (((-K_GU) * u + y) - K_GV * v) + 0.5f;
      float b = (K_BU * u + y) + 0.5f;
      store_pixel(out + (std::size_t{oy} * out_w + ox) * 4, pack(r, g, b));
    }
  }
}

// Adds to acc[X] the sum of the `k` bytes row[X * k .. X * k + k - 1], for X < count. `lanes`
// 0 counts every byte (luma); 1 only the even bytes (U of the pairs), 2 only the odd ones (V).
__attribute__((target("avx2"))) void add_block_sums(const std::uint8_t* row, std::uint32_t k, std::uint32_t count,
                                                    std::uint32_t* acc, int lanes) {
  const __m256i weights = lanes == 0 ? _mm256_set1_epi8(1)
                          : lanes == 1 ? _mm256_set1_epi16(0x0001)
                                       : _mm256_set1_epi16(0x0100);
  const __m256i ones16 = _mm256_set1_epi16(1);
  std::uint32_t x = 0;
  if (k == 1) {  // planar chroma at shift 1: one sample per block
    for (; x + 16 <= count; x += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      auto* a = reinterpret_cast<__m256i*>(acc + x);
      _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), _mm256_cvtepu8_epi32(bytes)));
      _mm256_storeu_si256(a + 1,
                          _mm256_add_epi32(_mm256_loadu_si256(a + 1), _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8))));
    }
  } else if (k == 2) {
    for (; x + 16 <= count; x += 16) {
      __m256i pairs = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * x)), weights);
      __m256i low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(pairs));
      __m256i high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(pairs, 1));
      auto* a = reinterpret_cast<__m256i*>(acc + x);
      _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), low));
      _mm256_storeu_si256(a + 1, _mm256_add_epi32(_mm256_loadu_si256(a + 1), high));
    }
  } else if (k == 4) {
    for (; x + 8 <= count; x += 8) {
      __m256i pairs = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x)), weights);
      __m256i quads = _mm256_madd_epi16(pairs, ones16);
      auto* a = reinterpret_cast<__m256i*>(acc + x);
      _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), quads));
    }
  } else if (k >= 8) {
    // Sums of 8 bytes with SAD against zero; the other byte of each pair masked out first.
    const __m256i mask = lanes == 0 ? _mm256_set1_epi8(-1) : lanes == 1 ? _mm256_set1_epi16(0x00FF)
                                                                        : _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    const std::uint32_t per_load = 32 / k;  // 4 blocks of 8 or 2 blocks of 16
    for (; x + per_load <= count; x += per_load) {
      __m256i bytes =
          _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + std::size_t{x} * k)), mask);
      __m256i sums = _mm256_permutevar8x32_epi32(_mm256_sad_epu8(bytes, _mm256_setzero_si256()), pick);
      __m128i four = _mm256_castsi256_si128(sums);  // sums of bytes 0-7, 8-15, 16-23, 24-31
      if (k == 16) {
        four = _mm_add_epi32(_mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 2, 0)),
                             _mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 3, 1)));
        acc[x] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(four));
        acc[x + 1] += static_cast<std::uint32_t>(_mm_extract_epi32(four, 1));
        continue;
      }
      auto* a = reinterpret_cast<__m128i*>(acc + x);
      _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), four));
    }
  }
  const std::uint32_t step = lanes == 0 ? 1 : 2, first = lanes == 2 ? 1 : 0;
  for (; x < count; ++x) {
    const std::uint8_t* block = row + std::size_t{x} * k;
    for (std::uint32_t c = first; c < k; c += step) acc[x] += block[c];
  }
}

__attribute__((target("avx2"))) inline __m256 load_sums(const std::uint32_t* sums) {
  return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums)));
}

// Downscaling of a picture at least k x k: block sums row by row, then the colour formulas
// for eight outputs at a time, in the same order of operations as the scalar path.
__attribute__((target("avx2"))) void convert_scaled_avx2(const Nv12Picture& picture, std::uint32_t shift,
                                                         std::uint8_t* out, std::uint32_t begin, std::uint32_t end) {
  const std::uint32_t k = 1u << shift;
  const std::uint32_t out_w = scaled_size(picture.width, shift);
  const std::size_t stride = picture.stride;
  const std::uint8_t* data = picture.luma_row(0);  // rows `stride` apart in either storage
  const ChromaPlanes planes = chroma_planes(picture);
  // Kept per thread: a stream of pictures sums into the same memory.
  thread_local std::vector<std::uint32_t> sums;
  sums.resize(std::size_t{out_w} * 3);
  std::uint32_t* sum_y = sums.data();
  std::uint32_t* sum_u = sum_y + out_w;
  std::uint32_t* sum_v = sum_u + out_w;
  // The block sizes are powers of two here, so multiplying by their exact inverses gives the
  // quotients bit for bit, without the division's latency.
  const __m256 luma_inverse = _mm256_set1_ps(1.0f / static_cast<float>(k * k));
  const __m256 chroma_inverse = _mm256_set1_ps(1.0f / static_cast<float>(k / 2 * (k / 2)));
  const __m256 k_y = _mm256_set1_ps(K_Y), k_rv = _mm256_set1_ps(K_RV), k_gu = _mm256_set1_ps(-K_GU),
               k_gv = _mm256_set1_ps(K_GV), k_bu = _mm256_set1_ps(K_BU);
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  const __m256 luma_offset = _mm256_set1_ps(16.0f), chroma_offset = _mm256_set1_ps(128.0f);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::uint32_t oy = begin; oy < end; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const std::size_t y0 = std::size_t{oy} * k;
    for (std::size_t r = y0; r < y0 + k; ++r) add_block_sums(data + r * stride, k, out_w, sum_y, 0);
    for (std::size_t r = y0 / 2; r < y0 / 2 + k / 2; ++r) {
      if (planes.pairs) {
        add_block_sums(planes.pairs + r * planes.stride, k, out_w, sum_u, 1);
        add_block_sums(planes.pairs + r * planes.stride, k, out_w, sum_v, 2);
      } else {  // k / 2 samples of a plane per block
        add_block_sums(planes.u + r * planes.stride, k / 2, out_w, sum_u, 0);
        add_block_sums(planes.v + r * planes.stride, k / 2, out_w, sum_v, 0);
      }
    }
    std::uint8_t* row = out + std::size_t{oy} * out_w * 4;
    std::uint32_t x = 0;
    for (; x + 8 <= out_w; x += 8) {
      __m256 u = _mm256_sub_ps(_mm256_mul_ps(load_sums(sum_u + x), chroma_inverse), chroma_offset);
      __m256 v = _mm256_sub_ps(_mm256_mul_ps(load_sums(sum_v + x), chroma_inverse), chroma_offset);
      __m256 y = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(load_sums(sum_y + x), luma_inverse), luma_offset), k_y);
      __m256 r = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_rv, v), y), half);
      __m256 g = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(k_gu, u), y), _mm256_mul_ps(k_gv, v)), half);
      __m256 b = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_bu, u), y), half);
      __m256i ri = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, zero), top));
      __m256i gi = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(g, zero), top));
      __m256i bi = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(b, zero), top));
      __m256i pixels = _mm256_or_si256(_mm256_or_si256(ri, _mm256_slli_epi32(gi, 8)),
                                       _mm256_or_si256(_mm256_slli_epi32(bi, 16), alpha));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + std::size_t{x} * 4), pixels);
    }
    for (; x < out_w; ++x) {
      float u = static_cast<float>(sum_u[x]) / static_cast<float>(k / 2 * (k / 2)) - 128.0f;
      float v = static_cast<float>(sum_v[x]) / static_cast<float>(k / 2 * (k / 2)) - 128.0f;
      float y = (static_cast<float>(sum_y[x]) / static_cast<float>(k * k) - 16.0f) * K_Y;
      store_pixel(row + std::size_t{x} * 4,
                  pack((K_RV * v + y) + 0.5f, (((-K_GU) * u + y) - K_GV * v) + 0.5f, (K_BU * u + y) + 0.5f));
    }
  }
}

// Eight outputs of shift 1 from their luma sums and chroma samples, each as 2^23 + n, to
// 32-bit RGBA pixels in the order of their lanes.
__attribute__((target("avx2"))) inline __m256i half_pixels_avx2(__m256 sum_y, __m256 u_samples, __m256 v_samples) {
  const __m256 k_rv = _mm256_set1_ps(K_RV), k_gu = _mm256_set1_ps(-K_GU), k_gv = _mm256_set1_ps(K_GV),
               k_bu = _mm256_set1_ps(K_BU), half = _mm256_set1_ps(0.5f), chroma_offset = _mm256_set1_ps(MAGIC + 128.0f);
  const __m256i alpha = _mm256_set1_epi32(255);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256 u = _mm256_sub_ps(u_samples, chroma_offset);
  __m256 v = _mm256_sub_ps(v_samples, chroma_offset);
  // (sum - 64) / 4 is sum / 4 - 16 exactly: every value is a small multiple of a quarter. And
  // a quarter of it times K_Y rounds as it times K_Y / 4 does: scaling by a power of two
  // commutes with the rounding (nothing here comes near the subnormals).
  __m256 y = _mm256_mul_ps(_mm256_sub_ps(sum_y, _mm256_set1_ps(MAGIC + 64.0f)), _mm256_set1_ps(K_Y * 0.25f));
  __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_rv, v), y), half));
  __m256i g = _mm256_cvttps_epi32(
      _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(k_gu, u), y), _mm256_mul_ps(k_gv, v)), half));
  __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_bu, u), y), half));
  __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(r, g), _mm256_packs_epi32(b, alpha));
  return _mm256_shuffle_epi8(planar, order);
}

// Sixteen outputs of shift 1 from column `x` of output row `oy`. The sums and samples are
// 16-bit words with outputs 0-3, 8-11 in the first lane and 4-7, 12-15 in the second, so that
// the low words of both lanes are outputs 0-7 and the high ones 8-15.
__attribute__((target("avx2"))) inline void half_sixteen_avx2(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                               const ChromaPlanes& planes, std::uint32_t oy,
                                                               std::uint32_t x, std::uint8_t* row) {
  const __m256i ones8 = _mm256_set1_epi8(1), low_bytes = _mm256_set1_epi16(0x00FF);
  constexpr int QUARTERS = _MM_SHUFFLE(3, 1, 2, 0);
  __m256i sums = _mm256_permute4x64_epi64(
      _mm256_add_epi16(
          _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma0 + 2 * x)), ones8),
          _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma1 + 2 * x)), ones8)),
      QUARTERS);
  __m256i u16, v16;
  if (planes.pairs) {
    __m256i pairs = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes.pairs + std::size_t{oy} * planes.stride + 2 * x)),
        QUARTERS);
    u16 = _mm256_and_si256(pairs, low_bytes);
    v16 = _mm256_srli_epi16(pairs, 8);
  } else {
    // Both lanes hold the sixteen samples; each widens its own eight.
    const __m256i spread = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,  //
                                            4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
    const std::size_t at = std::size_t{oy} * planes.stride + x;
    auto* u = reinterpret_cast<const __m128i*>(planes.u + at);
    auto* v = reinterpret_cast<const __m128i*>(planes.v + at);
    u16 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(u)), spread);
    v16 = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(v)), spread);
  }
  auto* to = reinterpret_cast<__m256i*>(row + std::size_t{x} * 4);
  _mm256_storeu_si256(to, half_pixels_avx2(exact_floats_low_avx2(sums), exact_floats_low_avx2(u16),
                                           exact_floats_low_avx2(v16)));
  _mm256_storeu_si256(to + 1, half_pixels_avx2(exact_floats_high_avx2(sums), exact_floats_high_avx2(u16),
                                               exact_floats_high_avx2(v16)));
}

// Shift 1 in one pass: each output row from its two luma rows and its one chroma row, the
// block sums kept in registers. The arithmetic is convert_scaled_avx2's at k = 2 (dividing a
// chroma sum of one sample by 1 changes nothing, so that step is left out), sixteen outputs
// at a time; the packs saturate as the clamp does, since every value lies well inside 16 bits.
// A row of at least sixteen outputs ends with sixteen that overlap the ones before: they are
// the same bytes written twice, cheaper than a scalar tail.
__attribute__((target("avx2"))) void convert_half_avx2(const Nv12Picture& picture, std::uint8_t* out,
                                                       std::uint32_t begin, std::uint32_t end) {
  const std::uint32_t out_w = scaled_size(picture.width, 1);
  const std::size_t stride = picture.stride;
  const std::uint8_t* data = picture.luma_row(0);
  const ChromaPlanes planes = chroma_planes(picture);
  for (std::uint32_t oy = begin; oy < end; ++oy) {
    const std::uint8_t* luma0 = data + std::size_t{oy} * 2 * stride;
    const std::uint8_t* luma1 = luma0 + stride;
    std::uint8_t* row = out + std::size_t{oy} * out_w * 4;
    std::uint32_t x = 0;
    for (; x + 16 <= out_w; x += 16) half_sixteen_avx2(luma0, luma1, planes, oy, x, row);
    if (x < out_w && out_w >= 16) {
      half_sixteen_avx2(luma0, luma1, planes, oy, out_w - 16, row);
      continue;
    }
    for (; x < out_w; ++x) {
      const std::size_t at = std::size_t{x} * 2;
      std::uint32_t sum_y = std::uint32_t{luma0[at]} + luma0[at + 1] + luma1[at] + luma1[at + 1];
      std::uint32_t sum_u, sum_v;
      if (planes.pairs) {
        sum_u = planes.pairs[std::size_t{oy} * planes.stride + at];
        sum_v = planes.pairs[std::size_t{oy} * planes.stride + at + 1];
      } else {
        sum_u = planes.u[std::size_t{oy} * planes.stride + x];
        sum_v = planes.v[std::size_t{oy} * planes.stride + x];
      }
      float u = static_cast<float>(sum_u) - 128.0f;
      float v = static_cast<float>(sum_v) - 128.0f;
      float y = (static_cast<float>(sum_y) / 4.0f - 16.0f) * K_Y;
      store_pixel(row + std::size_t{x} * 4,
                  pack((K_RV * v + y) + 0.5f, (((-K_GU) * u + y) - K_GV * v) + 0.5f, (K_BU * u + y) + 0.5f));
    }
  }
}

// The AVX-512 counterparts of the shift-1 code above, sixteen outputs per register.
__attribute__((target("avx512f,avx512bw"))) inline __m512 exact_floats_low_avx512(__m512i words) {
  return _mm512_castsi512_ps(_mm512_unpacklo_epi16(words, _mm512_set1_epi16(0x4B00)));
}
__attribute__((target("avx512f,avx512bw"))) inline __m512 exact_floats_high_avx512(__m512i words) {
  return _mm512_castsi512_ps(_mm512_unpackhi_epi16(words, _mm512_set1_epi16(0x4B00)));
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i half_pixels_avx512(__m512 sum_y, __m512 u_samples,
                                                                             __m512 v_samples) {
  const __m512 half = _mm512_set1_ps(0.5f), chroma_offset = _mm512_set1_ps(MAGIC + 128.0f);
  const __m512i alpha = _mm512_set1_epi32(255);
  const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  __m512 u = _mm512_sub_ps(u_samples, chroma_offset);
  __m512 v = _mm512_sub_ps(v_samples, chroma_offset);
  __m512 y = _mm512_mul_ps(_mm512_sub_ps(sum_y, _mm512_set1_ps(MAGIC + 64.0f)), _mm512_set1_ps(K_Y * 0.25f));
  __m512i r = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(K_RV), v), y), half));
  __m512i g = _mm512_cvttps_epi32(_mm512_add_ps(
      _mm512_sub_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(-K_GU), u), y), _mm512_mul_ps(_mm512_set1_ps(K_GV), v)),
      half));
  __m512i b = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_set1_ps(K_BU), u), y), half));
  __m512i planar = _mm512_packus_epi16(_mm512_packs_epi32(r, g), _mm512_packs_epi32(b, alpha));
  return _mm512_shuffle_epi8(planar, order);
}

// Lane i of the words holds outputs 4i to 4i + 3 and 16 + 4i to 16 + 4i + 3.
__attribute__((target("avx512f,avx512bw"))) inline void half_thirty_two_avx512(const std::uint8_t* luma0,
                                                                              const std::uint8_t* luma1,
                                                                              const ChromaPlanes& planes,
                                                                              std::uint32_t oy, std::uint32_t x,
                                                                              std::uint8_t* row) {
  const __m512i ones8 = _mm512_set1_epi8(1), low_bytes = _mm512_set1_epi16(0x00FF);
  const __m512i quarters = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
  __m512i sums = _mm512_permutexvar_epi64(
      quarters, _mm512_add_epi16(_mm512_maddubs_epi16(_mm512_loadu_si512(luma0 + 2 * x), ones8),
                                 _mm512_maddubs_epi16(_mm512_loadu_si512(luma1 + 2 * x), ones8)));
  __m512 u_low, u_high, v_low, v_high;
  if (planes.pairs) {
    __m512i pairs =
        _mm512_permutexvar_epi64(quarters, _mm512_loadu_si512(planes.pairs + std::size_t{oy} * planes.stride + 2 * x));
    __m512i u16 = _mm512_and_si512(pairs, low_bytes), v16 = _mm512_srli_epi16(pairs, 8);
    u_low = exact_floats_low_avx512(u16);
    u_high = exact_floats_high_avx512(u16);
    v_low = exact_floats_low_avx512(v16);
    v_high = exact_floats_high_avx512(v16);
  } else {  // widened straight to the outputs' order, 0-15 and 16-31
    const __m512i exponent = _mm512_set1_epi32(0x4B000000);
    auto* u = reinterpret_cast<const __m128i*>(planes.u + std::size_t{oy} * planes.stride + x);
    auto* v = reinterpret_cast<const __m128i*>(planes.v + std::size_t{oy} * planes.stride + x);
    u_low = _mm512_castsi512_ps(_mm512_or_si512(_mm512_cvtepu8_epi32(_mm_loadu_si128(u)), exponent));
    u_high = _mm512_castsi512_ps(_mm512_or_si512(_mm512_cvtepu8_epi32(_mm_loadu_si128(u + 1)), exponent));
    v_low = _mm512_castsi512_ps(_mm512_or_si512(_mm512_cvtepu8_epi32(_mm_loadu_si128(v)), exponent));
    v_high = _mm512_castsi512_ps(_mm512_or_si512(_mm512_cvtepu8_epi32(_mm_loadu_si128(v + 1)), exponent));
  }
  std::uint8_t* to = row + std::size_t{x} * 4;
  _mm512_storeu_si512(to, half_pixels_avx512(exact_floats_low_avx512(sums), u_low, v_low));
  _mm512_storeu_si512(to + 64, half_pixels_avx512(exact_floats_high_avx512(sums), u_high, v_high));
}

// Rows narrower than 32 outputs as AVX2 does them.
__attribute__((target("avx512f,avx512bw"))) void convert_half_avx512(const Nv12Picture& picture, std::uint8_t* out,
                                                                    std::uint32_t begin, std::uint32_t end) {
  const std::uint32_t out_w = scaled_size(picture.width, 1);
  if (out_w < 32) return convert_half_avx2(picture, out, begin, end);
  const std::size_t stride = picture.stride;
  const std::uint8_t* data = picture.luma_row(0);
  const ChromaPlanes planes = chroma_planes(picture);
  for (std::uint32_t oy = begin; oy < end; ++oy) {
    const std::uint8_t* luma0 = data + std::size_t{oy} * 2 * stride;
    const std::uint8_t* luma1 = luma0 + stride;
    std::uint8_t* row = out + std::size_t{oy} * out_w * 4;
    std::uint32_t x = 0;
    for (; x + 32 <= out_w; x += 32) half_thirty_two_avx512(luma0, luma1, planes, oy, x, row);
    if (x < out_w) half_thirty_two_avx512(luma0, luma1, planes, oy, out_w - 32, row);  // overlapping, as in AVX2
  }
}

// A few threads that take shares of one large conversion: a tall phone picture converts in a
// fraction of the time it takes one core. The work is cut in more pieces than there are
// threads and the caller takes pieces too, without a lock, so a helper that a busy machine
// wakes late only finds nothing left to do. One conversion uses them at a time; another one
// meanwhile simply runs on its own thread.
class RowWorkers {
 public:
  static RowWorkers& instance() {
    static RowWorkers* workers = new RowWorkers();  // never destroyed: helpers may outlive main
    return *workers;
  }

  std::uint32_t helpers() const { return static_cast<std::uint32_t>(threads_.size()); }

  // Runs work(0) to work(pieces - 1), each once, and returns when all have ended. At most
  // 0xFFFF pieces.
  template <typename Work>
  void run(std::uint32_t pieces, const Work& work) {
    std::unique_lock busy(busy_, std::try_to_lock);
    if (!busy || threads_.empty()) {
      for (std::uint32_t piece = 0; piece < pieces; ++piece) work(piece);
      return;
    }
    std::uint32_t generation;
    {
      std::lock_guard lock(mutex_);
      generation = ++generation_;
      work_ = &work;
      call_ = [](const void* work, std::uint32_t piece) { (*static_cast<const Work*>(work))(piece); };
      finished_.store(0, std::memory_order_relaxed);
      claims_.store(std::uint64_t{generation} << 32 | std::uint64_t{pieces} << 16, std::memory_order_release);
    }
    wake_.notify_all();
    std::uint32_t piece;
    while (claim(generation, piece)) {
      work(piece);
      finished_.fetch_add(1, std::memory_order_release);
    }
    // Only pieces that helpers are in the middle of are left: a short wait.
    while (finished_.load(std::memory_order_acquire) != pieces) std::this_thread::yield();
  }

 private:
  RowWorkers() {
    std::uint32_t cores = std::thread::hardware_concurrency();
    std::uint32_t count = std::min<std::uint32_t>(CONVERSION_HELPERS, cores > 1 ? cores - 1 : 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers, or none: the caller converts the rest itself
      }
    }
  }

  // The next piece of that conversion, if it is still the current one and has pieces left.
  bool claim(std::uint32_t generation, std::uint32_t& piece) {
    std::uint64_t claims = claims_.load(std::memory_order_acquire);
    for (;;) {
      std::uint32_t next = claims & 0xFFFF, pieces = (claims >> 16) & 0xFFFF;
      if (claims >> 32 != generation || next >= pieces) return false;
      if (claims_.compare_exchange_weak(claims, claims + 1, std::memory_order_acq_rel)) {
        piece = next;
        return true;
      }
    }
  }

  void help() {
    std::uint32_t seen = 0;
    for (;;) {
      const void* work;
      void (*call)(const void*, std::uint32_t);
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        work = work_;
        call = call_;
      }
      // The pointers stay valid while this thread holds a piece: the conversion cannot end
      // before that piece is finished, nor the next one begin.
      std::uint32_t piece;
      while (claim(seen, piece)) {
        call(work, piece);
        finished_.fetch_add(1, std::memory_order_release);
      }
    }
  }

  std::mutex busy_;
  std::mutex mutex_;  // guards the four below; the helpers sleep on it between conversions
  std::condition_variable wake_;
  std::uint32_t generation_ = 0;
  const void* work_ = nullptr;
  void (*call_)(const void*, std::uint32_t) = nullptr;
  // The current conversion: its generation (high 32 bits), pieces (16) and next piece (16).
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::uint32_t> finished_{0};
  std::vector<std::thread> threads_;
};

}  // namespace

std::uint32_t scaled_size(std::uint32_t size, std::uint32_t shift) {
  shift = std::min(shift, MAX_DOWNSCALE_SHIFT);
  if (shift == 0) return size;
  return std::max<std::uint32_t>(1, size >> shift);
}

Result<> check_layout(const Nv12Picture& picture) {
  const std::uint64_t width = picture.width, height = picture.height, stride = picture.stride;
  if (width == 0 || height == 0) return fail(fmt::format("empty picture ({} x {})", width, height));
  if (width * height > os::MAX_PICTURE_PIXELS) return fail(fmt::format("picture too large ({} x {})", width, height));
  if (stride < width || picture.coded_height < height) {
    return fail(fmt::format("bad picture layout (stride {}, {} rows stored for {} x {})", stride,
                            picture.coded_height, width, height));
  }
  if (picture.planes.luma) {
    // The decoder's own planes: their rows are as long as the strides say.
    const std::uint64_t pair_bytes = (width + 1) / 2 * 2;
    bool planar = picture.chroma == Nv12Picture::Chroma::Planar;
    if (!picture.planes.chroma || (planar && !picture.planes.v) ||
        picture.planes.chroma_stride < (planar ? pair_bytes / 2 : pair_bytes)) {
      return fail(fmt::format("bad picture layout (chroma rows {} bytes apart for {} wide)",
                              picture.planes.chroma_stride, width));
    }
    return {};
  }
  const std::uint64_t luma_end = (height - 1) * stride + width;
  const std::uint64_t chroma_rows = (height + 1) / 2, pair_bytes = (width + 1) / 2 * 2;
  std::uint64_t chroma_end = 0;
  if (picture.chroma == Nv12Picture::Chroma::Interleaved) {
    chroma_end = stride * (picture.coded_height + chroma_rows - 1) + pair_bytes;
  } else {
    const std::uint64_t half = stride / 2, plane_rows = (std::uint64_t{picture.coded_height} + 1) / 2;
    if (half < pair_bytes / 2) return fail(fmt::format("bad picture layout (stride {} for {} planar)", stride, width));
    chroma_end = stride * picture.coded_height + half * (plane_rows + chroma_rows - 1) + pair_bytes / 2;
  }
  if (picture.data.size() < std::max(luma_end, chroma_end)) {
    return fail(fmt::format("picture data too short ({} bytes for {} x {})", picture.data.size(), width, height));
  }
  return {};
}

Result<> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift, std::span<std::uint8_t> out,
                      ConversionPath path, std::uint32_t threads) {
  if (auto checked = check_layout(picture); !checked) return std::unexpected(std::move(checked.error()));
  shift = std::min(shift, MAX_DOWNSCALE_SHIFT);
  const std::uint32_t out_w = scaled_size(picture.width, shift), out_h = scaled_size(picture.height, shift);
  const std::size_t needed = std::size_t{out_w} * out_h * 4;
  if (out.size() != needed) return fail(fmt::format("picture buffer of {} bytes, {} needed", out.size(), needed));
  path = usable(path);
  threads = std::min(threads, MAX_SHARES);
  if (threads == 0) threads = needed / 4 >= SPLIT_PIXELS ? RowWorkers::instance().helpers() + 1 : 1;
  // Pieces of whole chroma rows at full size: two luma rows share each one.
  const std::uint32_t unit = shift == 0 ? 2 : 1;
  const std::uint32_t units = (out_h + unit - 1) / unit;
  const std::uint32_t pieces = std::min(units, threads == 1 ? 1 : threads * PIECES_PER_THREAD);
  const bool scaled_fast =
      path >= ConversionPath::Avx2 && picture.width >= (1u << shift) && picture.height >= (1u << shift);
  auto convert = [&](std::uint32_t piece) {
    std::uint32_t begin = std::min(out_h, units * piece / pieces * unit);
    std::uint32_t end = std::min(out_h, units * (piece + 1) / pieces * unit);
    if (shift == 0) {
      convert_full(picture, out.data(), path, begin, end);
    } else if (shift == 1 && scaled_fast && path == ConversionPath::Avx512) {
      convert_half_avx512(picture, out.data(), begin, end);
    } else if (shift == 1 && scaled_fast) {
      convert_half_avx2(picture, out.data(), begin, end);
    } else if (scaled_fast) {
      convert_scaled_avx2(picture, shift, out.data(), begin, end);
    } else {
      convert_scaled(picture, shift, out.data(), begin, end);
    }
  };
  if (pieces == 1) {
    convert(0);
  } else {
    RowWorkers::instance().run(pieces, convert);
  }
  return {};
}

Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift, ConversionPath path) {
  if (auto checked = check_layout(picture); !checked) return std::unexpected(std::move(checked.error()));
  RgbaImage image;
  image.width = scaled_size(picture.width, shift);
  image.height = scaled_size(picture.height, shift);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  if (auto converted = nv12_to_rgba(picture, shift, image.rgba, path); !converted)
    return std::unexpected(converted.error());
  return image;
}

Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift) {
  return nv12_to_rgba(picture, shift, ConversionPath::Avx512);
}

bool cpu_has_avx2() { return avx2_available(); }
bool cpu_has_avx512() { return avx512_available(); }

}  // namespace orvelle::media
