/*
 * Tests the H.264 stream helpers and Mp4Writer. The free functions get hand-built byte strings:
 * they split Annex B streams into NAL units, find SPS and PPS, read picture sizes and slice
 * headers, spot recovery points and access-unit starts, and turn time stamps into 90 kHz durations
 * and composition offsets. The WriterTest fixture starts a writer on a key frame and feeds it
 * samples with write_sample. finish then consumes the writer, and the test reads boxes back by
 * slash-separated path with find_box, checking fields by byte offset in each box's payload with
 * be32 and be64. Most writer tests write through an in-memory opener keyed by the path finish
 * returns, so tests that write several files clear the store between runs.
 */
#include "orvelle/media/mp4.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <tuple>

#include "memory_files.h"
#include "test_support.h"

namespace orvelle::media {
namespace {

using testing::be32;
using testing::be64;
using testing::ByteVector;
using testing::find_box;

// Copies each view from split_annex_b into its own vector, so whole unit lists can be compared
// with EXPECT_EQ and printed when a case fails.
std::vector<ByteVector> units_of(std::span<const std::uint8_t> stream) {
  std::vector<ByteVector> out;
  for (ByteView u : os::split_annex_b(stream)) out.emplace_back(u.begin(), u.end());
  return out;
}

TEST(SplitAnnexB, FindsUnitsBetweenStartCodes) {
  struct Case {
    const char* name;
    ByteVector stream;
    std::vector<ByteVector> units;
  };
  // Worked 4-byte case: codes are found at offsets 1 and 7, so the first unit spans offsets 4 to
  // 6. The zero at offset 6, which opens the second start code, is cut as a trailing zero, leaving
  // {0x67, 0x11}.
  const Case cases[] = {
      {"too short", {0, 0}, {}},
      {"one unit", {0, 0, 1, 0x65, 0xAA}, {{0x65, 0xAA}}},
      {"4-byte start code leaves no zero behind",
       {0, 0, 0, 1, 0x67, 0x11, 0, 0, 0, 1, 0x68, 0x22},
       {{0x67, 0x11}, {0x68, 0x22}}},
      {"trailing zeros are cut", {0, 0, 1, 0x65, 0x01, 0, 0}, {{0x65, 0x01}}},
      {"bytes before the first start code are ignored", {0xAA, 0xBB, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
      {"empty unit is dropped", {0, 0, 1, 0, 0, 1, 0x65}, {{0x65}}},
      {"start code at the very end", {0x41, 0, 0, 1}, {}},
      {"no start code", {1, 2, 3, 4, 5}, {}},
  };
  // The case name goes into the failure message because several cases expect the same empty
  // result.
  for (const auto& c : cases) EXPECT_EQ(units_of(c.stream), c.units) << c.name;
}

// The scan as first written: byte by byte, with its stop rules.
std::vector<ByteVector> split_by_scanning(const ByteVector& s) {
  // Works in two passes: first it collects the offset of each 00 00 01 found, then it cuts the
  // units between consecutive offsets.
  std::vector<ByteVector> units;
  const std::size_t n = s.size();
  // Fewer than 3 bytes cannot hold a start code, and the scan reads s[0] to s[2] before any stop
  // rule.
  if (n < 3) return units;
  std::vector<std::size_t> codes;
  std::size_t j = 0;
  while (true) {
    if (s[j] == 0 && s[j + 1] == 0 && s[j + 2] == 1) {
      codes.push_back(j);
      // After a code at j the scan stops when fewer than 3 bytes follow it. Otherwise it jumps
      // past the code, so the code's own bytes are not scanned again.
      if (j + 6 > n) break;
      j += 3;
    } else {
      // With no code at j, the scan stops once offset j + 1 could no longer begin a 3-byte code.
      // For n = 5 it checks offsets 0, 1 and 2 and then stops.
      if (j + 4 > n) break;
      ++j;
    }
  }
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // A unit runs from just after its code to the next code's first byte, or to the end of the
    // stream for the last code.
    std::size_t begin = codes[k] + 3, end = k + 1 < codes.size() ? codes[k + 1] : n;
    while (end > begin && s[end - 1] == 0) --end;
    // The loop above trims trailing zeros, which removes the leading zero of a following 4-byte
    // code. A unit left empty, as between two adjacent codes, adds nothing.
    if (end > begin) units.emplace_back(s.begin() + begin, s.begin() + end);
  }
  return units;
}

TEST(SplitAnnexB, AgreesWithAPlainScanOnDenseStartCodes) {
  // The fixed seed keeps the 20000 streams the same from run to run, so a printed failing stream
  // can be replayed.
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    ByteVector stream(random() % 24);
    // Bytes are 0x65 with chance 1/4, 1 with chance 1/4 and 0 with chance 1/2. Start codes, 4-byte
    // codes, empty units and trailing zeros therefore occur often in streams of 0 to 23 bytes.
    for (auto& b : stream) b = std::uint8_t(random() % 4 == 0 ? 0x65 : random() % 3 == 0 ? 1 : 0);
    ASSERT_EQ(units_of(stream), split_by_scanning(stream)) << ::testing::PrintToString(stream);
  }
}

// The unit is a 4-byte start code, the header byte, then body_size copies of fill, so the unit
// itself is body_size + 1 bytes.
ByteVector nal(std::uint8_t header, std::size_t body_size, std::uint8_t fill = 0x42) {
  ByteVector out{0, 0, 0, 1, header};
  out.insert(out.end(), body_size, fill);
  return out;
}

// Concatenates byte strings in order, laying units one after another in a stream.
ByteVector join(std::initializer_list<ByteVector> parts) {
  ByteVector out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FindParameterSets, NeedsBothAndSkipsUnusableOnes) {
  ByteVector sps = nal(0x67, 8, 0x11), pps = nal(0x68, 3, 0x22), idr = nal(0x65, 20);
  auto both = os::find_parameter_sets(join({sps, pps, idr}));
  ASSERT_TRUE(both);
  // The sets come back without their start codes, hence the 4 bytes skipped; nal(0x67, 8, 0x11)
  // gives a 9-byte SPS.
  EXPECT_EQ(both->sps, ByteVector(sps.begin() + 4, sps.end()));
  EXPECT_EQ(both->pps, ByteVector(pps.begin() + 4, pps.end()));

  // Either set alone gives no result: an SPS and a PPS must both be found.
  EXPECT_FALSE(os::find_parameter_sets(join({sps, idr})));
  EXPECT_FALSE(os::find_parameter_sets(join({pps, idr})));
  // An SPS of 3 bytes or less is no SPS; the next one counts.
  auto second = os::find_parameter_sets(join({nal(0x67, 2), sps, pps}));
  ASSERT_TRUE(second);
  // The 3-byte SPS from nal(0x67, 2) is passed over, and the 9-byte one after it is returned.
  EXPECT_EQ(second->sps.size(), 9u);
  // avcC cannot describe a parameter set above 65535 bytes: it counts as absent.
  EXPECT_FALSE(os::find_parameter_sets(join({nal(0x67, 70000), pps, idr})));
  // nal(0x68, 65535) is a 65536-byte PPS, one over the avcC limit, so it is skipped and the 4-byte
  // PPS after it is taken.
  auto pps_after_oversized = os::find_parameter_sets(join({sps, nal(0x68, 65535), pps}));
  ASSERT_TRUE(pps_after_oversized);
  EXPECT_EQ(pps_after_oversized->pps.size(), 4u);
  // A body of MAX_PARAMETER_SET_LEN - 1 bytes makes an SPS of exactly MAX_PARAMETER_SET_LEN bytes,
  // which is still accepted.
  EXPECT_TRUE(os::find_parameter_sets(join({nal(0x67, os::MAX_PARAMETER_SET_LEN - 1), pps})));
}

// Returns the SPS found in the first unit of a generated stream, or an empty vector when none is
// found.
ByteVector first_sps(const testing::H264Stream& stream) {
  auto sets = os::find_parameter_sets(stream.units.front());
  if (!sets) return {};
  return sets->sps;
}

TEST(SpsPictureSize, ReadsTheVisibleSizeOfRealStreams) {
  struct Case {
    int width, height;
  };
  // 70 x 38 is cropped from 80 x 48 macroblocks; 1170 x 2532 is the phone's size.
  for (Case c : {Case{64, 48}, Case{70, 38}, Case{1170, 2532}, Case{2532, 1170}}) {
    // Portrait and landscape phone sizes are both read, so width and height must not be swapped,
    // and 70 x 38 must have the crop applied.
    auto sps = first_sps(testing::h264_stream(c.width, c.height, 1, 1));
    auto size = os::sps_picture_size(sps);
    ASSERT_TRUE(size) << c.width << "x" << c.height;
    EXPECT_EQ(*size, (os::PictureSize{std::uint32_t(c.width), std::uint32_t(c.height)}));
  }
}

TEST(SpsPictureSize, RejectsBrokenInput) {
  auto sps = first_sps(testing::h264_stream(64, 48, 1, 1));
  // Cut before the size fields end (the rest of this SPS is VUI, which the size does not need).
  for (std::size_t cut = 1; cut < 6; ++cut) {
    // Each prefix of 1 to 5 bytes ends before the size fields, so each must be refused.
    EXPECT_FALSE(os::sps_picture_size(std::span(sps).first(cut))) << "cut to " << cut;
  }
  ByteVector pps{0x68, 0xEE, 0x3C, 0x80};
  // A PPS is refused even though it is long enough, since its header does not mark an SPS.
  EXPECT_FALSE(os::sps_picture_size(pps));
  ByteVector zeros(64, 0);
  zeros[0] = 0x67;
  // A unit with an SPS header followed only by zero bytes is refused as well.
  EXPECT_FALSE(os::sps_picture_size(zeros));
}

// A 320 x 240 High-profile stream with B-frames (x264, bframes=3): its SPS, and the first bytes
// of its first seven slices in decode order with what ffmpeg's trace_headers reads in them.
const ByteVector B_FRAMES_SPS = {0x67, 0x64, 0x00, 0x0d, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
                                 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0xc0, 0xf1, 0x42, 0x99, 0x60};

TEST(ReadSps, GivesWhatSliceHeadersNeed) {
  auto sps = os::read_sps(B_FRAMES_SPS);
  ASSERT_TRUE(sps);
  EXPECT_EQ(sps->size, (os::PictureSize{320, 240}));
  // 300 macroblocks is 320 / 16 = 20 columns times 240 / 16 = 15 rows.
  EXPECT_EQ(sps->macroblocks, 300u);
  EXPECT_EQ(sps->log2_max_frame_num, 4u);
  EXPECT_EQ(sps->poc_type, 0u);
  EXPECT_EQ(sps->log2_max_poc_lsb, 6u);
  EXPECT_TRUE(sps->frame_mbs_only);
  EXPECT_FALSE(sps->separate_colour_planes);
}

TEST(ReadSliceHeader, ReadsRealSlicesAndRefusesImpossibleOnes) {
  auto sps = os::read_sps(B_FRAMES_SPS);
  ASSERT_TRUE(sps);
  struct Case {
    ByteVector slice;
    std::optional<os::SliceHeader> header;  // first_mb, type, PPS, frame_num, field, bottom, IDR, reference, POC
  };
  // Expected values follow the SliceHeader field order noted above; each nullopt case must be
  // refused.
  const Case cases[] = {
      {{0x65, 0x88, 0x84, 0x00, 0x27, 0xff, 0xfe, 0xd4}, os::SliceHeader{0, 7, 0, 0, false, false, true, true, 0}},
      {{0x41, 0x9a, 0x23, 0x6c, 0x42, 0xbf, 0xf3, 0xcd}, os::SliceHeader{0, 5, 0, 1, false, false, false, true, 6}},
      {{0x41, 0x9e, 0x41, 0x78, 0x84, 0xff, 0x94, 0x96}, os::SliceHeader{0, 6, 0, 2, false, false, false, true, 2}},
      {{0x01, 0x9e, 0x62, 0x6a, 0x42, 0x7f, 0x93, 0xe5}, os::SliceHeader{0, 6, 0, 3, false, false, false, false, 4}},
      {{0x41, 0x9a, 0x67, 0x49, 0xa8, 0x41, 0x68, 0x99}, os::SliceHeader{0, 5, 0, 3, false, false, false, true, 14}},
      {{0x41, 0x9e, 0x85, 0x45, 0x11, 0x2c, 0x2b, 0xff}, os::SliceHeader{0, 6, 0, 4, false, false, false, true, 10}},
      {{0x01, 0x9e, 0xa4, 0x74, 0x42, 0x7f, 0xc0, 0x85}, os::SliceHeader{0, 6, 0, 5, false, false, false, false, 8}},
      // first_mb_in_slice 300: one past the picture's last macroblock.
      {{0x41, 0x00, 0x96, 0x9a, 0x23, 0x6c}, std::nullopt},
      // slice_type 20.
      {{0x41, 0x85, 0x40, 0x12, 0x34, 0x56}, std::nullopt},
      // Ends inside the frame number.
      {{0x41, 0x9a}, std::nullopt},
      {{0x67, 0x9a, 0x23, 0x6c}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The parsed SPS supplies the field widths and the 300-macroblock limit that the slice is read
    // against.
    auto header = os::read_slice_header(c.slice, *sps);
    // Comparing has_value first means the dereferences below only happen when both sides hold a
    // header.
    ASSERT_EQ(header.has_value(), c.header.has_value()) << ::testing::PrintToString(c.slice);
    if (!header) continue;
    // The field and bottom members are left out of the comparison; the other seven members are
    // compared.
    EXPECT_EQ(std::tuple(header->first_mb, header->slice_type, header->pps_id, header->frame_num, header->idr,
                         header->reference, header->poc_lsb),
              std::tuple(c.header->first_mb, c.header->slice_type, c.header->pps_id, c.header->frame_num,
                         c.header->idr, c.header->reference, c.header->poc_lsb))
        << ::testing::PrintToString(c.slice);
  }
}

TEST(RandomAccess, IsAnIdrOrARecoveryPoint) {
  const ByteVector recovery_point = {0x06, 0x06, 0x01, 0xc4, 0x80};
  const ByteVector user_data = {0x06, 0x05, 0x02, 0xaa, 0xbb, 0x80};
  // A long user-data message (its size as 0xFF, 0x01) before the recovery point.
  ByteVector both = {0x06, 0x05, 0xFF, 0x01};
  // The 256 filler bytes match the coded size 0xFF + 0x01 = 256, so the recovery-point message
  // starts right after them.
  both.insert(both.end(), 256, 0x11);
  both.insert(both.end(), {0x06, 0x01, 0xc4, 0x80});
  ByteVector cut_short = both;
  // Cut at 100 bytes, the unit ends inside the user-data payload, so the recovery point behind it
  // is never reached.
  cut_short.resize(100);
  EXPECT_TRUE(os::has_recovery_point(recovery_point));
  EXPECT_FALSE(os::has_recovery_point(user_data));
  EXPECT_TRUE(os::has_recovery_point(both));
  EXPECT_FALSE(os::has_recovery_point(cut_short));
  // A lone SEI header with no message is not a recovery point.
  EXPECT_FALSE(os::has_recovery_point(ByteVector{0x06}));
  EXPECT_FALSE(os::has_recovery_point(ByteVector{0x41, 0x06, 0x01, 0xc4, 0x80})) << "no SEI";

  // is_random_access takes a whole Annex B access unit: an IDR slice makes it one, and so does a
  // recovery-point SEI before a non-IDR slice, but user data does not.
  EXPECT_TRUE(os::is_random_access(join({nal(0x67, 4), nal(0x65, 4)})));
  // The SEI vectors above have no start code, so one is put in front of them.
  EXPECT_TRUE(os::is_random_access(join({ByteVector{0, 0, 0, 1}, recovery_point, nal(0x41, 4)})));
  EXPECT_FALSE(os::is_random_access(join({ByteVector{0, 0, 0, 1}, user_data, nal(0x41, 4)})));
}

TEST(BeginsAccessUnit, FollowsTheOrderOfNalUnits) {
  struct Case {
    ByteVector unit;
    bool begins;
  };
  // Delimiters, SEI, parameter sets and type 14 open an access unit, and slices do only when
  // first_mb_in_slice is 0. End of sequence, filler and an empty unit do not.
  const Case cases[] = {
      {{0x09, 0xf0}, true},         // delimiter
      {{0x06, 0x05, 0x00}, true},   // SEI
      {{0x67, 0x42}, true},         // SPS
      {{0x68, 0xce}, true},         // PPS
      {{0x6e, 0x00}, true},         // type 14
      {{0x65, 0x88}, true},         // IDR slice, first_mb_in_slice 0
      {{0x41, 0x9a}, true},         // P slice, first_mb_in_slice 0
      {{0x41, 0x12}, false},        // first_mb_in_slice 8
      {{0x0a}, false},              // end of sequence
      {{0x0c, 0xff}, false},        // filler
      {{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(os::begins_access_unit(c.unit), c.begins) << ::testing::PrintToString(c.unit);
}

TEST(SampleDurations, ConvertsMicrosecondsTo90kHz) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> times;
    std::vector<std::uint32_t> durations;
  };
  // Worked numbers: 33,333 us x 90,000 / 1,000,000 = 2999.97 ticks, truncated to 2999, and 5 us
  // gives 0.45, raised to 1. 10,000 and 20,000 us give 900 and 1800. The last sample repeats the
  // duration before it, and a lone sample gets 3000.
  const Case cases[] = {
      {"none", {}, {}},
      {"lone sample", {0}, {3000}},
      {"30 fps", {0, 33'333}, {2999, 2999}},
      {"5 us apart is 1, not 0", {0, 5, 10}, {1, 1, 1}},
      {"uneven gaps, last repeats", {0, 10'000, 30'000}, {900, 1800, 1800}},
      {"a huge gap saturates", {0, std::uint64_t{1} << 62}, {0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_durations(c.times), c.durations) << c.name;
}

// A writer over memory with a key frame of fake NAL units: AUD, SPS, PPS, IDR.
class WriterTest : public ::testing::Test {
 protected:
  // SPS bytes that do not parse as a picture size, so the fallback size is used.
  ByteVector sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xFF, 0xFF};
  ByteVector pps = {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
  ByteVector aud = {0, 0, 0, 1, 0x09, 0xF0};
  // The one-sample file must hold exactly these five bytes after the start code, length-prefixed,
  // as its sample.
  ByteVector idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21, 0xA0};
  // A non-IDR slice used as the ordinary sample in later writes.
  ByteVector slice = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
  // Lays out the key frame as a stream sends it: delimiter, parameter sets, then the IDR slice.
  ByteVector key_frame() const { return join({aud, sps, pps, idr}); }

  // The store is shared with the opener and holds each written file's bytes by path, along with
  // flush and close counts.
  std::shared_ptr<testing::MemoryFiles> files = std::make_shared<testing::MemoryFiles>();

  // ts is the first time stamp in microseconds; later time stamps are measured from it.
  Mp4Writer start(std::uint64_t ts = 0, std::uint8_t rotation = 0, os::PictureSize size = {1170, 2532}) {
    auto writer = Mp4Writer::create("/rec", key_frame(), ts, size, rotation, testing::memory_opener(files));
    // The message is built from error() only when creation failed.
    EXPECT_TRUE(writer) << (writer ? "" : writer.error().message());
    return std::move(*writer);
  }
  // Takes the writer by value because finish consumes it; the returned path is the key for the
  // file's bytes in the store.
  ByteVector finish(Mp4Writer writer) {
    auto path = std::move(writer).finish();
    EXPECT_TRUE(path);
    return files->files.at(*path);
  }
  // Returns the box's payload; a missing box fails the expectation and yields an empty span.
  static std::span<const std::uint8_t> box(const ByteVector& file, const std::string& path) {
    auto found = find_box(file, path);
    EXPECT_TRUE(found) << path;
    return found.value_or(std::span<const std::uint8_t>{});
  }
  // Prefix of the sample-table boxes under the video track.
  static constexpr const char* STBL = "moov/trak/mdia/minf/stbl/";
};

TEST_F(WriterTest, LoneKeyFrameMakesAOneSampleFile) {
  ByteVector file = finish(start());
  // Finishing flushes and closes the file once.
  EXPECT_EQ(files->flushed, 1);
  EXPECT_EQ(files->closed, 1);

  const ByteVector ftyp = {0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
                           'i', 's', 'o', 'm', 'i', 's', 'o', '2', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'};
  // ftyp has major brand isom and minor version 0x200, then the compatible brands isom, iso2, avc1
  // and mp41.
  EXPECT_EQ(ByteVector(file.begin(), file.begin() + 32), ftyp);
  // mdat's 32-bit size field is 1, so a 64-bit size follows the type at offset 40. That makes the
  // mdat header 16 bytes, and the first sample begins at offset 48.
  EXPECT_EQ(be32(file, 32), 1u);
  // The sample holds only the IDR slice, length-prefixed.
  const ByteVector sample = {0, 0, 0, 5, 0x65, 0x88, 0x84, 0x21, 0xA0};
  // The delimiter and parameter sets are left out of the sample; the parameter sets appear in avcC
  // below.
  EXPECT_EQ(ByteVector(file.begin() + 48, file.begin() + 57), sample);
  auto moov = find_box(file, "moov");
  ASSERT_TRUE(moov);
  // moov comes last, so mdat runs from offset 32 up to it. Its 64-bit size is the file size minus
  // ftyp's 32 bytes minus moov's payload and 8-byte header, which counts mdat's own header.
  EXPECT_EQ(be64(file, 40), file.size() - 32 - (moov->size() + 8));

  // One 3000-tick sample lasts 3000 / 90 = 33.3 ms, stored as 33 in mvhd's duration and in tkhd's.
  EXPECT_EQ(be32(box(file, "moov/mvhd"), 16), 33u);
  EXPECT_EQ(be32(box(file, "moov/trak/tkhd"), 20), 33u);
  auto stts = box(file, std::string(STBL) + "stts");
  // stts payload: version and flags 0, then one entry of one sample lasting 0x0BB8 = 3000 ticks.
  EXPECT_EQ(ByteVector(stts.begin(), stts.end()), (ByteVector{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x0B, 0xB8}));
  auto stss = box(file, std::string(STBL) + "stss");
  // stss has one entry, naming sample 1 as the sync sample.
  EXPECT_EQ(be32(stss, 4), 1u);
  EXPECT_EQ(be32(stss, 8), 1u);
  auto co64 = box(file, std::string(STBL) + "co64");
  EXPECT_EQ(be32(co64, 4), 1u);
  // co64 has one chunk, at offset 48, where the sample starts.
  EXPECT_EQ(be64(co64, 8), 48u);
  auto stsz = box(file, std::string(STBL) + "stsz");
  // stsz holds the sample count at 8 and the first size at 12: 9 bytes, a 4-byte length plus the
  // 5-byte IDR.
  EXPECT_EQ(be32(stsz, 8), 1u);
  EXPECT_EQ(be32(stsz, 12), 9u);

  // avcC carries the parameter sets: stsd (8) + avc1 header (8) + 78 bytes of avc1 fields.
  auto stsd = box(file, std::string(STBL) + "stsd");
  // Skips stsd's version, flags and entry count (8 bytes), the avc1 box header (8) and its 78
  // bytes of fixed fields to reach avc1's child boxes.
  auto avcc = find_box(stsd.subspan(8 + 8 + 78), "avcC");
  ASSERT_TRUE(avcc);
  // avcC: version 1, then profile, compatibility and level copied from the three SPS bytes after
  // its header. Next come 0xFF for 4-byte lengths and 0xE1 for one SPS, then the 6-byte SPS, a
  // count of one PPS and the 4-byte PPS.
  const ByteVector expected_avcc = {1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 6, 0x67, 0x64, 0x00, 0x1F, 0xFF, 0xFF,
                                    1, 0, 4, 0x68, 0xEE, 0x3C, 0x80};
  EXPECT_EQ(ByteVector(avcc->begin(), avcc->end()), expected_avcc);
}

TEST_F(WriterTest, DurationsFollowTheTimeStamps) {
  Mp4Writer writer = start(1'000'000);
  ASSERT_TRUE(writer.write_sample(slice, 1'033'333));
  // The time is measured from the first time stamp: 1,033,333 - 1,000,000 = 33,333.
  EXPECT_EQ(writer.last_sample_time_us(), 33'333u);
  ByteVector file = finish(std::move(writer));
  auto stts = box(file, std::string(STBL) + "stts");
  EXPECT_EQ(be32(stts, 4), 1u);
  EXPECT_EQ(be32(stts, 8), 2u);
  // Both samples last 2999 ticks: the 33,333 us gap converts to 2999, and the last sample repeats
  // it.
  EXPECT_EQ(be32(stts, 12), 2999u);
  // The mdhd duration is the sum, 5998 ticks at the 90 kHz time scale.
  EXPECT_EQ(be32(box(file, "moov/trak/mdia/mdhd"), 16), 5998u);
  // mvhd counts milliseconds: 5998 / 90 = 66.6, kept as 66.
  EXPECT_EQ(be32(box(file, "moov/mvhd"), 16), 66u);
}

TEST_F(WriterTest, RepeatedAndEarlyTimeStampsStillIncrease) {
  Mp4Writer writer = start(1000);
  ASSERT_TRUE(writer.write_sample(slice, 1000));  // equal: previous + 1
  ASSERT_TRUE(writer.write_sample(slice, 10));    // before the first: 0, then previous + 1
  ASSERT_TRUE(writer.write_sample(slice, 1000 + 100'000));
  ByteVector file = finish(std::move(writer));
  // Times 0, 1, 2, 100000 us: durations 1, 1, 8999 (100000 - 2 us), and 8999 again.
  auto stts = box(file, std::string(STBL) + "stts");
  // Two runs: two samples of 1 tick, then two of 8999, since 99,998 us x 0.09 = 8999.82 truncates
  // to 8999.
  ASSERT_EQ(be32(stts, 4), 2u);
  EXPECT_EQ(be32(stts, 8), 2u);
  EXPECT_EQ(be32(stts, 12), 1u);
  EXPECT_EQ(be32(stts, 16), 2u);
  EXPECT_EQ(be32(stts, 20), 8999u);
}

TEST_F(WriterTest, LongDurationsUseVersionOneOnlyWhereNeeded) {
  Mp4Writer writer = start(0);
  // A gap of 2^40 us is about 9.9e10 ticks, far past 32 bits, so it saturates at 0xFFFFFFFF.
  ASSERT_TRUE(writer.write_sample(slice, std::uint64_t{1} << 40));
  ByteVector file = finish(std::move(writer));
  // Each gap saturates at 0xFFFFFFFF ticks; their sum needs 64 bits in mdhd, while the
  // movie duration in ms still fits version 0.
  auto mdhd = box(file, "moov/trak/mdia/mdhd");
  // Version 1 of mdhd puts the time scale at offset 20 and a 64-bit duration at 24.
  EXPECT_EQ(mdhd[0], 1);
  EXPECT_EQ(be32(mdhd, 20), 90000u);
  EXPECT_EQ(be64(mdhd, 24), 2 * std::uint64_t{0xFFFFFFFF});
  auto mvhd = box(file, "moov/mvhd");
  // The movie lasts 8,589,934,590 x 1000 / 90000 = 95,443,717 ms, which fits 32 bits, so mvhd
  // stays version 0.
  EXPECT_EQ(mvhd[0], 0);
  EXPECT_EQ(be32(mvhd, 16), 2 * std::uint64_t{0xFFFFFFFF} * 1000 / 90000);
}

TEST_F(WriterTest, UnitsWithoutASliceAddNoSample) {
  Mp4Writer writer = start();
  const ByteVector sei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
  // Parameter sets equal to the current ones, a lone SEI, and a delimiter with SEI carry no slice,
  // so each returns Done without adding a sample.
  for (const auto& unit : {join({aud, sps, pps}), sei, join({aud, sei})}) {
    auto written = writer.write_sample(unit, 40'000);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, Mp4Writer::Written::Done);
  }
  // Only the starting key frame was written.
  EXPECT_EQ(writer.sample_count(), 1u);
}

TEST_F(WriterTest, NewSpsOrPpsRestartsWithoutWriting) {
  const ByteVector other_sps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xAB, 0xCD};
  const ByteVector other_pps = {0, 0, 0, 1, 0x68, 0xEB, 0xE3, 0xCB};
  // One case changes the SPS and the other the PPS. Either makes write_sample return Restart, and
  // the unit carrying the new set is not added.
  for (const auto& unit : {join({other_sps, pps, idr}), join({sps, other_pps, idr})}) {
    Mp4Writer writer = start();
    auto written = writer.write_sample(unit, 40'000);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, Mp4Writer::Written::Restart);
    EXPECT_EQ(writer.sample_count(), 1u);
    ByteVector file = finish(std::move(writer));
    EXPECT_EQ(be32(box(file, std::string(STBL) + "stsz"), 8), 1u);
    // Both iterations write to /rec, so the store is emptied before the next writer starts.
    files->files.clear();
  }
}

TEST_F(WriterTest, SyncSamplesAreTheKeyFramesRecoveryPointsIncluded) {
  const ByteVector recovery_point = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0xc4, 0x80};
  Mp4Writer writer = start();
  ASSERT_TRUE(writer.write_sample(slice, 1));
  ASSERT_TRUE(writer.write_sample(join({aud, sps, pps, idr}), 2));
  ASSERT_TRUE(writer.write_sample(slice, 3));
  ASSERT_TRUE(writer.write_sample(join({recovery_point, slice}), 4));
  ByteVector file = finish(std::move(writer));
  auto stss = box(file, std::string(STBL) + "stss");
  // Samples are numbered from 1: the starting key frame is 1, the second key frame 3, and the
  // slice behind the recovery point 5.
  ASSERT_EQ(be32(stss, 4), 3u);
  EXPECT_EQ(be32(stss, 8), 1u);
  EXPECT_EQ(be32(stss, 12), 3u);
  EXPECT_EQ(be32(stss, 16), 5u);

  // An intra-refresh stream has no IDR: its recordings start at a recovery point.
  auto refreshed = Mp4Writer::create("/rec", join({sps, pps, recovery_point, slice}), 0, {64, 48}, 0,
                                     testing::memory_opener(files));
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  // The entry count at offset 4 is 1: the first sample is the only sync sample.
  EXPECT_EQ(be32(box(finish(std::move(*refreshed)), std::string(STBL) + "stss"), 4), 1u);
}

TEST(CompositionOffsets, PresentEachSampleAtTheDecodeTimeOfItsRank) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> durations;
    std::vector<std::size_t> ranks;
    std::vector<std::uint32_t> offsets;
  };
  // Worked I P B case: decode times are 0, 3000 and 6000, and each sample is shown at the decode
  // time of its rank. That gives offsets 0, 6000 - 3000 and 3000 - 6000, all raised by 3000 so
  // that none is negative. Samples already in rank order, and ranks whose count differs from the
  // samples', give an empty list.
  const Case cases[] = {
      {"in decode order", {3000, 3000, 3000}, {0, 1, 2}, {}},
      {"one B-frame: I P B", {3000, 3000, 3000}, {0, 2, 1}, {3000, 6000, 0}},
      {"I P B B", {3000, 3000, 3000, 3000}, {0, 3, 1, 2}, {3000, 9000, 0, 0}},
      {"uneven durations", {1000, 2000, 3000}, {0, 2, 1}, {2000, 4000, 0}},
      {"ranks that do not fit the samples", {3000, 3000}, {1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(composition_offsets(c.durations, c.ranks), c.offsets) << c.name;
}

TEST_F(WriterTest, BFramesGetCompositionOffsetsAndAnEditListFromTheirPictureOrder) {
  // The slices of B_FRAMES_SPS's stream in decode order (picture order counts 0, 6, 2, 4, 14,
  // 10, 8), each sent with its presentation time, as a phone's encoder gives it: pictures 0,
  // 3, 1, 2, 7, 5, 4 at 30 per second.
  const ByteVector b_sps = join({{0, 0, 0, 1}, B_FRAMES_SPS});
  const std::vector<ByteVector> slices = {
      {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x27, 0xff, 0xfe, 0xd4},
      {0, 0, 0, 1, 0x41, 0x9a, 0x23, 0x6c, 0x42, 0xbf, 0xf3, 0xcd},
      {0, 0, 0, 1, 0x41, 0x9e, 0x41, 0x78, 0x84, 0xff, 0x94, 0x96},
      {0, 0, 0, 1, 0x01, 0x9e, 0x62, 0x6a, 0x42, 0x7f, 0x93, 0xe5},
      {0, 0, 0, 1, 0x41, 0x9a, 0x67, 0x49, 0xa8, 0x41, 0x68, 0x99},
      {0, 0, 0, 1, 0x41, 0x9e, 0x85, 0x45, 0x11, 0x2c, 0x2b, 0xff},
      {0, 0, 0, 1, 0x01, 0x9e, 0xa4, 0x74, 0x42, 0x7f, 0xc0, 0x85},
  };
  // Presentation slots in decode order, 33,333 us apart; the fifth slice is shown at slot 7.
  const std::uint64_t shown_at[] = {0, 3, 1, 2, 7, 5, 4};
  // The key frame carries the real SPS, so the writer can read each slice's picture order count
  // against it.
  auto writer = Mp4Writer::create("/rec", join({b_sps, pps, slices[0]}), 1'000'000, {320, 240}, 0,
                                  testing::memory_opener(files));
  ASSERT_TRUE(writer);
  for (std::size_t i = 1; i < slices.size(); ++i) ASSERT_TRUE(writer->write_sample(slices[i], 1'000'000 + shown_at[i] * 33'333));
  // The value equals the fifth slice's time stamp, 7 x 33,333, not that of the last slice written.
  EXPECT_EQ(writer->last_sample_time_us(), 7u * 33'333);
  ByteVector file = finish(std::move(*writer));

  // Decode times are the time stamps in order (frames 0, 1, 2, 3, 4, 5, 7): 2999 ticks apart,
  // the last gap twice that.
  auto stts = box(file, std::string(STBL) + "stts");
  ASSERT_EQ(be32(stts, 4), 2u);
  // The sorted time stamps are 33,333 us apart up to frame 5, then 66,666 us apart to frame 7.
  // That gives five durations of 2999 ticks, then two of 5999 as the last one repeats.
  EXPECT_EQ(std::pair(be32(stts, 8), be32(stts, 12)), std::pair(5u, 2999u));
  EXPECT_EQ(std::pair(be32(stts, 16), be32(stts, 20)), std::pair(2u, 5999u));
  // Decode at 0, 2999, 5998, 8997, 11996, 14995, 20994; shown at those of ranks 0, 3, 1, 2,
  // 6, 5, 4, all moved by 8998 so that none comes before its decoding.
  auto ctts = box(file, std::string(STBL) + "ctts");
  // Raw offsets are 0, 5998, -2999, -2999, 8998, 0 and -8998. Adding 8998 gives 8998, 14996, 5999,
  // 5999, 17996, 8998 and 0, with the two equal values merged into one run.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> runs = {{1, 8998}, {1, 14996}, {2, 5999},
                                                                      {1, 17996}, {1, 8998}, {1, 0}};
  ASSERT_EQ(be32(ctts, 4), runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(std::pair(be32(ctts, 8 + 8 * k), be32(ctts, 12 + 8 * k)), runs[k]) << "run " << k;
  }
  // The presentation starts with picture 0, at 8998.
  auto elst = box(file, "moov/trak/edts/elst");
  EXPECT_EQ(be32(elst, 4), 1u);
  // The single edit lasts as long as the movie, as given in mvhd.
  EXPECT_EQ(be32(elst, 8), be32(box(file, "moov/mvhd"), 16));
  // The edit starts at media time 8998, the amount every offset was raised by, so picture 0 is
  // shown first.
  EXPECT_EQ(be32(elst, 12), 8998u);
}

TEST_F(WriterTest, PicturesInDecodeOrderGetNoOffsetsNorEditList) {
  Mp4Writer writer = start();
  ASSERT_TRUE(writer.write_sample(slice, 33'333));
  ByteVector file = finish(std::move(writer));
  // Samples already in presentation order leave out both ctts and the edit list.
  EXPECT_FALSE(find_box(file, std::string("moov/trak/mdia/minf/stbl/ctts")));
  EXPECT_FALSE(find_box(file, "moov/trak/edts"));
}

TEST_F(WriterTest, RotationSetsTheTrackMatrix) {
  // The track width and height in 16.16 fixed point.
  const std::uint32_t W = 1170u << 16, H = 2532u << 16;
  // Each row is a, b, u, c, d, v, x, y, w. In 16.16, 0x00010000 is 1 and 0xFFFF0000 is -1, and w
  // is 1 in 2.30. Rotation r turns the picture by r quarter turns, and x and y move it back into
  // positive coordinates.
  const std::array<std::array<std::uint32_t, 9>, 4> matrices = {{
      {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000},
      {0, 0x00010000, 0, 0xFFFF0000, 0, 0, H, 0, 0x40000000},
      {0xFFFF0000, 0, 0, 0, 0xFFFF0000, 0, W, H, 0x40000000},
      {0, 0xFFFF0000, 0, 0x00010000, 0, 0, 0, W, 0x40000000},
  }};
  for (std::uint8_t r = 0; r < 4; ++r) {
    ByteVector file = finish(start(0, r, {1170, 2532}));
    auto tkhd = box(file, "moov/trak/tkhd");
    // tkhd's matrix is at payload offset 40, and the track size at 76 and 80 keeps the unrotated
    // size.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(be32(tkhd, 40 + 4 * i), matrices[r][i]) << "r " << int(r) << " entry " << i;
    EXPECT_EQ(be32(tkhd, 76), W);
    EXPECT_EQ(be32(tkhd, 80), H);
    auto mvhd = box(file, "moov/mvhd");
    // Only the track turns; the movie matrix stays the identity.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(be32(mvhd, 36 + 4 * i), matrices[0][i]);
    auto stsd = box(file, std::string(STBL) + "stsd");
    // avc1's width and height, 24 and 26 bytes past its box header, keep the coded, unrotated
    // size.
    EXPECT_EQ(stsd[8 + 8 + 24] << 8 | stsd[8 + 8 + 25], 1170);
    EXPECT_EQ(stsd[8 + 8 + 26] << 8 | stsd[8 + 8 + 27], 2532);
    files->files.clear();
  }
}

TEST_F(WriterTest, KeyFrameWithoutParameterSetsStartsNothing) {
  // None of these starts has both parameter sets and an IDR or recovery point: delimiter and IDR,
  // SPS and IDR, and SPS and PPS before a plain slice.
  for (const auto& unit : {join({aud, idr}), join({sps, idr}), join({sps, pps, slice})}) {
    auto writer = Mp4Writer::create("/rec", unit, 0, {64, 48}, 0, testing::memory_opener(files));
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error().message(), "a recording starts at a keyframe with SPS and PPS");
  }
  // A refused start leaves no file in the store.
  EXPECT_TRUE(files->files.empty());
}

TEST_F(WriterTest, FailedWriteStopsTheWriterAndFinishKeepsWhatReachedTheFile) {
  // Units bigger than the buffer go to the sink at once, so the injected failure shows here.
  testing::TempDir dir;
  auto writer =
      Mp4Writer::create(dir.path(), key_frame(), 0, {64, 48}, 0, testing::failing_opener(testing::Step::Write, 3));
  ASSERT_TRUE(writer);
  ByteVector big = join({nal(0x41, 3 * WRITE_BUFFER_SIZE)});
  EXPECT_TRUE(writer->write_sample(big, 1));  // writes 1 (the buffered start) and 2 (the unit)
  auto failed = writer->write_sample(big, 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "injected write failure");
  // Once a write has failed, a later write_sample is refused too.
  EXPECT_FALSE(writer->write_sample(slice, 3));
  auto path = std::move(*writer).finish();
  ASSERT_TRUE(path);
  auto file = testing::read_bytes(*path);
  auto stsz = testing::find_box(file, "moov/trak/mdia/minf/stbl/stsz");
  ASSERT_TRUE(stsz);
  // finish still writes moov for the samples that reached the file: the key frame and the first
  // big unit, but not the one whose write failed.
  EXPECT_EQ(testing::be32(*stsz, 8), 2u) << "the key frame and the first large unit";
}

}  // namespace
}  // namespace orvelle::media
