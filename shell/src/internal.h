#pragma once
// Pieces shared by the shell's own sources; not part of its interface.
#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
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

// The font atlas: each family at each size a text is drawn in (at the window's pixels per
// point, so glyphs land on the pixel grid), holding the characters drawn in it. A glyph is
// rasterised when a text first asks for it, in the frame that draws it, and written into free
// room of the atlas texture: a new character or size costs its own glyphs, never a rebuild.
// The atlas starts anew only for new definitions, a new pixels per point, or when it is full.
// Main thread only.
class FontTable {
 public:
  FontTable();
  ~FontTable();
  FontTable(const FontTable&) = delete;
  FontTable& operator=(const FontTable&) = delete;

  // Taken into use at the next prepare().
  void set_definitions(const FontDefinitions& definitions);
  const FontDefinitions& definitions() const { return definitions_; }
  // Starts the atlas anew when the definitions or the pixels per point changed, or the atlas
  // filled up; true when it did (the atlas texture is then to be made anew).
  bool prepare(float pixels_per_point);

  struct Choice {
    ImFont* font;
    float size;  // the size to hand the toolkit, in points
  };
  // The font to draw `text` in a family at a size in points, with every glyph of the text
  // that some face has baked.
  Choice choose(std::string_view family, float points, std::string_view text) const;
  // The rows of the atlas texture written since the last call, [first, last); none if none.
  std::optional<std::pair<int, int>> take_written_rows() const;
  // Number of sizes baked.
  std::size_t baked_sizes() const { return baked_.size(); }
  // Glyphs rasterised since the atlas was started.
  std::size_t baked_glyphs() const { return glyph_count_; }

 private:
  struct Key {
    std::string family;
    int half_pixels;  // the baked size in half pixels
    friend auto operator<=>(const Key&, const Key&) = default;
  };
  struct OpenFaces;
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct Shelf {
    int y, height, x;
  };
  void start_atlas();
  Key key_for(std::string_view family, float points) const;
  ImFont* font_for(const Key& key) const;
  // Bakes the text's characters the font lacks; true if any was added.
  bool bake(ImFont* font, const Key& key, std::string_view text) const;
  bool bake_glyph(ImFont* font, const Key& key, char32_t c) const;
  const FontFace* face_for(const std::string& family, char32_t c) const;
  const FontFace* face_named(const std::string& name) const;
  std::optional<std::pair<int, int>> place(int width, int height) const;

  FontDefinitions definitions_;
  bool definitions_changed_ = true;
  float pixels_per_point_ = 0;
  int reserve_rows_ = 1024;
  mutable bool full_ = false;
  mutable std::map<std::string, std::vector<std::string>, std::less<>> families_;  // with the found faces
  mutable std::map<Key, ImFont*> baked_;
  mutable std::set<char32_t> missing_;  // characters no face has
  mutable std::map<std::string, FontFace> found_faces_;
  mutable std::unique_ptr<OpenFaces> open_faces_;
  std::vector<std::uint8_t> builtin_face_;  // the toolkit's own face, for faces without bytes
  Area area_;
  mutable std::vector<Shelf> shelves_;
  mutable int next_shelf_y_ = 0;
  mutable int written_first_ = -1, written_last_ = -1;
  mutable std::size_t glyph_count_ = 0;
};

}  // namespace orvelle::shell
