// Stand-ins for the pieces other modules provide; each does the least that keeps the
// window honest (no fake successes) until its module replaces it.
#include "gui/hooks.h"

#include <array>
#include <charconv>
#include <cmath>

#include "gui/mod.h"

namespace orvelle::gui::hooks {

namespace {
// Splits 0xRRGGBB into its three bytes; for example, 0x0d0f12 gives 13, 15, 18.
constexpr shell::Color hex(std::uint32_t rgb) {
  return shell::Color::rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                           static_cast<std::uint8_t>(rgb));
}
}  // namespace

Palette palette_for(Appearance appearance, bool system_dark) {
  // System appearance follows system_dark; any other case that is not Dark gives the light pair.
  bool dark = appearance == Appearance::Dark || (appearance == Appearance::System && system_dark);
  if (dark) return {hex(0x0d0f12), hex(0xf2f4f7), true};
  return {hex(0xf4f5f7), hex(0x12151a), false};
}

void apply_palette_to_styles(shell::Frame& frame, const Palette& palette) {
  shell::ToolkitStyle style;
  style.dark = palette.is_dark;
  style.text = palette.text;
  // Faint text uses the full text colour. Selection and outlines are the text colour through
  // multiply with 0.3, 0.4 and 0.6, and the active outline is the text colour itself.
  style.text_faint = palette.text;
  style.selection = palette.text.multiply(0.3f);
  style.field_fill = palette.bg;
  style.field_outline = palette.text.multiply(0.4f);
  style.field_outline_hovered = palette.text.multiply(0.6f);
  style.field_outline_active = palette.text;
  frame.set_style(style);
}

void install_fonts(shell::Frame&, Language, bool) {}

std::string translate(std::string_view english) { return std::string(english); }
Language language_from_locale() { return Language::En; }

// Exact, case-sensitive match against the table; anything else, such as "pt" or "EN", falls back
// to English.
Language language_from_code(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, Language>, 10> CODES = {{{"en", Language::En},
                                                                                   {"ko", Language::Ko},
                                                                                   {"ja", Language::Ja},
                                                                                   {"zh-Hans", Language::ZhHans},
                                                                                   {"zh-Hant", Language::ZhHant},
                                                                                   {"de", Language::De},
                                                                                   {"es", Language::Es},
                                                                                   {"fr", Language::Fr},
                                                                                   {"it", Language::It},
                                                                                   {"pt-BR", Language::Pt}}};
  for (auto [text, language] : CODES)
    if (text == code) return language;
  return Language::En;
}

void set_current_language(Language) {}

bool is_packaged() { return false; }
void register_link_opener(shell::Frame&) {}
void start_network_watcher(const SharedStateHandle&) {}

void start_update_check(App&) {}
// The answer's content is ignored. A check still marked Checking ends as Failed, and any other
// status stays.
void handle_update_answer(App& app, std::optional<std::string>) {
  if (app.update_status == UpdateCheckStatus::Checking) app.update_status = UpdateCheckStatus::Failed;
}

std::optional<std::array<std::uint64_t, 3>> parse_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t i = 0;
  while (true) {
    if (i == 3 || text.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
    if (ec != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    ++i;
    if (text.empty()) return parts;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

void start_advertising(App&) {}

// On Windows, D:\Media\Captures\a.png gives Media\Captures; with no grandparent name, as for
// D:\Captures\a.png, the result is only Captures. The u8 bytes are copied unchanged into the
// std::string.
std::string short_folder_name(const std::filesystem::path& file) {
  auto folder = file.parent_path();
  auto last = folder.filename().u8string();
  auto before = folder.parent_path().filename().u8string();
  std::u8string joined = before.empty() ? last : before + u8"\\" + last;
  return std::string(joined.begin(), joined.end());
}

namespace {

// The picture texture "phone", refreshed when a newer picture arrived.
void update_phone_texture(App& app, shell::Frame& frame) {
  app.shared->frame.with([&](std::optional<PreviewFrame>& slot) {
    // Runs inside the shared frame slot's with call. An equal seq means this picture is already on
    // the texture, so nothing is uploaded.
    if (!slot || slot->seq == app.phone_texture_seq) return;
    shell::ImageView image{slot->image_width, slot->image_height, slot->rgba, false};
    // A texture of the same size is updated in place; any size change loads a new texture under
    // the same name.
    if (app.phone_texture && app.phone_texture->width() == image.width && app.phone_texture->height() == image.height) {
      app.phone_texture->update(image);
    } else {
      app.phone_texture = frame.load_texture("phone", image, shell::TextureFilter::Linear);
    }
    app.phone_texture_seq = slot->seq;
    // The picture's own width and height are stored apart from the image size, and draw_phone fits
    // by them.
    app.phone_texture_width = slot->width;
    app.phone_texture_height = slot->height;
  });
}

// The picture fitted into `body`, turned by `rotation` clockwise quarter turns.
void draw_phone(App& app, shell::Frame& frame, shell::Rect body) {
  // Nothing is drawn before a picture has arrived, or while a stored side is zero, so the
  // divisions by dw and dh below never divide by zero.
  if (!app.phone_texture || app.phone_texture_width == 0 || app.phone_texture_height == 0) return;
  std::uint8_t r = app.shared->rotation.get() & 3;
  float w = static_cast<float>(app.phone_texture_width), h = static_cast<float>(app.phone_texture_height);
  float dw = r % 2 ? h : w, dh = r % 2 ? w : h;
  // Fits the turned size. A 1080x1920 picture with r = 1 has dw 1920 and dh 1080; in an 800x600
  // body, s = min(0.417, 0.556), giving an 800x450 rect at the centre.
  float s = std::min(body.width() / dw, body.height() / dh);
  if (std::isnan(s)) s = body.width() / dw;
  auto rect = shell::Rect::from_center_size(body.center(), {s * dw, s * dh});
  std::array<shell::Vec2, 4> screen = {rect.min, shell::Vec2{rect.max.x, rect.min.y}, rect.max,
                                       shell::Vec2{rect.min.x, rect.max.y}};
  // Screen corner k shows texture corner (k - r) mod 4: texture corner j lands on screen (j + r) mod 4.
  std::array<shell::Vec2, 4> corners;
  for (int j = 0; j < 4; ++j) corners[j] = screen[(j + r) % 4];
  frame.painter().image_quad(*app.phone_texture, corners);
}

}  // namespace

// While showing, only the picture is drawn. Otherwise the name sits just above the centre and the
// connection code 12 points below it; the last two parameters are unused here.
void main_view(App& app, shell::Frame& frame, bool showing, bool, double) {
  shell::Rect body = frame.screen_rect();
  auto painter = frame.painter();
  if (showing) {
    update_phone_texture(app, frame);
    draw_phone(app, frame, body);
    return;
  }
  std::string code = app.shared->code.get();
  painter.text(body.center(), shell::Align::CenterBottom, "Orvelle", {shell::PROPORTIONAL, 28}, app.palette.text);
  painter.text(body.center() + shell::Vec2{0, 12}, shell::Align::CenterTop, code, {shell::MONOSPACE, 40},
               app.palette.text);
}

}  // namespace orvelle::gui::hooks
