/*
 * Tests nv12_to_rgba against a double-precision BT.709 reference and across its scalar, SSE2, AVX2
 * and AVX-512 paths. Helpers build pictures with padded rows and extra coded rows and write luma
 * and interleaved chroma samples into them. They can also repack the chroma as separate U and V
 * planes, or into decoder-owned planes with their own strides. Most tests take the scalar result
 * as reference and require other paths, layouts, shifts and thread counts to give the same bytes.
 * Others check downscaled sizes, block averaging, odd edges, output buffer sizes and
 * check_layout's refusal of unsound layouts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "orvelle/media/picture.h"

namespace orvelle::media {
namespace {

// A picture with padded rows: `stride` = width + padding, `coded_height` = height + extra rows,
// every padding byte `fill`.
Nv12Picture make_picture(std::uint32_t width, std::uint32_t height, std::uint32_t padding = 0,
                         std::uint32_t extra_rows = 0, std::uint8_t fill = 0) {
  Nv12Picture picture;
  picture.width = width;
  picture.height = height;
  // Rows are rounded up to an even width before the padding is added, so a 5 x 3 picture gets
  // stride 6 and coded height 4.
  picture.stride = width + (width % 2) + padding;
  picture.coded_height = height + (height % 2) + extra_rows;
  // Luma takes stride x coded_height bytes and the interleaved chroma half that, plus one more
  // row: 42 bytes for 5 x 3 with no padding.
  picture.data.assign(std::size_t{picture.stride} * picture.coded_height * 3 / 2 + picture.stride, fill);
  return picture;
}

void set_luma(Nv12Picture& p, std::uint32_t x, std::uint32_t y, std::uint8_t value) {
  // Luma sample (x, y) lies in row y of the luma plane.
  p.data[std::size_t{y} * p.stride + x] = value;
}
void set_pair(Nv12Picture& p, std::uint32_t j, std::uint32_t k, std::uint8_t u, std::uint8_t v) {
  // Chroma row k starts after the coded luma rows. Pair j holds U at 2j and V at 2j + 1, and
  // serves luma columns 2j and 2j + 1 of rows 2k and 2k + 1.
  std::size_t at = std::size_t{p.stride} * (p.coded_height + k) + 2 * j;
  p.data[at] = u;
  p.data[at + 1] = v;
}
void fill_visible(Nv12Picture& p, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  // Only visible samples are set, so padding keeps its fill value; the chroma covers ceil(width /
  // 2) x ceil(height / 2) pairs.
  for (std::uint32_t r = 0; r < p.height; ++r)
    for (std::uint32_t x = 0; x < p.width; ++x) set_luma(p, x, r, y);
  for (std::uint32_t k = 0; k < (p.height + 1) / 2; ++k)
    for (std::uint32_t j = 0; j < (p.width + 1) / 2; ++j) set_pair(p, j, k, u, v);
}

std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Reads output rows as packed: width pixels of 4 bytes each, with no row padding.
  std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// BT.709 limited range in double precision, written apart from the code under test.
std::array<int, 3> reference_rgb(double y, double u, double v) {
  // Limited range puts black at Y 16 and zero colour difference at 128.
  double luma = 1.164 * (y - 16);
  double rgb[3] = {luma + 1.793 * (v - 128), luma - 0.213 * (u - 128) - 0.533 * (v - 128), luma + 2.112 * (u - 128)};
  std::array<int, 3> out{};
  // Adding 0.5 before the clamp and the truncating cast rounds to the nearest value, after
  // out-of-range results are held to 0 to 255.
  for (int c = 0; c < 3; ++c) out[c] = static_cast<int>(std::clamp(rgb[c] + 0.5, 0.0, 255.0));
  return out;
}

// Every path is requested whatever the CPU offers; each call must succeed and match the scalar
// bytes on the machine that runs the tests.
const ConversionPath ALL_PATHS[] = {ConversionPath::Scalar, ConversionPath::Sse2, ConversionPath::Avx2,
                                     ConversionPath::Avx512};

// A YUV triple with the RGBA bytes expected from it.
struct Colour {
  std::uint8_t y, u, v;
  std::array<std::uint8_t, 4> rgba;
};

TEST(Nv12ToRgba, KnownColours) {
  // Tint worked through: luma is 1.164 x 110 = 128.04. R = 128.04 + 1.793 x 32 = 185.4, G = 128.04
  // + 5.96 - 17.06 = 116.9 and B = 128.04 - 59.14 = 68.9, which round to 185, 117 and 69.
  const Colour colours[] = {
      {16, 128, 128, {0, 0, 0, 255}},         // black
      {235, 128, 128, {255, 255, 255, 255}},  // white: 219 x 1.164 = 254.916, + 0.5
      {0, 128, 128, {0, 0, 0, 255}},          // below black clamps
      {255, 128, 255, {255, 211, 255, 255}},  // R and B clamp at the top
      {126, 100, 160, {185, 117, 69, 255}},   // the test pattern's tint
  };
  for (const Colour& colour : colours) {
    // A 2 x 2 picture has a single chroma pair, so pixel (1, 1) uses the colour's own U and V.
    Nv12Picture picture = make_picture(2, 2);
    fill_visible(picture, colour.y, colour.u, colour.v);
    for (ConversionPath path : ALL_PATHS) {
      auto image = nv12_to_rgba(picture, 0, path);
      ASSERT_TRUE(image);
      EXPECT_EQ(pixel(*image, 1, 1), colour.rgba) << int(colour.y) << "," << int(colour.u) << "," << int(colour.v);
    }
  }
}

TEST(Nv12ToRgba, EveryColourMatchesTheReferenceFormulaAndEveryPathAgrees) {
  // Pair (j, k) holds U = j, V = k; its four luma samples cycle through every Y over 64 pictures.
  Nv12Picture picture = make_picture(512, 512);
  for (std::uint32_t k = 0; k < 256; ++k)
    for (std::uint32_t j = 0; j < 256; ++j)
      set_pair(picture, j, k, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(k));
  // These flags only label failure messages; all four paths run either way.
  bool avx2 = cpu_has_avx2(), avx512 = cpu_has_avx512();
  for (std::uint32_t round = 0; round < 64; ++round) {
    for (std::uint32_t r = 0; r < 512; ++r)
      for (std::uint32_t x = 0; x < 512; ++x)
        set_luma(picture, x, r, static_cast<std::uint8_t>(4 * round + x % 2 + 2 * (r % 2)));
    auto scalar = nv12_to_rgba(picture, 0, ConversionPath::Scalar);
    auto sse2 = nv12_to_rgba(picture, 0, ConversionPath::Sse2);
    auto avx2_path = nv12_to_rgba(picture, 0, ConversionPath::Avx2);
    auto best = nv12_to_rgba(picture, 0, ConversionPath::Avx512);
    ASSERT_TRUE(scalar && sse2 && avx2_path && best);
    ASSERT_EQ(sse2->rgba, scalar->rgba) << "round " << round;
    ASSERT_EQ(avx2_path->rgba, scalar->rgba) << "round " << round << (avx2 ? " (AVX2)" : " (no AVX2 here)");
    ASSERT_EQ(best->rgba, scalar->rgba) << "round " << round << (avx512 ? " (AVX-512)" : " (no AVX-512 here)");
    if (round % 8 != 0) continue;  // the double-precision reference is slow; a sample of rounds
    for (std::uint32_t r = 0; r < 512; r += 3) {
      for (std::uint32_t x = 0; x < 512; x += 5) {
        // Pair (x / 2, r / 2) holds U = x / 2 and V = r / 2, so those are the reference's chroma;
        // each channel may differ by 1, and alpha must be 255.
        auto want = reference_rgb(4 * round + x % 2 + 2 * (r % 2), x / 2, r / 2);
        auto got = pixel(*scalar, x, r);
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 1) << x << "," << r << " channel " << c;
        ASSERT_EQ(got[3], 255);
      }
    }
  }
}

TEST(Nv12ToRgba, OddSizesAndPaddingGiveTheSameBytesOnEveryPath) {
  std::mt19937 random(7);
  for (std::uint32_t width = 1; width <= 41; ++width) {
    for (std::uint32_t height : {1u, 2u, 3u, 6u}) {
      // The two copies share their visible samples but not their padding, 0 against 255, with 7
      // bytes of row padding and 2 extra rows. Equal output means padding does not reach the
      // result on any path in these cases.
      Nv12Picture clean = make_picture(width, height, 7, 2, 0);
      Nv12Picture padded = make_picture(width, height, 7, 2, 255);
      for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t x = 0; x < width; ++x) {
          // Each random draw goes to both copies, keeping them equal where visible.
          auto value = static_cast<std::uint8_t>(random());
          set_luma(clean, x, r, value);
          set_luma(padded, x, r, value);
        }
      for (std::uint32_t k = 0; k < (height + 1) / 2; ++k)
        for (std::uint32_t j = 0; j < (width + 1) / 2; ++j) {
          auto u = static_cast<std::uint8_t>(random()), v = static_cast<std::uint8_t>(random());
          set_pair(clean, j, k, u, v);
          set_pair(padded, j, k, u, v);
        }
      // Shifts 0 to 4 are compared, each against the scalar conversion of the zero-padded copy.
      for (std::uint32_t shift = 0; shift <= 4; ++shift) {
        auto reference = nv12_to_rgba(clean, shift, ConversionPath::Scalar);
        ASSERT_TRUE(reference);
        for (ConversionPath path : ALL_PATHS) {
          auto image = nv12_to_rgba(padded, shift, path);
          ASSERT_TRUE(image);
          ASSERT_EQ(image->rgba, reference->rgba) << width << "x" << height << " shift " << shift;
        }
      }
    }
  }
}

TEST(Nv12ToRgba, DownscaleOfLargerPicturesGivesTheSameBytesOnEveryPath) {
  std::mt19937 random(11);
  // Sizes from 16 x 16 up, several odd, are compared at shifts 1 to 4 between scalar and the AVX2
  // and AVX-512 paths.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {16, 16}, {31, 17}, {64, 48}, {300, 200}, {517, 333}, {1170, 70}};
  for (auto [width, height] : sizes) {
    Nv12Picture picture = make_picture(width, height, 9, 4, 255);
    for (std::uint32_t r = 0; r < height; ++r)
      for (std::uint32_t x = 0; x < width; ++x) set_luma(picture, x, r, static_cast<std::uint8_t>(random()));
    for (std::uint32_t k = 0; k < (height + 1) / 2; ++k)
      for (std::uint32_t j = 0; j < (width + 1) / 2; ++j)
        set_pair(picture, j, k, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    for (std::uint32_t shift = 1; shift <= 4; ++shift) {
      auto reference = nv12_to_rgba(picture, shift, ConversionPath::Scalar);
      for (ConversionPath path : {ConversionPath::Avx2, ConversionPath::Avx512}) {
        auto fast = nv12_to_rgba(picture, shift, path);
        ASSERT_TRUE(reference && fast);
        ASSERT_EQ(fast->rgba, reference->rgba) << width << "x" << height << " shift " << shift;
      }
    }
  }
}

// The same samples with the chroma as a U plane and a V plane (stride / 2 apart), every byte
// the samples do not use `fill`: as the Linux decoder hands them out.
Nv12Picture to_planar(const Nv12Picture& pairs, std::uint8_t fill) {
  Nv12Picture planar = pairs;
  planar.chroma = Nv12Picture::Chroma::Planar;
  // The stride is made even so that half of it, the row length of each chroma plane, is whole.
  planar.stride = pairs.stride + pairs.stride % 2;
  // Each chroma plane has ceil(coded_height / 2) rows of stride / 2 bytes, U first and then V. A 6
  // x 4 picture gets 24 luma bytes, then two rows of 3 bytes per plane, 36 bytes in all.
  std::size_t half = planar.stride / 2, plane_rows = (planar.coded_height + 1) / 2;
  std::size_t chroma_start = std::size_t{planar.stride} * planar.coded_height;
  // Reassigning the buffer sets every byte to fill, so luma padding and unused chroma bytes take
  // that value.
  planar.data.assign(chroma_start + 2 * half * plane_rows, fill);
  // Luma rows are copied only across the visible width.
  for (std::uint32_t r = 0; r < pairs.height; ++r)
    std::copy_n(pairs.data.data() + std::size_t{r} * pairs.stride, pairs.width,
                planar.data.data() + std::size_t{r} * planar.stride);
  for (std::uint32_t k = 0; k < (pairs.height + 1) / 2; ++k)
    for (std::uint32_t j = 0; j < (pairs.width + 1) / 2; ++j) {
      std::size_t at = std::size_t{pairs.stride} * (pairs.coded_height + k) + 2 * j;
      // U of pair (j, k) goes to row k of the U plane, and V to the same place plane_rows rows
      // further on.
      planar.data[chroma_start + k * half + j] = pairs.data[at];
      planar.data[chroma_start + (plane_rows + k) * half + j] = pairs.data[at + 1];
    }
  return planar;
}


// The same planar samples as a decoder leaves them: three planes of their own, luma and chroma
// rows each at their own stride, wider than the copy's.
Nv12Picture in_decoder_planes(const Nv12Picture& planar) {
  // The shared pointer keeps the storage alive as long as the planes point into it.
  auto storage = std::make_shared<std::vector<std::uint8_t>>();
  // These strides differ from the copy's, 64 bytes wider for luma and 32 for chroma, so only the
  // planes' own strides locate the samples.
  const std::size_t luma_stride = planar.stride + 64, chroma_stride = planar.stride / 2 + 32;
  const std::size_t chroma_rows = (planar.height + 1) / 2;
  // Filler 7 fills the gaps at the end of each row.
  storage->assign(luma_stride * planar.height + 2 * chroma_stride * chroma_rows, 7);
  std::uint8_t* luma = storage->data();
  std::uint8_t* u = luma + luma_stride * planar.height;
  std::uint8_t* v = u + chroma_stride * chroma_rows;
  for (std::uint32_t r = 0; r < planar.height; ++r) std::copy_n(planar.luma_row(r), planar.width, luma + r * luma_stride);
  for (std::size_t k = 0; k < chroma_rows; ++k) {
    std::copy_n(planar.chroma_row(k), (planar.width + 1) / 2, u + k * chroma_stride);
    std::copy_n(planar.v_row(k), (planar.width + 1) / 2, v + k * chroma_stride);
  }
  Nv12Picture held;
  held.width = planar.width;
  held.height = planar.height;
  held.stride = static_cast<std::uint32_t>(luma_stride);
  // coded_height is the visible height here, and held's data is never filled, so the samples can
  // be reached through planes alone.
  held.coded_height = planar.height;
  held.chroma = Nv12Picture::Chroma::Planar;
  held.planes = {storage, luma, u, v, luma_stride, chroma_stride};
  return held;
}

TEST(Nv12ToRgba, HalfSizeGivesTheScalarBytesForEveryChromaPairOnEveryPath) {
  // Output pixel (j, k) averages pair (j, k), which holds U = j, V = k, and a 2 x 2 luma block
  // whose sum moves with the round and the position, in both chroma layouts and in
  // the decoder's own planes.
  Nv12Picture pairs = make_picture(512, 512);
  for (std::uint32_t k = 0; k < 256; ++k)
    for (std::uint32_t j = 0; j < 256; ++j)
      set_pair(pairs, j, k, static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(k));
  for (std::uint32_t round = 0; round < 24; ++round) {
    for (std::uint32_t k = 0; k < 256; ++k) {
      for (std::uint32_t j = 0; j < 256; ++j) {
        // Block sums run from 0 to 1020, the most four 8-bit samples reach, and change with
        // position and round.
        std::uint32_t sum = (round * 43 + j * 3 + k * 5) % 1021;
        // Each sum is spread so that the four samples add up to it exactly: 7 gives 2, 2, 2, 1,
        // and 1020 gives 255 four times.
        for (std::uint32_t i = 0; i < 4; ++i)
          set_luma(pairs, 2 * j + i % 2, 2 * k + i / 2, static_cast<std::uint8_t>(sum / 4 + (i < sum % 4 ? 1 : 0)));
      }
    }
    Nv12Picture planar = to_planar(pairs, 255);
    Nv12Picture held = in_decoder_planes(planar);
    // The reference is the scalar half-size conversion of the interleaved picture; every layout
    // and path must match it byte for byte.
    auto reference = nv12_to_rgba(pairs, 1, ConversionPath::Scalar);
    ASSERT_TRUE(reference);
    for (const Nv12Picture* picture : {&pairs, &planar, &held}) {
      for (ConversionPath path : ALL_PATHS) {
        auto got = nv12_to_rgba(*picture, 1, path);
        ASSERT_TRUE(got);
        ASSERT_EQ(got->rgba, reference->rgba) << "round " << round << " path " << static_cast<int>(path)
                                              << (picture == &pairs ? " pairs" : picture == &planar ? " planar" : " held");
      }
    }
  }
}

TEST(Nv12ToRgba, PlanarChromaGivesTheBytesOfPairsOnEveryPathAndShift) {
  std::mt19937 random(5);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1170, 70}, {517, 33}, {64, 48}, {16, 16}};
  // Adds widths 1 to 37 in steps of 3, with heights of width % 5 + 1, so small odd sizes appear in
  // both directions.
  for (std::uint32_t width = 1; width <= 37; width += 3) sizes.push_back({width, width % 5 + 1});
  for (auto [width, height] : sizes) {
    Nv12Picture pairs = make_picture(width, height, 5, 2, 0);
    for (std::uint32_t r = 0; r < height; ++r)
      for (std::uint32_t x = 0; x < width; ++x) set_luma(pairs, x, r, static_cast<std::uint8_t>(random()));
    for (std::uint32_t k = 0; k < (height + 1) / 2; ++k)
      for (std::uint32_t j = 0; j < (width + 1) / 2; ++j)
        set_pair(pairs, j, k, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
    // The interleaved padding is 0 and the planar copy's is 255, so the layouts differ outside the
    // samples as well.
    Nv12Picture planar = to_planar(pairs, 255);
    for (std::uint32_t shift = 0; shift <= 4; ++shift) {
      auto reference = nv12_to_rgba(pairs, shift, ConversionPath::Scalar);
      ASSERT_TRUE(reference);
      for (ConversionPath path : ALL_PATHS) {
        auto image = nv12_to_rgba(planar, shift, path);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->rgba, reference->rgba) << width << "x" << height << " shift " << shift;
      }
    }
  }
}

// Large enough to be shared out by rows; an odd height and width put the last row and column
// of the chroma into the last share.
TEST(Nv12ToRgba, RowsSharedOutByThreadsGiveTheBytesOfOneThread) {
  std::mt19937 random(13);
  // 1171 x 741 is 867,711 pixels; both sides are odd, so the last chroma column and row each serve
  // a single luma column and row.
  Nv12Picture pairs = make_picture(1171, 741, 13, 6, 255);  // over 512 Ki pixels
  for (std::uint32_t r = 0; r < pairs.height; ++r)
    for (std::uint32_t x = 0; x < pairs.width; ++x) set_luma(pairs, x, r, static_cast<std::uint8_t>(random()));
  for (std::uint32_t k = 0; k < (pairs.height + 1) / 2; ++k)
    for (std::uint32_t j = 0; j < (pairs.width + 1) / 2; ++j)
      set_pair(pairs, j, k, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
  const Nv12Picture planar = to_planar(pairs, 255);
  for (std::uint32_t shift = 0; shift <= 4; ++shift) {
    auto reference = nv12_to_rgba(pairs, shift, ConversionPath::Scalar);
    ASSERT_TRUE(reference);
    for (const Nv12Picture* picture : {&std::as_const(pairs), &planar}) {
      for (ConversionPath path : ALL_PATHS) {
        // The counts run from 0 up to 500, more than the 46 output rows at shift 4 (741 >> 4).
        for (std::uint32_t threads : {0u, 2u, 3u, 7u, 500u}) {
          // Prefilling with 7 shows up any output byte that no share writes.
          std::vector<std::uint8_t> out(reference->rgba.size(), 7);
          // This overload converts into the caller's buffer and takes the path and thread count.
          ASSERT_TRUE(nv12_to_rgba(*picture, shift, out, path, threads));
          ASSERT_EQ(out, reference->rgba) << "shift " << shift << ", " << threads << " threads, path "
                                          << static_cast<int>(path) << (picture == &planar ? ", planar" : "");
        }
      }
    }
  }
}

// Two sessions converting at once: one has the helper threads, the other converts alone, and
// both get their own picture whole.
TEST(Nv12ToRgba, ConversionsAtOnceEachGetTheirWholePicture) {
  // Two 1170 x 900 pictures of different flat colours, so rows of one written into the other's
  // output would show.
  Nv12Picture dark = make_picture(1170, 900), light = make_picture(1170, 900);
  fill_visible(dark, 40, 120, 130);
  fill_visible(light, 200, 140, 110);
  auto dark_want = nv12_to_rgba(dark, 0, ConversionPath::Scalar),
       light_want = nv12_to_rgba(light, 0, ConversionPath::Scalar);
  ASSERT_TRUE(dark_want && light_want);
  auto convert_many = [](const Nv12Picture& picture, const std::vector<std::uint8_t>& want, bool& all_right) {
    std::vector<std::uint8_t> out(want.size());
    // Each caller converts 40 times into its own buffer with the default path and thread count;
    // any failed or wrong result clears its flag.
    for (int i = 0; i < 40; ++i) all_right &= nv12_to_rgba(picture, 0, out) && out == want;
  };
  bool dark_right = true, light_right = true;
  // Each flag is written by one thread only and read after join.
  std::thread other([&] { convert_many(dark, dark_want->rgba, dark_right); });
  convert_many(light, light_want->rgba, light_right);
  other.join();
  EXPECT_TRUE(dark_right);
  EXPECT_TRUE(light_right);
}

TEST(Nv12ToRgba, APlanarPictureCutShortOrAWrongSizedBufferIsRefused) {
  // The 6 x 4 planar copy is exactly 36 bytes: 24 luma bytes, then two rows of 3 bytes for U and
  // two for V.
  Nv12Picture planar = to_planar(make_picture(6, 4), 0);
  ASSERT_TRUE(check_layout(planar));
  planar.data.pop_back();  // the last V sample is gone
  EXPECT_FALSE(check_layout(planar));

  Nv12Picture pairs = make_picture(6, 4);
  // The output buffer must match the scaled size exactly. At shift 0 that is 6 x 4 x 4 = 96 bytes,
  // so 95 is refused, while shift 1 gives 3 x 2 pixels and needs 24.
  std::vector<std::uint8_t> out(6 * 4 * 4 - 1);
  EXPECT_FALSE(nv12_to_rgba(pairs, 0, out));
  out.resize(3 * 2 * 4);
  EXPECT_TRUE(nv12_to_rgba(pairs, 1, out));
}

// The vector steps near the end of a row read no byte past the planes: data that ends where
// the last plane does (the sanitizer of the debug build sees a read past it), in both layouts,
// at widths around the step sizes and at every shift.
TEST(Nv12ToRgba, PicturesThatEndWithTheirLastPlaneAreNotReadPastIt) {
  std::mt19937 random(17);
  for (std::uint32_t width : {16u, 33u, 63u, 64u, 95u, 130u, 1170u}) {
    const std::uint32_t height = 6;
    // Every byte is random, padding and the extra row included, so only the sample bytes decide
    // the output.
    Nv12Picture pairs = make_picture(width, height, 0, 0, 0);
    for (std::uint8_t& byte : pairs.data) byte = static_cast<std::uint8_t>(random());
    Nv12Picture planar = to_planar(pairs, 0);
    const std::size_t chroma_rows = (height + 1) / 2, pair_bytes = (width + 1) / 2 * 2;
    // Interleaved data ends at the last byte of the last chroma pair. For width 33, stride 34,
    // coded height 6 and 3 chroma rows give 34 x 8 + 34 = 306 bytes.
    pairs.data.resize(std::size_t{pairs.stride} * (pairs.coded_height + chroma_rows - 1) + pair_bytes);
    const std::size_t half = planar.stride / 2, plane_rows = (planar.coded_height + 1) / 2;
    // Planar data ends at the last V sample. For width 33 that is 34 x 6 luma bytes plus 17 x 5 +
    // 17, again 306.
    planar.data.resize(std::size_t{planar.stride} * planar.coded_height + half * (plane_rows + chroma_rows - 1) +
                       pair_bytes / 2);
    for (Nv12Picture* picture : {&pairs, &planar}) {
      // shrink_to_fit asks the vector to drop spare capacity so the buffer can end where the data
      // does.
      picture->data.shrink_to_fit();
      ASSERT_TRUE(check_layout(*picture)) << width;
    }
    for (std::uint32_t shift = 0; shift <= 4; ++shift) {
      auto reference = nv12_to_rgba(pairs, shift, ConversionPath::Scalar);
      ASSERT_TRUE(reference);
      for (const Nv12Picture* picture : {&std::as_const(pairs), &std::as_const(planar)}) {
        for (ConversionPath path : ALL_PATHS) {
          auto image = nv12_to_rgba(*picture, shift, path);
          ASSERT_TRUE(image);
          ASSERT_EQ(image->rgba, reference->rgba) << width << " wide, shift " << shift << ", path "
                                                  << static_cast<int>(path) << (picture == &planar ? ", planar" : "");
        }
      }
    }
  }
}

TEST(Nv12ToRgba, OddLastColumnAndRowUseTheirOwnChroma) {
  Nv12Picture picture = make_picture(5, 3);
  fill_visible(picture, 126, 128, 128);
  set_pair(picture, 2, 1, 100, 160);  // serves only column 4 of row 2
  auto image = nv12_to_rgba(picture, 0);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 5u);
  ASSERT_EQ(image->height, 3u);
  EXPECT_EQ(pixel(*image, 4, 2), (std::array<std::uint8_t, 4>{185, 117, 69, 255}));
  // With neutral chroma and Y 126, pixels served by other pairs get 128.04 + 0.5, stored as 128.
  EXPECT_EQ(pixel(*image, 3, 2), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(pixel(*image, 4, 1), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
}

struct ScaledSize {
  std::uint32_t width, height, shift, out_width, out_height;
};

TEST(Nv12ToRgba, DownscaledSizes) {
  // Output sides are width >> shift and height >> shift, but at least 1. For example 2532 >> 2 =
  // 633, 33 >> 4 = 2, and 10 >> 4 = 0, raised to 1.
  const ScaledSize cases[] = {
      {1170, 2532, 2, 292, 633}, {10, 10, 4, 1, 1}, {10, 10, 7, 1, 1}, {1, 1, 3, 1, 1},
      {5, 3, 1, 2, 1},           {3, 1, 2, 1, 1},   {33, 17, 4, 2, 1}, {1280, 720, 1, 640, 360},
  };
  for (const ScaledSize& c : cases) {
    Nv12Picture picture = make_picture(c.width, c.height);
    fill_visible(picture, 235, 128, 128);
    auto image = nv12_to_rgba(picture, c.shift);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.out_width) << c.width << "x" << c.height << " shift " << c.shift;
    EXPECT_EQ(image->height, c.out_height) << c.width << "x" << c.height << " shift " << c.shift;
    // scaled_size gives the same width as the converted image, so a buffer can be sized before
    // converting.
    EXPECT_EQ(scaled_size(c.width, c.shift), c.out_width);
    ASSERT_EQ(image->rgba.size(), std::size_t{c.out_width} * c.out_height * 4);
    // The bottom-right output pixel is full white like the rest of the flat picture.
    EXPECT_EQ(pixel(*image, c.out_width - 1, c.out_height - 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  }
}

TEST(Nv12ToRgba, SmallPictureIsOneBlockOfItsWholeSize) {
  // 10 x 10 at shift 4: 100 luma bytes (column 9 white) and 5 x 5 chroma pairs (pair 4 bluish).
  Nv12Picture picture = make_picture(10, 10);
  fill_visible(picture, 16, 128, 128);
  for (std::uint32_t r = 0; r < 10; ++r) set_luma(picture, 9, r, 235);
  for (std::uint32_t k = 0; k < 5; ++k) set_pair(picture, 4, k, 228, 128);
  // At shift 4 the 10 x 10 picture is smaller than one 16 x 16 block, so the single output pixel
  // averages the whole picture. Y = (90 x 16 + 10 x 235) / 100 = 37.9 and U = (20 x 128 + 5 x 228)
  // / 25 = 148.
  auto image = nv12_to_rgba(picture, 4);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->rgba.size(), 4u);
  // Ya = 37.9 and Ua = 148: the averages over the whole block.
  auto want = reference_rgb(37.9, 148, 128);
  auto got = pixel(*image, 0, 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 1) << "channel " << c;
  // Shift 9 also shrinks to the whole picture and gives the same four bytes.
  auto clamped = nv12_to_rgba(picture, 9);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->rgba, image->rgba);
}

TEST(Nv12ToRgba, ColumnsAndRowsLeftOverByTheBlocksDoNotCount) {
  // At shift 2, the 6 x 5 picture gives one pixel from the 4 x 4 block at the top left. Columns 4
  // and 5, row 4 and pairs (2, 0) and (0, 2) lie outside that block, so their white samples leave
  // the result black.
  Nv12Picture picture = make_picture(6, 5, 4, 0, 255);
  fill_visible(picture, 16, 128, 128);
  for (std::uint32_t r = 0; r < 5; ++r) {
    set_luma(picture, 4, r, 255);
    set_luma(picture, 5, r, 255);
  }
  for (std::uint32_t x = 0; x < 6; ++x) set_luma(picture, x, 4, 255);
  set_pair(picture, 2, 0, 255, 255);
  set_pair(picture, 0, 2, 255, 255);
  auto image = nv12_to_rgba(picture, 2);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 1u);
  ASSERT_EQ(image->height, 1u);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

// A layout case: picture geometry, the byte count relative to the exact need, and whether the
// layout is accepted.
struct Layout {
  const char* name;
  std::uint32_t width, height, stride, coded_height;
  std::int64_t size_change;  // against the exact size the planes need
  bool valid;
};

TEST(Nv12ToRgba, UnsoundLayoutsAreRefusedBeforeAnyRead) {
  const Layout layouts[] = {
      {"exact fit", 6, 4, 6, 4, 0, true},
      {"one byte short", 6, 4, 6, 4, -1, false},
      {"odd size exact fit", 5, 3, 5, 3, 0, true},
      {"padded rows", 6, 4, 16, 8, 0, true},
      {"empty width", 0, 4, 6, 4, 0, false},
      {"empty height", 6, 0, 6, 4, 0, false},
      {"stride below width", 6, 4, 4, 4, 64, false},
      {"fewer rows stored than shown", 6, 4, 6, 2, 64, false},
      {"size past 32 bits", 65536, 65536, 65536, 65536, 0, false},
  };
  for (const Layout& layout : layouts) {
    Nv12Picture picture;
    picture.width = layout.width;
    picture.height = layout.height;
    picture.stride = layout.stride;
    picture.coded_height = layout.coded_height;
    std::int64_t needed = 0;
    // The exact need runs to the end of the last chroma pair: 6 x (4 + 2 - 1) + 6 = 36 bytes for 6
    // x 4. It stays 0 for the 65536-wide case, so nothing large is allocated, and for an empty
    // width or height.
    if (layout.width > 0 && layout.height > 0 && layout.width <= 64) {
      needed = std::int64_t{layout.stride} * (layout.coded_height + (layout.height + 1) / 2 - 1) +
               (layout.width + 1) / 2 * 2;
    }
    // Totals below zero become an empty buffer.
    picture.data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, needed + layout.size_change)));
    // check_layout and conversion at shifts 0, 1 and 4 must give the same verdict for each layout.
    EXPECT_EQ(check_layout(picture).has_value(), layout.valid) << layout.name;
    for (std::uint32_t shift : {0u, 1u, 4u}) {
      EXPECT_EQ(nv12_to_rgba(picture, shift).has_value(), layout.valid) << layout.name << " shift " << shift;
    }
  }
}

}  // namespace
}  // namespace orvelle::media
