#pragma once
// Pieces shared by the shell's own sources; not part of its interface.
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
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

inline ImVec2 im(Vec2 v) { return {v.x, v.y}; }

// The pixel a coordinate in points falls in. The tolerance keeps a coordinate that is a pixel's
// edge in exact arithmetic (16 / 1.5 x 1.5) in that pixel.
inline float pixel_at(float points, float pixels_per_point) {
  return std::floor(points * pixels_per_point + 1e-3f);
}

// A point moved up and left onto the pixel grid, as the toolkit floors a text's position to
// whole points.
inline Vec2 floor_to_pixels(Vec2 p, float pixels_per_point) {
  return {pixel_at(p.x, pixels_per_point) / pixels_per_point, pixel_at(p.y, pixels_per_point) / pixels_per_point};
}

// Moves what the toolkit put into the list from `first_vertex` on from the whole point its
// text routines floored `pos` to onto the pixel below `pos`.
inline void move_text_onto_pixels(ImDrawList* list, int first_vertex, Vec2 pos, float pixels_per_point) {
  Vec2 shift = floor_to_pixels(pos, pixels_per_point) - Vec2{std::floor(pos.x), std::floor(pos.y)};
  if (shift.x == 0 && shift.y == 0) return;
  for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) {
    list->VtxBuffer[i].pos.x += shift.x;
    list->VtxBuffer[i].pos.y += shift.y;
  }
}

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

// The font atlas: each family baked at each size a text was drawn in (at the window's
// pixels per point, so glyphs land on the pixel grid), holding the characters drawn in it.
// Texts note their characters as they are measured or drawn; prepare() rebuilds the atlas
// before the next frame when something new was noted. Main thread only.
class FontTable {
 public:
  // Taken into use at the next prepare().
  void set_definitions(const FontDefinitions& definitions);
  const FontDefinitions& definitions() const { return definitions_; }
  // Rebuilds the atlas when the definitions, the pixels per point or the noted characters
  // changed; true when it did (the atlas texture is then to be uploaded anew).
  bool prepare(float pixels_per_point);

  struct Choice {
    ImFont* font;
    float size;  // the size to hand the toolkit, in points
  };
  // The font to draw `text` in a family at a size in points. A text whose characters are not
  // baked at that size yet is drawn from the family's seed size (scaled) where that has them,
  // so that at most one frame shows a fallback mark.
  Choice choose(std::string_view family, float points, std::string_view text) const;
  // Number of sizes baked, the seed sizes included.
  std::size_t baked_sizes() const { return baked_.size(); }

 private:
  struct Key {
    std::string family;
    int half_pixels;  // the baked size in half pixels
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  bool try_build(const FontDefinitions& definitions);
  // Whether the face has the character; each face is opened once.
  bool face_has(const FontFace& face, ImWchar c);
  Key key_for(std::string_view family, float points) const;
  void note(const Key& key, float points, std::string_view text) const;
  bool all_baked(const ImFont* font, std::string_view text) const;

  FontDefinitions definitions_;
  bool definitions_changed_ = true;
  float pixels_per_point_ = 0;
  std::map<std::string, std::vector<std::string>, std::less<>> families_;  // with the found faces
  std::map<Key, ImFont*> baked_;
  struct Wanted {
    std::set<ImWchar> characters;
    // The sizes asked for that were baked at this key: at another density they may fall apart.
    std::set<float> points;
  };
  mutable std::map<Key, Wanted> wanted_;
  mutable bool grown_ = false;
  std::set<ImWchar> seeds_;
  std::set<ImWchar> missing_;  // characters no face has
  std::map<std::string, FontFace> found_faces_;
  std::deque<ImVector<ImWchar>> ranges_;
  struct OpenFaces;
  std::shared_ptr<OpenFaces> open_faces_;
};

}  // namespace orvelle::shell
