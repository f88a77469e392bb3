// Compiled with -ffp-contract=off: every path must round after each step exactly as the
// scalar formulas do, so that a fused multiply-add never changes a byte.
#include "orvelle/media/picture.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <immintrin.h>

namespace orvelle {

namespace {

constexpr float K_Y = 1.164f;
constexpr float K_RV = 1.793f;
constexpr float K_GU = 0.213f;
constexpr float K_GV = 0.533f;
constexpr float K_BU = 2.112f;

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

__attribute__((target("avx2"))) inline ChromaTerms chroma_terms_avx2(__m128i chroma8) {
  const __m128i u_pick = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i v_pick = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256 chroma_offset = _mm256_set1_ps(128.0f), half = _mm256_set1_ps(0.5f);
  __m256 u = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(chroma8, u_pick))), chroma_offset);
  __m256 v = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(chroma8, v_pick))), chroma_offset);
  return {_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(K_RV), v), half),
          _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-K_GU), u), _mm256_mul_ps(_mm256_set1_ps(K_GV), v)), half),
          _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(K_BU), u), half)};
}

// Eight RGBA pixels. Truncating first and saturating to bytes in the packs gives the same
// bytes as clamping to 0..255 and then truncating: every value lies well inside 16 bits.
__attribute__((target("avx2"))) inline __m256i pixels_avx2(__m128i luma8, const ChromaTerms& c) {
  const __m256i alpha = _mm256_set1_epi32(255);
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m256 y = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(luma8)), _mm256_set1_ps(16.0f)),
                           _mm256_set1_ps(K_Y));
  __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(y, c.r));
  __m256i g = _mm256_cvttps_epi32(_mm256_add_ps(y, c.g));
  __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(y, c.b));
  __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(r, g), _mm256_packs_epi32(b, alpha));
  return _mm256_shuffle_epi8(planar, order);
}

// One chroma row and the one or two luma rows it serves.
__attribute__((target("avx2"))) void full_rows_avx2(const std::uint8_t* luma0, const std::uint8_t* luma1,
                                                    const std::uint8_t* chroma, std::uint8_t* out0, std::uint8_t* out1,
                                                    std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i chroma16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + x));
    ChromaTerms low = chroma_terms_avx2(chroma16), high = chroma_terms_avx2(_mm_srli_si128(chroma16, 8));
    for (int row = 0; row < (luma1 ? 2 : 1); ++row) {
      __m128i luma16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>((row ? luma1 : luma0) + x));
      auto* out = reinterpret_cast<__m256i*>((row ? out1 : out0) + std::size_t{x} * 4);
      _mm256_storeu_si256(out, pixels_avx2(luma16, low));
      _mm256_storeu_si256(out + 1, pixels_avx2(_mm_srli_si128(luma16, 8), high));
    }
  }
  full_row_scalar(luma0, chroma, out0, x, width);
  if (luma1) full_row_scalar(luma1, chroma, out1, x, width);
}

bool avx2_available() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

void convert_full(const Nv12Picture& picture, std::uint8_t* out, ConversionPath path) {
  if (path == ConversionPath::Avx2 && !avx2_available()) path = ConversionPath::Sse2;
  const std::uint8_t* data = picture.data.data();
  const std::size_t stride = picture.stride, out_stride = std::size_t{picture.width} * 4;
  for (std::size_t r = 0; r < picture.height; ++r) {
    const std::uint8_t* luma = data + r * stride;
    const std::uint8_t* chroma = data + stride * (r / 2 + picture.coded_height);
    std::uint8_t* row = out + r * out_stride;
    switch (path) {
      case ConversionPath::Scalar: full_row_scalar(luma, chroma, row, 0, picture.width); break;
      case ConversionPath::Sse2: full_row_sse2(luma, chroma, row, picture.width); break;
      case ConversionPath::Avx2: {
        bool pair = r + 1 < picture.height;  // r is even here: rows r and r + 1 share the chroma row
        full_rows_avx2(luma, pair ? luma + stride : nullptr, chroma, row, pair ? row + out_stride : nullptr,
                       picture.width);
        r += pair ? 1 : 0;
        break;
      }
    }
  }
}

