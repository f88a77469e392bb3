/*
 * Holds the logo artwork as SVG text drawn at several design sizes, and turns it into pictures and
 * icon files. app_icon_drawing picks the drawing for a pixel size. straight_picture renders it
 * through render_svg and unpremultiplies it. tray_state_image adds a coloured badge to the
 * 32-pixel drawing. make_icons writes a PNG for each of ICON_SIZES, an ICO built by build_ico from
 * those same images, and the 1024-pixel store image.
 */
#include "orvelle/drawing/appicon.h"

#include <fmt/format.h>

#include <filesystem>

#include "orvelle/os/files.h"
#include "orvelle/media/png.h"
#include "orvelle/utf8.h"

namespace orvelle::drawing {

// The artwork: a monitor outline, a phone in front of it at the lower left whose dark body
// hides part of the outline, and the phone's yellow screen.
const std::string_view APP_ICON_SVG_16 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" width="16" height="16">)"
    R"(<rect x="0" y="0" width="16" height="16" rx="3.5" fill="#111419"/>)"
    R"(<rect x="4.25" y="3" width="9.5" height="7.5" rx="1.5" fill="none" stroke="#F2F4F7" stroke-width="1.5"/>)"
    R"(<rect x="1.75" y="6.5" width="6" height="8" rx="1.5" fill="#111419"/>)"
    R"(<rect x="3" y="7.75" width="3.5" height="5.5" rx="0.75" fill="#F5D547"/>)"
    R"(</svg>)";

const std::string_view APP_ICON_SVG_32 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32" width="32" height="32">)"
    R"(<rect x="0.5" y="0.5" width="31" height="31" rx="7" fill="#111419"/>)"
    R"(<rect x="9" y="7" width="18" height="14" rx="3" fill="none" stroke="#F2F4F7" stroke-width="2.4"/>)"
    R"(<rect x="4.5" y="13" width="11" height="15" rx="2.5" fill="#111419"/>)"
    R"(<rect x="6.5" y="15" width="7" height="11" rx="1.5" fill="#F5D547"/>)"
    R"(</svg>)";

const std::string_view APP_ICON_SVG_48 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="48" height="48">)"
    R"(<rect x="1" y="1" width="46" height="46" rx="10" fill="#111419"/>)"
    R"(<rect x="13" y="10.5" width="27" height="20" rx="4" fill="none" stroke="#F2F4F7" stroke-width="3"/>)"
    R"(<rect x="6.5" y="19" width="16" height="23" rx="3.5" fill="#111419"/>)"
    R"(<rect x="9.5" y="22" width="10" height="17" rx="2" fill="#F5D547"/>)"
    R"(</svg>)";

// The 64-unit artwork adds a small bar near the top of the phone's screen.
const std::string_view APP_ICON_SVG_64 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">)"
    R"(<rect x="0" y="0" width="64" height="64" rx="13" fill="#111419"/>)"
    R"svg(<g transform="translate(6.4 6.4) scale(0.8)">)svg"
    R"(<rect x="17" y="12" width="39" height="28" rx="5" fill="none" stroke="#F2F4F7" stroke-width="4"/>)"
    R"(<rect x="7" y="23" width="22" height="34" rx="5" fill="#111419"/>)"
    R"(<rect x="11" y="27" width="14" height="26" rx="2.5" fill="#F5D547"/>)"
    R"(<rect x="15.5" y="29.5" width="5" height="2" rx="1" fill="#111419"/>)"
    R"(</g></svg>)";

