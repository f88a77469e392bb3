#pragma once
// Renders SVG text with rsvg-convert, the independent renderer the tests compare against.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "orvelle/media/png.h"
#include "orvelle/drawing/raster.h"
#include "test_support.h"

namespace orvelle::testing {

// Premultiplied, like render_svg; empty when rsvg-convert fails.
inline drawing::raster::Pixmap render_with_rsvg(std::string_view svg, std::uint32_t size) {
  // Test cases run in parallel processes: a random folder name keeps them apart.
  auto dir = std::filesystem::temp_directory_path() / ("orvelle-svg-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  auto in = dir / "in.svg", out = dir / "out.png";
  std::ofstream(in) << svg;
  // Under Wine, the host's rsvg-convert (testing::run).
  std::string command = "rsvg-convert -w " + std::to_string(size) + " -h " + std::to_string(size) + " -o " +
                        testing::quote(out) + " " + testing::quote(in);
  if (!testing::run(command)) return {};
  std::stringstream bytes;
  {
    std::ifstream file(out, std::ios::binary);
    bytes << file.rdbuf();
  }  // closed first: Windows removes no file that is open
  std::filesystem::remove_all(dir);
  auto picture = media::decode_png(bytes.str());
  if (!picture) return {};
  drawing::raster::Pixmap pixmap(picture->width, picture->height);
  for (std::size_t i = 0; i < picture->rgba.size(); i += 4) {
    int a = picture->rgba[i + 3];
    for (int c = 0; c < 3; ++c) pixmap.rgba[i + c] = static_cast<std::uint8_t>((picture->rgba[i + c] * a + 127) / 255);
    pixmap.rgba[i + 3] = static_cast<std::uint8_t>(a);
  }
  return pixmap;
}

}  // namespace orvelle::testing
