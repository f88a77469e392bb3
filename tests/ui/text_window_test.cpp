// The window draws Korean, Japanese and Chinese text, names in any script, the texts'
// punctuation and the screens' signs with the installed fonts, from the second frame on:
// each probe differs from the background and from a "?" drawn alike. The code digits at 96
// points have sharp edges. Runs the real window shell (under xvfb-run); exits 0 when every
// probe passes.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "orvelle/os/exit.h"
#include "orvelle/ui/font_setup.h"
#include "orvelle/shell/shell.h"

namespace {

using namespace orvelle;

constexpr float CELL_W = 300, CELL_H = 60, FONT_SIZE = 32;
constexpr float DIGIT_SIZE = 96, DIGIT_TOP = 10;
// Glyph edges this many pixels wide at most: the 96-point digits baked at their own size,
// not a small bake scaled up.
constexpr int MAX_EDGE_RAMP = 2;
struct Probe {
  std::string_view text;
  std::string_view lookalike;  // what the same number of missing glyphs draws
};
const Probe PROBES[] = {
    {"한국어", "???"}, {"日本語", "???"}, {"简体中文", "????"}, {"繁體中文", "????"},
    {"—", "?"},       {"“", "?"},       {"→", "?"},          {"←", "?"},
    {"…", "?"},       {"–", "?"},       {"’", "?"},
    // Names are drawn whatever their script, and none of these is among the language's texts.
    {"客厅电脑", "????"}, {"Комп", "????"}, {"Ελλάδα", "??????"}, {"太郎のiPhone", "???iPhone"},
    {"민수의 iPhone", "??? iPhone"}, {"■", "?"},
    // Hebrew is in none of the interface faces: the face comes from the system font lookup.
    {"שלום", "????"},
};
constexpr int PROBE_COUNT = sizeof PROBES / sizeof PROBES[0];

shell::Rect cell(int column, int row) {
  return shell::Rect::from_min_size({column * CELL_W, row * CELL_H}, {CELL_W, CELL_H});
}

struct Outcome {
  bool done = false;
  int failures = 0;
};

class TextApp final : public shell::App {
 public:
  explicit TextApp(Outcome& result) : result_(result) {}
  std::array<float, 4> clear_color() const override { return {0, 0, 0, 1}; }
  void frame_update(shell::Frame& frame) override {
    for (const auto& event : frame.events())
      if (const auto* shot = std::get_if<shell::ScreenshotEvent>(&event)) check(frame, *shot);
    shell::Painter painter = frame.painter();
    painter.rect_filled(frame.screen_rect(), 0, shell::BLACK);
    for (int i = 0; i < PROBE_COUNT; ++i) {
      painter.text(cell(0, i).min, shell::Align::LeftTop, PROBES[i].text, {shell::PROPORTIONAL, FONT_SIZE},
                   shell::WHITE);
      painter.text(cell(1, i).min, shell::Align::LeftTop, PROBES[i].lookalike, {shell::PROPORTIONAL, FONT_SIZE},
                   shell::WHITE);
    }
    painter.text({2 * CELL_W + 20, DIGIT_TOP}, shell::Align::LeftTop, "1111", {"mono-600", DIGIT_SIZE}, shell::WHITE);
    // At most one frame may show a fallback: the names drawn in the first are baked for the second.
    if (++frames_ == 2) frame.screenshot(0);
    if (frames_ > 60) {  // no picture came
      result_.failures = 1;
      frame.close();
    }
    frame.request_repaint();
  }

 private:
  void check(shell::Frame& frame, const shell::ScreenshotEvent& shot) {
    float scale = static_cast<float>(shot.width) / frame.screen_rect().width();
    auto lit = [&](shell::Rect r, std::vector<bool>& mask) {
      int count = 0;
      for (int y = int(r.min.y * scale); y < int(r.max.y * scale) && y < int(shot.height); ++y)
        for (int x = int(r.min.x * scale); x < int(r.max.x * scale) && x < int(shot.width); ++x) {
          bool on = shot.rgba[(std::size_t(y) * shot.width + x) * 4] > 96;
          mask.push_back(on);
          count += on;
        }
      return count;
    };
    for (int i = 0; i < PROBE_COUNT; ++i) {
      std::vector<bool> text_mask, lookalike_mask;
      int text_lit = lit(cell(0, i), text_mask);
      lit(cell(1, i), lookalike_mask);
      int differ = 0;
      for (std::size_t p = 0; p < text_mask.size() && p < lookalike_mask.size(); ++p)
        differ += text_mask[p] != lookalike_mask[p];
      bool ok = text_lit > 10 && differ > 10;
      std::fprintf(stderr, "%s %.*s: %d lit, %d differ from its lookalike\n", ok ? "ok" : "FAIL",
                   int(PROBES[i].text.size()), PROBES[i].text.data(), text_lit, differ);
      result_.failures += !ok;
    }
    check_digit_edges(shot, scale);
    result_.done = true;
    frame.close();
  }

  // Along rows through the middle of the digits' stems, every ramp from dark to light is
  // at most MAX_EDGE_RAMP pixels of intermediate grey.
  void check_digit_edges(const shell::ScreenshotEvent& shot, float scale) {
    int longest = 0, edges = 0;
    for (int y = int((DIGIT_TOP + DIGIT_SIZE * 0.45f) * scale); y < int((DIGIT_TOP + DIGIT_SIZE * 0.6f) * scale); ++y) {
      int ramp = 0;
      for (int x = int((2 * CELL_W + 20) * scale); x < int(shot.width); ++x) {
        int v = shot.rgba[(std::size_t(y) * shot.width + x) * 4];
        if (v > 25 && v < 230) {
          ++ramp;
        } else {
          if (ramp > 0) ++edges;
          longest = std::max(longest, ramp);
          ramp = 0;
        }
      }
    }
    bool ok = edges > 0 && longest <= MAX_EDGE_RAMP * scale;
    std::fprintf(stderr, "%s 96-point digits: %d edges, the widest %d pixels\n", ok ? "ok" : "FAIL", edges, longest);
    result_.failures += !ok;
  }

  Outcome& result_;
  int frames_ = 0;
};

}  // namespace

int main() {
  Outcome result;
  shell::WindowOptions options;
  options.title = "fonts";
  options.inner_width = 3 * CELL_W + 40;
  options.inner_height = PROBE_COUNT * CELL_H;
  auto create = [&](shell::CreationContext& context) -> orvelle::Result<std::unique_ptr<shell::App>> {
    // Japanese with every face: the Japanese, Korean and Chinese fallbacks all in the family.
    ui::install_fonts(*context.frame, program::Language::Ja, true);
    return std::make_unique<TextApp>(result);
  };
  auto outcome = shell::run("fonts", options, create);
  int status = result.done && result.failures == 0 ? 0 : 1;
  if (!outcome) {
    std::fprintf(stderr, "window: %s\n", outcome.error().message().c_str());
    status = 1;
  }
  // Ends like the program does: without the exit-time leak check, which reports the GL
  // driver's own allocations.
  std::fflush(stderr);
  orvelle::os::end_process(status);
}
