#pragma once
// The five faces built into the program (face index 0 each).
#include <string_view>

namespace orvelle::drawing {

struct EmbeddedFace {
  std::string_view name;   // also its family name: "ui-400", "ui-500", "ui-600", "mono-500", "mono-600"
  std::string_view bytes;  // static storage
};

// In the order above.
const EmbeddedFace* embedded_faces();
inline constexpr int EMBEDDED_FACE_COUNT = 5;

}  // namespace orvelle::drawing
