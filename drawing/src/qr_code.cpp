/*
 * Encodes text as a QR symbol with the qrcodegen library, then turns the symbol's module grid into
 * an opaque RGBA image with one pixel per module.
 */
#include "orvelle/drawing/qr_code.h"

#include <qrcodegen/qrcodegen.hpp>

#include <exception>
#include <string>

namespace orvelle::drawing {

Result<QrSymbol> encode_qr(std::string_view text) {
  try {
    auto segments = qrcodegen::QrSegment::makeSegments(std::string(text).c_str());
    // Medium correction at least, any version from 1 to 40, automatic mask; the final true lets
    // the library raise the correction level when the data still fits the same version, so level
    // may come out above 'M'.
    auto code = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, true);
    QrSymbol symbol;
    symbol.size = code.getSize();
    symbol.version = code.getVersion();
    switch (code.getErrorCorrectionLevel()) {
      case qrcodegen::QrCode::Ecc::LOW: symbol.level = 'L'; break;
      case qrcodegen::QrCode::Ecc::MEDIUM: symbol.level = 'M'; break;
      case qrcodegen::QrCode::Ecc::QUARTILE: symbol.level = 'Q'; break;
      case qrcodegen::QrCode::Ecc::HIGH: symbol.level = 'H'; break;
    }
    // Row-major, one byte per module: 1 dark, 0 light.
    symbol.dark.resize(static_cast<std::size_t>(symbol.size) * symbol.size);
    for (int y = 0; y < symbol.size; ++y)
      for (int x = 0; x < symbol.size; ++x)
        symbol.dark[static_cast<std::size_t>(y) * symbol.size + x] = code.getModule(x, y) ? 1 : 0;
    return symbol;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::vector<std::uint8_t> qr_pixels(const QrSymbol& symbol) {
  // Starts white and opaque; dark modules change only RGB, so alpha stays 255.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(symbol.size) * symbol.size * 4, 255);
  for (std::size_t i = 0; i < symbol.dark.size(); ++i) {
    if (!symbol.dark[i]) continue;
    rgba[i * 4] = 0x11;
    rgba[i * 4 + 1] = 0x14;
    rgba[i * 4 + 2] = 0x19;
  }
  return rgba;
}

}  // namespace orvelle::drawing