// The 64-unit art is scaled by 10.625 to 680 units and shifted by 172, leaving 172 on each side
// (172 + 680 + 172 = 1024). The background is a plain square without rounded corners.
const std::string_view APP_ICON_SVG_1024 =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">)"
    R"(<rect x="0" y="0" width="1024" height="1024" fill="#111419"/>)"
    R"svg(<g transform="translate(172 172) scale(10.625)">)svg"
    R"(<rect x="17" y="12" width="39" height="28" rx="5" fill="none" stroke="#F2F4F7" stroke-width="4"/>)"
    R"(<rect x="7" y="23" width="22" height="34" rx="5" fill="#111419"/>)"
    R"(<rect x="11" y="27" width="14" height="26" rx="2.5" fill="#F5D547"/>)"
    R"(<rect x="15.5" y="29.5" width="5" height="2" rx="1" fill="#111419"/>)"
    R"(</g></svg>)";

// The marks have no background tile. The outline stroke is dark and the phone body light, so the
// body covers the outline behind it; the dark mark below reverses the two tones.
const std::string_view MARK_SVG_LIGHT =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">)"
    R"(<rect x="17" y="12" width="39" height="28" rx="5" fill="none" stroke="#12151A" stroke-width="4"/>)"
    R"(<rect x="7" y="23" width="22" height="34" rx="5" fill="#F4F5F7"/>)"
    R"(<rect x="11" y="27" width="14" height="26" rx="2.5" fill="#F5D547"/>)"
    R"(<rect x="15.5" y="29.5" width="5" height="2" rx="1" fill="#F4F5F7"/>)"
    R"(</svg>)";

const std::string_view MARK_SVG_DARK =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">)"
    R"(<rect x="17" y="12" width="39" height="28" rx="5" fill="none" stroke="#F2F4F7" stroke-width="4"/>)"
    R"(<rect x="7" y="23" width="22" height="34" rx="5" fill="#0D0F12"/>)"
    R"(<rect x="11" y="27" width="14" height="26" rx="2.5" fill="#F5D547"/>)"
    R"(<rect x="15.5" y="29.5" width="5" height="2" rx="1" fill="#0D0F12"/>)"
    R"(</svg>)";

namespace {

// These are in pixels of the 32-pixel tray picture. The ring of radius 7 around (25, 25) reaches
// the right and bottom edges (25 + 7 = 32), and the dot of radius 5 inside it leaves a 2-pixel
// dark ring.
constexpr raster::Point TRAY_BADGE_CENTRE{25, 25};
constexpr float TRAY_BADGE_RING = 7, TRAY_BADGE_DOT = 5;
constexpr std::uint32_t TRAY_ICON_SIZE = 32, WINDOW_ICON_SIZE = 64, STORE_ICON_SIZE = 1024;

// Each byte is divided by 255 and alpha is always 1: 0xFF8A7A gives about (1, 0.541, 0.478, 1).
raster::Colour hex(std::uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, 1};
}

RgbaImage to_image(const raster::Pixmap& pixmap) {
  // The raster pixmap is premultiplied; images leave here with straight alpha.
  return {pixmap.width, pixmap.height, unpremultiply(pixmap.rgba)};
}

Result<std::string> encode(const RgbaImage& image) {
  // PNG bytes are copied into a string so they can be written to a file or joined into the ICO.
  auto png = media::encode_png(image, media::PngCompression::Small);
  if (!png) return std::unexpected(std::move(png.error()));
  return std::string(png->begin(), png->end());
}

// ICO fields are little-endian, low byte first.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// For example, 24 pixels take the 32 drawing, 48 and 64 take the 48 drawing, and 256 takes the 64
// drawing. The 1024 drawing is never chosen here.
std::string_view app_icon_drawing(std::uint32_t size) {
  if (size <= 20) return APP_ICON_SVG_16;
  if (size <= 40) return APP_ICON_SVG_32;
  if (size <= 96) return APP_ICON_SVG_48;
  return APP_ICON_SVG_64;
}

RgbaImage straight_picture(std::string_view svg, std::uint32_t size) { return to_image(render_svg(svg, size)); }

// The size 64 falls in the 41 to 96 range, so the window icon is the 48 drawing rendered at 64
// pixels.
RgbaImage window_icon() { return straight_picture(APP_ICON_SVG_48, WINDOW_ICON_SIZE); }

