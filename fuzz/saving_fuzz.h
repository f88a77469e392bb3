#pragma once
// The recording step driven by arbitrary bytes, files kept in memory. Used by the libFuzzer
// target and by the bounded run in the test suite.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::fuzz {

struct FinishedRecording {
  std::vector<std::uint8_t> bytes;
  std::size_t samples = 0;
};

// Input: byte 0 = rotation, bytes 1-4 = decoded width and height (u16 each), then records of
// [u8 time step][u24 length][access unit]. Aborts when a written file breaks the layout.
std::vector<FinishedRecording> record_input(const std::uint8_t* data, std::size_t size);

}  // namespace orvelle::fuzz
