#pragma once
// Pieces shared by the shell's own sources; not part of its interface.
#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvelle/shell/fonts.h"
#include "orvelle/shell/painter.h"

struct GLFWwindow;

namespace orvelle::shell {

// The Win32 window handle of a GLFW window; 0 on systems that have none.
std::uintptr_t native_window_handle(GLFWwindow* window);

// Fonts are baked at this pixel size and scaled at the draw call.
inline constexpr float FONT_BAKE_PX = 32.f;

inline ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// The toolkit's straight-alpha colour for a premultiplied one.
inline ImU32 to_im_color(Color c) {
  auto s = c.to_unmultiplied();
  return IM_COL32(s[0], s[1], s[2], s[3]);
}
inline ImVec4 to_im_vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(to_im_color(c)); }

// The live GL textures; marked dead when the window's GL context goes away.
class TextureStore {
 public:
  std::uint32_t create(const ImageView& image, TextureFilter filter);
  // `same_size`: the texture already has the image's size, so its storage is kept.
  void upload(std::uint32_t id, const ImageView& image, bool same_size);
  void release(std::uint32_t id);
  void shut_down() { alive_ = false; }
  static Texture wrap(std::shared_ptr<TextureStore> store, std::uint32_t id, const ImageView& image,
                      TextureFilter filter) {
    Texture t;
    t.store_ = std::move(store);
    t.id_ = id;
    t.width_ = image.width;
    t.height_ = image.height;
    t.filter_ = filter;
    return t;
  }

 private:
  bool alive_ = true;
};

// Family name -> baked font, rebuilt from FontDefinitions.
class FontTable {
 public:
  // Rebuilds the atlas; false when the toolkit rejected the fonts (the defaults are then in use).
  bool build(const FontDefinitions& definitions);
  ImFont* find(std::string_view family) const;

 private:
  bool try_build(const FontDefinitions& definitions);
  std::map<std::string, ImFont*, std::less<>> families_;
  ImVector<ImWchar> ranges_;
};

}  // namespace orvelle::shell