RgbaImage tray_state_image(TrayState state) {
  // The drawing's view box is 32 units and it is rendered at 32 pixels, so the identity transform
  // in the fills places the badge in pixels.
  raster::Pixmap pixmap = render_svg(APP_ICON_SVG_32, TRAY_ICON_SIZE);
  // Waiting has no badge. For the other states a dark disc is drawn first, and the smaller
  // coloured dot then leaves it showing as a ring.
  if (state != TrayState::Waiting) {
    raster::Colour dot = state == TrayState::Showing ? hex(0x4FD69C) : hex(0xFF8A7A);
    raster::fill_path(pixmap, raster::Path::circle(TRAY_BADGE_CENTRE, TRAY_BADGE_RING), hex(0x111419), {});
    raster::fill_path(pixmap, raster::Path::circle(TRAY_BADGE_CENTRE, TRAY_BADGE_DOT), dot, {});
  }
  return to_image(pixmap);
}

// Layout: a 6-byte header (reserved, type 1, count), one 16-byte directory entry per image, then
// the PNGs in the same order. With 8 entries the first PNG starts at 6 + 16 × 8 = 134, and each
// later offset adds the length of the PNG before it.
std::string build_ico(const std::vector<IcoEntry>& entries) {
  constexpr std::uint32_t HEADER = 6, ENTRY = 16;
  std::string out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // icon
  put_u16(out, static_cast<std::uint16_t>(entries.size()));
  std::uint32_t offset = HEADER + ENTRY * static_cast<std::uint32_t>(entries.size());
  for (const IcoEntry& entry : entries) {
    // The side field is one byte, so any size of 256 or more is written as 0, which the format
    // reads as 256.
    auto side = static_cast<char>(entry.size >= 256 ? 0 : entry.size);
    out.push_back(side);
    out.push_back(side);
    out.push_back(0);  // no palette
    out.push_back(0);
    put_u16(out, 0);  // colour planes: 0 as the PNG-entry icons are written
    put_u16(out, 32);
    put_u32(out, static_cast<std::uint32_t>(entry.png.size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(entry.png.size());
  }
  for (const IcoEntry& entry : entries) out += entry.png;
  return out;
}

Result<> make_icons(std::string_view folder_text) {
  // The folder comes as UTF-8 (the command line through os/arguments.h): path{std::string}
  // would read it in the ANSI code page on Windows.
  std::filesystem::path folder = path_from_utf8(folder_text);
  // The folder is created first. Any failure returns at once, and files already written stay in
  // place.
  if (auto made = os::create_folders(folder); !made) return made;
  std::vector<IcoEntry> entries;
  for (std::uint32_t size : ICON_SIZES) {
    // Each size is rendered from the drawing chosen for it; the same picture feeds both its PNG
    // file and its ICO entry.
    RgbaImage picture = straight_picture(app_icon_drawing(size), size);
    auto file_bytes = encode(picture);
    if (!file_bytes) return std::unexpected(file_bytes.error());
    auto file = folder / path_from_utf8(fmt::format("orvelle-{}.png", size));
    if (auto written = os::write_file(file, *file_bytes); !written) return written;
    auto ico_bytes = encode(picture);
    if (!ico_bytes) return std::unexpected(ico_bytes.error());
    entries.push_back({size, std::move(*ico_bytes)});
  }
  // The ICO is written only after every size has succeeded, with its entries in ICON_SIZES order.
  if (auto written = os::write_file(folder / "orvelle.ico", build_ico(entries)); !written) return written;
  auto store = encode(straight_picture(APP_ICON_SVG_1024, STORE_ICON_SIZE));
  if (!store) return std::unexpected(store.error());
  if (auto written = os::write_file(folder / "ios-1024.png", *store); !written) return written;
  fmt::print("icons in {}\n", folder_text);
  // Flushing makes the line appear at once, even when standard output is buffered, for example
  // into a pipe.
  std::fflush(stdout);
  return {};
}

}  // namespace orvelle::drawing
