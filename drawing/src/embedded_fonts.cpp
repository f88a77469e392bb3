#include "orvelle/drawing/embedded_fonts.h"

#include <cstddef>

// The assembler pulls the installed font files in whole; the paths come from the build.
// It ends in .text rather than .previous, which PE assemblers lack; top-level asm comes
// before any code of this file, so the compiler sets its own section afterwards.
#ifdef _WIN32
#define ORVELLE_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#else
#define ORVELLE_READ_ONLY_SECTION ".section .rodata\n"
#endif
#define ORVELLE_EMBED(symbol, path)                                                   \
  __asm__(ORVELLE_READ_ONLY_SECTION ".balign 16\n.global " #symbol "_begin\n" #symbol \
          "_begin:\n.incbin \"" path "\"\n.global " #symbol "_end\n" #symbol "_end:\n" \
          ".byte 0\n.text\n");                                                    \
  extern "C" const char symbol##_begin[];                                             \
  extern "C" const char symbol##_end[];

ORVELLE_EMBED(orvelle_font_ui_400, ORVELLE_FONT_UI_400)
ORVELLE_EMBED(orvelle_font_ui_500, ORVELLE_FONT_UI_500)
ORVELLE_EMBED(orvelle_font_ui_600, ORVELLE_FONT_UI_600)
ORVELLE_EMBED(orvelle_font_mono_500, ORVELLE_FONT_MONO_500)
ORVELLE_EMBED(orvelle_font_mono_600, ORVELLE_FONT_MONO_600)

namespace orvelle::drawing {

namespace {

std::string_view span(const char* begin, const char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

const EmbeddedFace* embedded_faces() {
  static const EmbeddedFace faces[EMBEDDED_FACE_COUNT] = {
      {"ui-400", span(orvelle_font_ui_400_begin, orvelle_font_ui_400_end)},
      {"ui-500", span(orvelle_font_ui_500_begin, orvelle_font_ui_500_end)},
      {"ui-600", span(orvelle_font_ui_600_begin, orvelle_font_ui_600_end)},
      {"mono-500", span(orvelle_font_mono_500_begin, orvelle_font_mono_500_end)},
      {"mono-600", span(orvelle_font_mono_600_begin, orvelle_font_mono_600_end)},
  };
  return faces;
}

}  // namespace orvelle::drawing
