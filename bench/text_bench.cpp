// A 2,000-character name in many scripts, shown 40 characters at a time on the real window,
// each step in three places (sizes and weights) as the screens show a name: the longest frame,
// from the start of one frame to the start of the next, and what the glyphs cost. The fonts
// are the program's own set-up (ui/font_setup) over the installed faces.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "orvelle/ui/font_setup.h"
#include "orvelle/shell/shell.h"
#include "orvelle/utf8.h"

namespace orvelle {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t NAME_LENGTH = 2000, SHOWN = 40;

// Blocks of the scripts names come in, taken in turn so that every step brings new glyphs.
std::vector<char32_t> multi_script_name() {
  const std::pair<char32_t, char32_t> blocks[] = {
      {0x4E00, 0x9FA5},  // CJK ideographs
      {0xAC00, 0xD7A3},  // Hangul syllables
      {0x0621, 0x064A},  // Arabic
      {0x05D0, 0x05EA},  // Hebrew
      {0x0E01, 0x0E2E},  // Thai
      {0x0905, 0x0939},  // Devanagari
      {0x0410, 0x044F},  // Cyrillic
      {0x3041, 0x3096},  // Hiragana
      {0x1F600, 0x1F64F},  // emoji
  };
  std::vector<char32_t> name;
  std::vector<char32_t> next;
  for (const auto& [first, _] : blocks) next.push_back(first);
  for (std::size_t i = 0; name.size() < NAME_LENGTH; ++i) {
    std::size_t b = (i / 5) % std::size(blocks);
    name.push_back(next[b]);
    // Spread over the block: a new character each time.
    next[b] = next[b] + 7 > blocks[b].second ? blocks[b].first + (next[b] + 7 - blocks[b].second) % 7
                                            : next[b] + 7;
  }
  return name;
}

class TextApp final : public shell::App {
 public:
  void frame_update(shell::Frame& frame) override {
    auto now = Clock::now();
    if (last_) longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - *last_).count());
    last_ = now;
    if (frame_ == 0) ui::install_fonts(frame, program::Language::En, false);
    // Two frames to settle the fonts before the first step.
    if (frame_ >= 2) {
      std::size_t at = (frame_ - 2) * SHOWN;
      if (at >= name_.size()) {
        fmt::print("{} characters shown {} at a time: longest frame {:.1f} ms (the first {:.1f} ms)\n",
                   name_.size(), SHOWN, longest_, first_);
        frame.close();
        return;
      }
      std::string shown;
      for (std::size_t i = at; i < std::min(name_.size(), at + SHOWN); ++i) append_utf8(shown, name_[i]);
      auto painter = frame.painter();
      painter.text({20, 40}, shell::Align::LeftTop, shown, {"ui-600", 26}, shell::WHITE);
      painter.text({20, 120}, shell::Align::LeftTop, shown + " sent a wrong code", {"ui-600", 13}, shell::WHITE);
      painter.text({20, 160}, shell::Align::LeftTop, shown, {"ui-400", 12}, shell::WHITE);
      if (frame_ == 2) first_ = std::chrono::duration<double, std::milli>(Clock::now() - now).count();
    }
    ++frame_;
    frame.request_repaint();
  }

 private:
  std::vector<char32_t> name_ = multi_script_name();
  std::size_t frame_ = 0;
  std::optional<Clock::time_point> last_;
  double longest_ = 0, first_ = 0;
};

}  // namespace
}  // namespace orvelle

int main() {
  using namespace orvelle;
  shell::WindowOptions options{"text bench", 900, 240, 0, 0, std::nullopt, true};
  auto outcome = shell::run("text-bench", options, [](shell::CreationContext&) -> Result<std::unique_ptr<shell::App>> {
    return std::make_unique<TextApp>();
  });
  (void)outcome;  // the window's own end is not what the bench measures
  return 0;
}