// Block averages: each output pixel is the mean of a k x k luma block and its chroma pairs.
void convert_scaled(const Nv12Picture& picture, std::uint32_t shift, std::uint8_t* out) {
  const std::uint32_t k = 1u << shift;
  const std::uint32_t out_w = scaled_size(picture.width, shift), out_h = scaled_size(picture.height, shift);
  const std::uint32_t block_w = std::min(picture.width, k), block_h = std::min(picture.height, k);
  const std::uint32_t pairs = std::min(block_w - block_w / 2, k / 2), chroma_rows = std::min(block_h - block_h / 2, k / 2);
  const float luma_count = static_cast<float>(block_w * block_h);
  const float chroma_count = static_cast<float>(pairs * chroma_rows);
  const std::uint8_t* data = picture.data.data();
  const std::size_t stride = picture.stride;
  const std::uint8_t* chroma_plane = data + stride * picture.coded_height;
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    const std::size_t y0 = std::size_t{oy} * k;
    for (std::uint32_t ox = 0; ox < out_w; ++ox) {
      const std::size_t x0 = std::size_t{ox} * k;
      std::uint32_t sum_y = 0, sum_u = 0, sum_v = 0;
      for (std::size_t r = y0; r < y0 + block_h; ++r) {
        const std::uint8_t* luma = data + r * stride + x0;
        for (std::uint32_t c = 0; c < block_w; ++c) sum_y += luma[c];
      }
      for (std::size_t r = y0 / 2; r < y0 / 2 + chroma_rows; ++r) {
        const std::uint8_t* chroma = chroma_plane + r * stride + x0;  // pair x0 / 2 starts at byte x0
        for (std::uint32_t j = 0; j < pairs; ++j) {
          sum_u += chroma[2 * j];
          sum_v += chroma[2 * j + 1];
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
  if (k == 2) {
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
  } else {
    // Sums of 8 bytes with SAD against zero; the other byte of each pair masked out first.
    const __m256i mask = lanes == 0 ? _mm256_set1_epi8(-1) : lanes == 1 ? _mm256_set1_epi16(0x00FF)
                                                                        : _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    const std::uint32_t per_load = 32 / k;  // 4 blocks of 8 or 2 blocks of 16
    for (; x + per_load <= count; x += per_load) {
      __m256i bytes = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + std::size_t{x} * k)), mask);
      __m256i sums = _mm256_permutevar8x32_epi32(_mm256_sad_epu8(bytes, _mm256_setzero_si256()), pick);
      __m128i four = _mm256_castsi256_si128(sums);  // sums of bytes 0-7, 8-15, 16-23, 24-31
      if (k == 16) {
        four = _mm_add_epi32(_mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 2, 0)), _mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 3, 1)));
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
                                                         std::uint8_t* out) {
  const std::uint32_t k = 1u << shift;
  const std::uint32_t out_w = scaled_size(picture.width, shift), out_h = scaled_size(picture.height, shift);
  const std::size_t stride = picture.stride;
  const std::uint8_t* data = picture.data.data();
  const std::uint8_t* chroma_plane = data + stride * picture.coded_height;
  std::vector<std::uint32_t> sums(std::size_t{out_w} * 3);
  std::uint32_t* sum_y = sums.data();
  std::uint32_t* sum_u = sum_y + out_w;
  std::uint32_t* sum_v = sum_u + out_w;
  const __m256 luma_count = _mm256_set1_ps(static_cast<float>(k * k));
  const __m256 chroma_count = _mm256_set1_ps(static_cast<float>(k / 2 * (k / 2)));
  const __m256 k_y = _mm256_set1_ps(K_Y), k_rv = _mm256_set1_ps(K_RV), k_gu = _mm256_set1_ps(-K_GU),
               k_gv = _mm256_set1_ps(K_GV), k_bu = _mm256_set1_ps(K_BU);
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  const __m256 luma_offset = _mm256_set1_ps(16.0f), chroma_offset = _mm256_set1_ps(128.0f);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    std::fill(sums.begin(), sums.end(), 0u);
    const std::size_t y0 = std::size_t{oy} * k;
    for (std::size_t r = y0; r < y0 + k; ++r) add_block_sums(data + r * stride, k, out_w, sum_y, 0);
    for (std::size_t r = y0 / 2; r < y0 / 2 + k / 2; ++r) {
      add_block_sums(chroma_plane + r * stride, k, out_w, sum_u, 1);
      add_block_sums(chroma_plane + r * stride, k, out_w, sum_v, 2);
    }
    std::uint8_t* row = out + std::size_t{oy} * out_w * 4;
    std::uint32_t x = 0;
    for (; x + 8 <= out_w; x += 8) {
      __m256 u = _mm256_sub_ps(_mm256_div_ps(load_sums(sum_u + x), chroma_count), chroma_offset);
      __m256 v = _mm256_sub_ps(_mm256_div_ps(load_sums(sum_v + x), chroma_count), chroma_offset);
      __m256 y = _mm256_mul_ps(_mm256_sub_ps(_mm256_div_ps(load_sums(sum_y + x), luma_count), luma_offset), k_y);
      __m256 r = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_rv, v), y), half);
      __m256 g = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(k_gu, u), y), _mm256_mul_ps(k_gv, v)), half);
      __m256 b = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k_bu, u), y), half);
      __m256i ri = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, zero), top));
      __m256i gi = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(g, zero), top));
      __m256i bi = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(b, zero), top));
      __m256i pixels =
          _mm256_or_si256(_mm256_or_si256(ri, _mm256_slli_epi32(gi, 8)), _mm256_or_si256(_mm256_slli_epi32(bi, 16), alpha));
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
  const std::uint64_t luma_end = (height - 1) * stride + width;
  const std::uint64_t chroma_end = stride * (picture.coded_height + (height + 1) / 2 - 1) + (width + 1) / 2 * 2;
  if (picture.data.size() < std::max(luma_end, chroma_end)) {
    return fail(fmt::format("picture data too short ({} bytes for {} x {})", picture.data.size(), width, height));
  }
  return {};
}

Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift, ConversionPath path) {
  if (auto checked = check_layout(picture); !checked) return std::unexpected(std::move(checked.error()));
  shift = std::min(shift, MAX_DOWNSCALE_SHIFT);
  RgbaImage image;
  image.width = scaled_size(picture.width, shift);
  image.height = scaled_size(picture.height, shift);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  if (shift == 0) {
    convert_full(picture, image.rgba.data(), path);
  } else if (path == ConversionPath::Avx2 && avx2_available() && picture.width >= (1u << shift) &&
             picture.height >= (1u << shift)) {
    convert_scaled_avx2(picture, shift, image.rgba.data());
  } else {
    convert_scaled(picture, shift, image.rgba.data());
  }
  return image;
}

Result<RgbaImage> nv12_to_rgba(const Nv12Picture& picture, std::uint32_t shift) {
  return nv12_to_rgba(picture, shift, ConversionPath::Avx2);
}

bool cpu_has_avx2() { return avx2_available(); }

}  // namespace orvelle
