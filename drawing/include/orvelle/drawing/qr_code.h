#pragma once
// QR symbols for short texts (the download page's address), over libqrcodegencpp.
#include <cstdint>
#include <string_view>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::drawing {

struct QrSymbol {
  int size = 0;                      // modules per side
  int version = 0;                   // 1 to 40
  char level = 'M';                  // error correction: 'L', 'M', 'Q' or 'H'
  std::vector<std::uint8_t> dark;    // size * size, row by row; 1 = dark
  bool is_dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x] != 0; }
};

// The most compact single segment mode, level Medium raised while the version stays, the
// smallest version, the mask by penalty. Fails only for a text too long for version 40.
Result<QrSymbol> encode_qr(std::string_view text);

// The symbol as size x size straight RGBA, one pixel a module, no quiet zone:
// dark #111419, light white.
std::vector<std::uint8_t> qr_pixels(const QrSymbol& symbol);

}  // namespace orvelle::drawing
