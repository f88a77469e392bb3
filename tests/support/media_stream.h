#pragma once
// Real H.264 streams made with the system encoder, for the decoder and session tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orvelle/os/h264.h"
#include "orvelle/link/phone_sender.h"

namespace orvelle::testing {

struct EncodedUnit {
  std::uint64_t time_us = 0;
  std::vector<std::uint8_t> bytes;
  bool key_frame = false;
};

// `count` frames of the test pattern at width x height, one IDR every `key_interval` frames.
inline std::vector<EncodedUnit> encode_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t count,
                                               std::uint32_t key_interval = 30) {
  os::H264EncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.key_frame_interval = key_interval;
  auto encoder = os::H264EncoderTransform::create(settings);
  if (!encoder) {
    ADD_FAILURE() << encoder.error().message();
    return {};
  }
  std::vector<EncodedUnit> units;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int64_t time = std::int64_t{i} * link::TEST_FRAME_DURATION;
    auto sent = (*encoder)->process_input(link::test_pattern(i, width, height), time, link::TEST_FRAME_DURATION);
    if (!sent) {
      ADD_FAILURE() << sent.error().message();
      return units;
    }
    while (true) {
      auto sample = (*encoder)->process_output();
      if (!sample) {
        ADD_FAILURE() << sample.error().message();
        return units;
      }
      if (!*sample) break;
      units.push_back({static_cast<std::uint64_t>((*sample)->time.value_or(time) / 10), std::move((*sample)->bytes),
                       (*sample)->key_frame});
    }
  }
  return units;
}

}  // namespace orvelle::testing
