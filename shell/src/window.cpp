// The GLFW + OpenGL 3.3 + Dear ImGui window and its event loop.
//
// [SECTION] repaint handle   [SECTION] GLFW input   [SECTION] the frame
// [SECTION] the event loop
//
// The toolkit's own GLFW backend is not used: it reads the real pointer every frame,
// which scripted runs must replace. The shell feeds the toolkit from its event list.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "click_areas.h"
#include "internal.h"
#include "scale.h"
#include "orvelle/log.h"
#include "orvelle/os/desktop_session.h"
#include "orvelle/os/window.h"
#include "orvelle/shell/shell.h"
#include "orvelle/utf8.h"

namespace orvelle::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Where the display has a vertical blank the buffer swap paces the loop (swap interval 1) and
// this cap never binds. Without one (Xvfb, a remote session) it keeps the loop from spinning.
// It sits far above a phone's 60 pictures a second: a cap at the content's own rate beat
// against it, so pictures arriving between two frames were skipped and the rest waited up to
// a whole frame.
constexpr auto MIN_FRAME_INTERVAL = std::chrono::microseconds(1'000'000 / 240);
// Scripted runs count their waits in frames; one frame per 1/60 s of real time keeps a
// scripted wait as long as its fixed clock says.
constexpr auto SCRIPTED_FRAME_INTERVAL = std::chrono::microseconds(1'000'000 / 60);
constexpr double FIXED_FRAME_SECONDS = 1.0 / 60.0;
// Dear ImGui settles hover and click state over a few frames after each input.
constexpr int FRAMES_AFTER_EVENT = 3;
// The toolkit's own tessellation defaults, meant for one pixel per point.
constexpr float DEFAULT_CIRCLE_ERROR = 0.30f;
constexpr float DEFAULT_CURVE_TOLERANCE = 1.25f;

// [SECTION] repaint handle ------------------------------------------------------------

// Shared with other threads; outlives the window, after which requests do nothing.
class WindowRepaint final : public Repaint {
 public:
  void request() override {
    pending_.store(true);
    wake();
  }
  void request_after(std::chrono::milliseconds delay) override {
    auto when = Clock::now() + delay;
    {
      std::lock_guard lock(mutex_);
      if (!deadline_ || when < *deadline_) deadline_ = when;
    }
    wake();
  }
  void show_and_raise() override {
    raise_.store(true);
    request();
  }
  bool take_pending() { return pending_.exchange(false); }
  bool take_raise() { return raise_.exchange(false); }
  std::optional<Clock::time_point> take_deadline_if_due(Clock::time_point now, bool& due) {
    std::lock_guard lock(mutex_);
    due = deadline_ && *deadline_ <= now;
    if (due) deadline_.reset();
    return deadline_;
  }
  void close() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  void wake() {
    std::lock_guard lock(mutex_);
    if (alive_) glfwPostEmptyEvent();
  }

  std::mutex mutex_;
  bool alive_ = true;
  std::optional<Clock::time_point> deadline_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> raise_{false};
};

// [SECTION] GLFW input ----------------------------------------------------------------

std::optional<Key> key_from_glfw(int key) {
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + key - GLFW_KEY_A);
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
    return static_cast<Key>(static_cast<int>(Key::Num0) + key - GLFW_KEY_0);
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F20)
    return static_cast<Key>(static_cast<int>(Key::F1) + key - GLFW_KEY_F1);
  switch (key) {
    case GLFW_KEY_DOWN: return Key::ArrowDown;
    case GLFW_KEY_LEFT: return Key::ArrowLeft;
    case GLFW_KEY_RIGHT: return Key::ArrowRight;
    case GLFW_KEY_UP: return Key::ArrowUp;
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_MINUS: return Key::Minus;
    case GLFW_KEY_EQUAL: return Key::PlusEquals;
    default: return std::nullopt;
  }
}

Modifiers modifiers_from_glfw(int mods) {
  Modifiers m;
  m.alt = mods & GLFW_MOD_ALT;
  m.ctrl = mods & GLFW_MOD_CONTROL;
  m.shift = mods & GLFW_MOD_SHIFT;
  m.command = m.ctrl;
  return m;
}

// Collected by the GLFW callbacks between frames; main thread only. Pointer positions are in
// screen coordinates until they are handed to the frame. The window's sizes and state are kept
// here as the callbacks report them: asked of the X server, each is a round trip, several a frame.
struct Gathered {
  std::vector<InputEvent> events;
  bool focused = true;
  Vec2 pointer;
  Modifiers modifiers;
  float content_scale = 1;
  bool any = false;
  int window_width = 0, window_height = 0;
  int framebuffer_width = 0, framebuffer_height = 0;
  bool iconified = false;
  // As the program last showed or hid it; a hidden window is asked again when it wakes, since
  // another thread may show it through the native handle.
  bool visible = false;
};
Gathered* gathered = nullptr;

void positions_to_points(std::vector<InputEvent>& events, const WindowScale& scale) {
  for (auto& e : events) {
    if (auto* moved = std::get_if<PointerMovedEvent>(&e)) moved->pos = scale.points_of_units(moved->pos);
    if (auto* button = std::get_if<PointerButtonEvent>(&e)) button->pos = scale.points_of_units(button->pos);
  }
}

float content_scale_of(GLFWwindow* window) {
  float x = 1, y = 1;
  glfwGetWindowContentScale(window, &x, &y);
  return x;
}

void install_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow*, double x, double y) {
    gathered->pointer = {static_cast<float>(x), static_cast<float>(y)};
    gathered->events.push_back(PointerMovedEvent{gathered->pointer});
    gathered->any = true;
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow*, int entered) {
    if (!entered) gathered->events.push_back(PointerGoneEvent{});
    gathered->any = true;
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow*, int button, int action, int mods) {
    PointerButton b = button == GLFW_MOUSE_BUTTON_RIGHT    ? PointerButton::Secondary
                      : button == GLFW_MOUSE_BUTTON_MIDDLE ? PointerButton::Middle
                                                           : PointerButton::Primary;
    if (button > GLFW_MOUSE_BUTTON_MIDDLE) return;
    gathered->events.push_back(
        PointerButtonEvent{gathered->pointer, b, action == GLFW_PRESS, modifiers_from_glfw(mods)});
    gathered->any = true;
  });
  glfwSetScrollCallback(window, [](GLFWwindow*, double dx, double dy) {
    gathered->events.push_back(
        WheelEvent{WheelUnit::Line, {static_cast<float>(dx), static_cast<float>(dy)}, gathered->modifiers});
    gathered->any = true;
  });
  glfwSetKeyCallback(window, [](GLFWwindow*, int key, int, int action, int mods) {
    Modifiers m = modifiers_from_glfw(mods);
    if (!(m == gathered->modifiers)) {
      gathered->modifiers = m;
      gathered->events.push_back(ModifiersEvent{m});
    }
    if (auto k = key_from_glfw(key))
      gathered->events.push_back(KeyEvent{*k, action != GLFW_RELEASE, action == GLFW_REPEAT, m});
    gathered->any = true;
  });
  glfwSetCharCallback(window, [](GLFWwindow*, unsigned int codepoint) {
    std::string text;
    append_utf8(text, static_cast<char32_t>(codepoint));
    gathered->events.push_back(TextEvent{std::move(text)});
    gathered->any = true;
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow*, int focused) {
    gathered->focused = focused;
    gathered->any = true;
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { gathered->any = true; });
  glfwSetWindowCloseCallback(window, [](GLFWwindow*) { gathered->any = true; });
  glfwSetWindowIconifyCallback(window, [](GLFWwindow*, int iconified) {
    gathered->iconified = iconified == GLFW_TRUE;
    gathered->any = true;
  });
  glfwSetWindowSizeCallback(window, [](GLFWwindow*, int width, int height) {
    gathered->window_width = width;
    gathered->window_height = height;
    gathered->any = true;
  });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int width, int height) {
    gathered->framebuffer_width = width;
    gathered->framebuffer_height = height;
    gathered->any = true;
  });
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow*, float x, float) {
    gathered->content_scale = x;
    gathered->any = true;
  });
}

// Asks the window system itself: after the program changed the window, before its callbacks.
void query_geometry(GLFWwindow* window, Gathered& live) {
  glfwGetWindowSize(window, &live.window_width, &live.window_height);
  glfwGetFramebufferSize(window, &live.framebuffer_width, &live.framebuffer_height);
}

// Visible and not iconified.
bool window_shown(GLFWwindow* window, Gathered& live) {
  if (!live.visible) {
    live.visible = glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE;
    if (live.visible) live.iconified = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
  }
  return live.visible && !live.iconified;
}

// [SECTION] the frame -----------------------------------------------------------------

class WindowFrame final : public Frame {
 public:
  // The window was made at `size` points by the primary monitor's scale: it is brought to
  // that size at its own scale, or to what the monitor has room for (`fit`).
  WindowFrame(GLFWwindow* window, Gathered& live, std::shared_ptr<WindowRepaint> repaint, float content_scale,
              Vec2 size, Vec2 min_size, bool fit)
      : window_(window), live_(live), repaint_(std::move(repaint)), content_scale_(content_scale),
        min_size_(min_size) {
    store_ = std::make_shared<TextureStore>();
    fonts_defs_ = default_font_definitions();
    font_table_.set_definitions(fonts_defs_);
    measure();
    apply_size_limits();
    set_inner_size(fit ? fitting(size) : size);
    measure();
    font_table_.prepare(pixels_per_point());
  }
  ~WindowFrame() override {
    store_->shut_down();
    for (auto& [_, cursor] : cursors_) glfwDestroyCursor(cursor);
  }

  // Called by the loop, in order.
  void begin(RawInput& raw, double real_time) {
    ++frame_number_;
    time_ = fixed_clock_ ? (frame_number_ - 1) * FIXED_FRAME_SECONDS : real_time;
    close_requested_ = glfwWindowShouldClose(window_) == GLFW_TRUE;
    background_.reset();
    events_ = std::move(raw.events);
    focused_ = raw.focused;
    cursor_ = Cursor::Default;
    click_areas_.begin_frame(events_, time_);
    pointer_ = click_areas_.pointer();
    apply_events();
  }
  void feed_toolkit(double delta);
  void open_body();
  void close_body();
  void apply_cursor();
  void after_render(int fb_width, int fb_height);
  std::vector<InputEvent> take_delivered() { return std::move(delivered_); }
  void apply_pending_fonts();
  void upload_glyphs();
  // Before each frame: follows a new content scale, keeps the minimum size, and reads the
  // window's size for the frame.
  void update_geometry(float content_scale);
  const WindowScale& scale() const { return scale_; }
  int framebuffer_width() const { return framebuffer_width_; }
  int framebuffer_height() const { return framebuffer_height_; }
  const ToolkitStyle& style() const { return style_; }
  // The opaque colour the frame filled the whole window with, if it did.
  std::optional<Color> background() const { return background_; }

  double time() const override { return time_; }
  void set_fixed_clock(bool fixed) override { fixed_clock_ = fixed; }
  Clock::duration frame_interval() const { return fixed_clock_ ? SCRIPTED_FRAME_INTERVAL : MIN_FRAME_INTERVAL; }
  std::uint64_t frame_number() const override { return frame_number_; }
  float animate_bool(std::string_view id, bool target, double seconds) override {
    float goal = target ? 1.f : 0.f;
    auto [it, fresh] = animations_.try_emplace(std::string(id), Animation{goal, time_});
    Animation& a = it->second;
    if (!fresh) {
      double step = seconds > 0 ? (time_ - a.time) / seconds : 1.0;
      a.value = goal > a.value ? std::min(goal, a.value + static_cast<float>(step))
                               : std::max(goal, a.value - static_cast<float>(step));
      a.time = time_;
    }
    if (a.value != goal) repaint_->request();
    return a.value;
  }

  Rect screen_rect() const override { return {{0, 0}, points_}; }
  float pixels_per_point() const override { return scale_.pixels_per_point; }
  void override_content_scale(std::optional<float> scale) override { scale_override_ = scale; }

  const std::vector<InputEvent>& events() const override { return events_; }
  std::optional<Vec2> pointer() const override { return pointer_; }
  bool focused() const override { return focused_; }
  bool key_pressed(Key key) const override {
    for (const auto& e : events_)
      if (auto* k = std::get_if<KeyEvent>(&e); k && k->key == key && k->pressed) return true;
    return false;
  }

  Response interact(std::string_view id, Rect rect) override { return click_areas_.interact(id, rect); }
  bool hovered(Rect rect) const override { return pointer_ && rect.contains(*pointer_); }
  void set_cursor(Cursor cursor) override { cursor_ = cursor; }

  Painter painter() override { return Painter(body_list_, &font_table_, scale_.pixels_per_point); }
  Painter foreground() override {
    return Painter(ImGui::GetForegroundDrawList(), &font_table_, scale_.pixels_per_point);
  }
  // Only before anything else is drawn is the clear the same pixels as the quad.
  void fill_background(Color color) override {
    if (color.a == 255 && body_list_ && body_list_->VtxBuffer.Size == 0) {
      background_ = color;
    } else {
      painter().rect_filled(screen_rect(), 0, color);
    }
  }

  TextEditResponse text_edit(std::string_view id, Rect rect, std::string& text, FontId font,
                             std::string_view hint, bool keyboard) override;
  void set_style(const ToolkitStyle& style) override;
  void set_fonts(const FontDefinitions& definitions) override {
    if (definitions == fonts_defs_ && !pending_fonts_) return;
    if (pending_fonts_ && *pending_fonts_ == definitions) return;
    pending_fonts_ = definitions;
  }
  const FontDefinitions& fonts() const override { return pending_fonts_ ? *pending_fonts_ : fonts_defs_; }

  Texture load_texture(std::string_view, const ImageView& image, TextureFilter filter) override {
    return TextureStore::wrap(store_, store_->create(image, filter), image, filter);
  }

  void request_repaint() override { repaint_->request(); }
  void request_repaint_after(std::chrono::milliseconds delay) override { repaint_->request_after(delay); }

  bool close_requested() const override { return close_requested_; }
  void cancel_close() override {
    close_requested_ = false;
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
  }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void show() override {
    glfwShowWindow(window_);
    live_.visible = true;
  }
  void hide() override {
    glfwHideWindow(window_);
    live_.visible = false;
  }
  bool visible() const override { return live_.visible; }
  void focus() override { glfwFocusWindow(window_); }
  void set_fullscreen(bool on) override;
  void set_always_on_top(bool on) override { glfwSetWindowAttrib(window_, GLFW_FLOATING, on ? GLFW_TRUE : GLFW_FALSE); }
  void set_inner_size(Vec2 size) override {
    glfwSetWindowSize(window_, scale_.units_of_points(size.x), scale_.units_of_points(size.y));
    geometry_changed_ = true;
  }
  void set_min_inner_size(Vec2 size) override {
    min_size_ = size;
    apply_size_limits();
  }
  void screenshot(std::any user_data) override { screenshot_requests_.push_back(std::move(user_data)); }
  void copy_text(std::string text) override { glfwSetClipboardString(window_, text.c_str()); }

 private:
  void apply_events();
  void measure();
  void rescale();
  void apply_size_limits();
  void clamp_to_minimum();
  Vec2 fitting(Vec2 size) const;

  GLFWwindow* window_;
  Gathered& live_;
  bool geometry_changed_ = true;  // by the program: asked of the window system once more
  std::optional<Color> background_;
  std::optional<Cursor> applied_cursor_;
  std::shared_ptr<WindowRepaint> repaint_;
  float content_scale_;
  std::optional<float> scale_override_;
  WindowScale scale_;
  Vec2 points_;  // the window's size in points, as measured for this frame
  int framebuffer_width_ = 0, framebuffer_height_ = 0;
  Vec2 min_size_;
  std::shared_ptr<TextureStore> store_;
  FontTable font_table_;
  FontDefinitions fonts_defs_;
  std::optional<FontDefinitions> pending_fonts_;
  ToolkitStyle style_;

  std::uint64_t frame_number_ = 0;
  double time_ = 0;
  bool fixed_clock_ = false;
  bool close_requested_ = false;
  std::vector<InputEvent> events_;
  bool focused_ = true;

  ClickAreas click_areas_;
  struct Animation {
    float value;
    double time;
  };
  std::map<std::string, Animation, std::less<>> animations_;
  std::optional<Vec2> pointer_;
  std::array<bool, static_cast<std::size_t>(Key::Count)> key_down_{};
  std::array<bool, static_cast<std::size_t>(Key::Count)> key_pressed_in_frame_{};
  Modifiers modifiers_;
  Vec2 wheel_;
  std::string text_typed_;


  Cursor cursor_ = Cursor::Default;
  std::map<Cursor, GLFWcursor*> cursors_;
  ImDrawList* body_list_ = nullptr;

  std::vector<std::any> screenshot_requests_;
  std::vector<InputEvent> delivered_;

  bool fullscreen_ = false;
  int saved_x_ = 0, saved_y_ = 0;
  Vec2 saved_size_;  // points
};

void WindowFrame::apply_events() {
  key_pressed_in_frame_ = {};
  wheel_ = {};
  text_typed_.clear();
  for (const auto& e : events_) {
    if (auto* k = std::get_if<KeyEvent>(&e)) {
      auto i = static_cast<std::size_t>(k->key);
      key_down_[i] = k->pressed;
      if (k->pressed) key_pressed_in_frame_[i] = true;
      modifiers_ = k->modifiers;
    } else if (auto* mod = std::get_if<ModifiersEvent>(&e)) {
      modifiers_ = mod->modifiers;
    } else if (auto* w = std::get_if<WheelEvent>(&e)) {
      float scale = w->unit == WheelUnit::Point ? 1.f / 50.f : 1.f;
      wheel_ = wheel_ + w->delta * scale;
    } else if (auto* t = std::get_if<TextEvent>(&e)) {
      text_typed_ += t->text;
    }
  }
}

// The renderer sizes its viewport as (int)(display size x framebuffer scale): a product a hair
// under the framebuffer's width would lose its last column.
float framebuffer_scale(int pixels, float points) {
  float scale = static_cast<float>(pixels) / points;
  while (static_cast<int>(points * scale) < pixels) scale = std::nextafter(scale, FLT_MAX);
  return scale;
}

void WindowFrame::feed_toolkit(double delta) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = im(points_);
  if (points_.x > 0 && points_.y > 0)
    io.DisplayFramebufferScale = ImVec2(framebuffer_scale(framebuffer_width_, points_.x),
                                        framebuffer_scale(framebuffer_height_, points_.y));
  // The toolkit's tolerances are in points; at more pixels per point they would show.
  ImGuiStyle& style = ImGui::GetStyle();
  style.CircleTessellationMaxError = DEFAULT_CIRCLE_ERROR / scale_.pixels_per_point;
  style.CurveTessellationTol = DEFAULT_CURVE_TOLERANCE / scale_.pixels_per_point;
  io.DeltaTime = static_cast<float>(std::max(delta, 1e-4));
  io.MousePos = pointer_ ? im(*pointer_) : ImVec2(-FLT_MAX, -FLT_MAX);
  // A press and release within one frame still reach the toolkit as a press; the
  // release follows the next frame (as the toolkit's own backend does).
  for (auto b : {PointerButton::Primary, PointerButton::Secondary, PointerButton::Middle})
    io.MouseDown[static_cast<int>(b)] = click_areas_.button_down(b) || click_areas_.pressed_in_frame(b);
  io.MouseWheel = wheel_.y;
  io.MouseWheelH = wheel_.x;
  for (std::size_t i = 0; i < key_down_.size(); ++i) io.KeysDown[i] = key_down_[i] || key_pressed_in_frame_[i];
  io.KeyCtrl = modifiers_.ctrl || modifiers_.command;
  io.KeyShift = modifiers_.shift;
  io.KeyAlt = modifiers_.alt;
  io.KeySuper = false;
  if (!text_typed_.empty()) io.AddInputCharactersUTF8(text_typed_.c_str());
  io.AddFocusEvent(focused_);
}

void WindowFrame::open_body() {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##body", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoNav);
  ImGui::PopStyleVar(2);
  body_list_ = ImGui::GetWindowDrawList();
  // Edges fade over one pixel, not one point: at two pixels per point a point's fringe blurs.
  body_list_->_FringeScale = 1 / scale_.pixels_per_point;
  ImGui::GetForegroundDrawList()->_FringeScale = 1 / scale_.pixels_per_point;
}

void WindowFrame::close_body() {
  ImGui::End();
  body_list_ = nullptr;
}

TextEditResponse WindowFrame::text_edit(std::string_view id, Rect rect, std::string& text, FontId font,
                                        std::string_view hint, bool keyboard) {
  TextEditResponse r;
  click_areas_.occupy(id, rect);
  std::string label = fmt::format("##{}", id);
  // The editor keeps the keyboard until told: Tab moves the program's focus, not the toolkit's.
  bool active = ImGui::GetActiveID() == ImGui::GetID(label.c_str());
  if (active && !keyboard) ImGui::SetWindowFocus(nullptr);
  // What the field shows is baked like any other text, with what is typed in this frame.
  auto chosen = font_table_.choose(font.family, font.size, text);
  font_table_.choose(font.family, font.size, hint);
  font_table_.choose(font.family, font.size, text_typed_);
  ImGui::PushFont(chosen.font);
  ImGui::SetWindowFontScale(chosen.size / chosen.font->FontSize);
  float pad_y = std::max(0.f, (rect.height() - font.size) / 2);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, pad_y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  ImGui::SetCursorScreenPos(im(rect.min));
  ImGui::SetNextItemWidth(rect.width());
  if (keyboard && !active) ImGui::SetKeyboardFocusHere();
  std::string hint_text(hint);
  ImDrawList* list = ImGui::GetWindowDrawList();
  int first_vertex = list->VtxBuffer.Size;
  r.changed = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), &text);
  // Its text, cursor and selection, onto the pixels the painter's texts sit on.
  move_text_onto_pixels(list, first_vertex, {rect.min.x, rect.min.y + pad_y}, scale_.pixels_per_point);
  r.has_focus = ImGui::IsItemActive();
  r.lost_focus = ImGui::IsItemDeactivated();
  r.hovered = ImGui::IsItemHovered();
  if (r.hovered) cursor_ = Cursor::Text;
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(1);
  ImGui::PopFont();
  return r;
}

void WindowFrame::set_style(const ToolkitStyle& s) {
  if (s == style_) return;
  style_ = s;
  ImGuiStyle& st = ImGui::GetStyle();
  if (s.dark) {
    ImGui::StyleColorsDark(&st);
  } else {
    ImGui::StyleColorsLight(&st);
  }
  st.Colors[ImGuiCol_Text] = to_im_vec4(s.text);
  st.Colors[ImGuiCol_TextDisabled] = to_im_vec4(s.text_faint);
  st.Colors[ImGuiCol_TextSelectedBg] = to_im_vec4(s.selection);
}

void WindowFrame::set_fullscreen(bool on) {
  if (on == fullscreen_) return;
  fullscreen_ = on;
  geometry_changed_ = true;
  if (on) {
    glfwGetWindowPos(window_, &saved_x_, &saved_y_);
    saved_size_ = points_;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (mode) glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    // In points: the scale may have changed meanwhile.
    glfwSetWindowMonitor(window_, nullptr, saved_x_, saved_y_, scale_.units_of_points(saved_size_.x),
                         scale_.units_of_points(saved_size_.y), GLFW_DONT_CARE);
  }
}

void WindowFrame::apply_cursor() {
  if (applied_cursor_ == cursor_) return;  // each change is a request to the window system
  applied_cursor_ = cursor_;
  if (cursor_ == Cursor::Default) {
    glfwSetCursor(window_, nullptr);
    return;
  }
  auto& c = cursors_[cursor_];
  if (!c) {
    int shape = cursor_ == Cursor::PointingHand       ? GLFW_HAND_CURSOR
                : cursor_ == Cursor::Text             ? GLFW_IBEAM_CURSOR
                : cursor_ == Cursor::ResizeHorizontal ? GLFW_HRESIZE_CURSOR
                                                      : GLFW_VRESIZE_CURSOR;
    c = glfwCreateStandardCursor(shape);
  }
  glfwSetCursor(window_, c);
}

void WindowFrame::after_render(int fb_width, int fb_height) {
  if (screenshot_requests_.empty() || fb_width <= 0 || fb_height <= 0) return;
  auto w = static_cast<std::uint32_t>(fb_width), h = static_cast<std::uint32_t>(fb_height);
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, fb_width, fb_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL rows run bottom to top; the window is opaque, so the picture is too.
  std::vector<std::uint8_t> rows(pixels.size());
  std::size_t stride = std::size_t{w} * 4;
  for (std::uint32_t y = 0; y < h; ++y)
    std::copy_n(pixels.data() + (h - 1 - y) * stride, stride, rows.data() + y * stride);
  for (std::size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
  for (auto& data : screenshot_requests_) {
    ScreenshotEvent shot{w, h, rows, std::move(data)};
    delivered_.push_back(std::move(shot));
  }
  screenshot_requests_.clear();
}

// New definitions or a new scale start the atlas anew before the frame; the glyphs come as
// the frame's texts ask for them.
void WindowFrame::apply_pending_fonts() {
  if (pending_fonts_) {
    fonts_defs_ = std::move(*pending_fonts_);
    pending_fonts_.reset();
    font_table_.set_definitions(fonts_defs_);
  }
  auto started = Clock::now();
  if (!font_table_.prepare(pixels_per_point())) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  auto& logger = log::get("orvelle::gui");
  if (logger.should_log(spdlog::level::debug)) {
    std::chrono::duration<double, std::milli> took = Clock::now() - started;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    logger.debug("started a {}x{} font atlas in {:.1f}ms", atlas->TexWidth, atlas->TexHeight, took.count());
  }
}

// The glyphs baked during the frame, into the atlas texture before it is drawn.
void WindowFrame::upload_glyphs() {
  auto rows = font_table_.take_written_rows();
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (!rows || !atlas->TexPixelsRGBA32 || !atlas->TexID) return;
  auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas->TexID));
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows->first, atlas->TexWidth, rows->second - rows->first, GL_RGBA,
                  GL_UNSIGNED_BYTE, atlas->TexPixelsRGBA32 + static_cast<std::size_t>(rows->first) * atlas->TexWidth);
}

// From the sizes the callbacks gave, or, after the program changed the window, from the window
// system itself.
void WindowFrame::measure() {
  if (geometry_changed_) {
    query_geometry(window_, live_);
    geometry_changed_ = false;
  }
  int width = live_.window_width;
  framebuffer_width_ = live_.framebuffer_width;
  framebuffer_height_ = live_.framebuffer_height;
  scale_ = window_scale(scale_override_.value_or(content_scale_), width, framebuffer_width_);
  points_ = scale_.points_of_pixels(
      {static_cast<float>(framebuffer_width_), static_cast<float>(framebuffer_height_)});
}

void WindowFrame::apply_size_limits() {
  glfwSetWindowSizeLimits(window_, scale_.units_of_points(min_size_.x), scale_.units_of_points(min_size_.y),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// A size in points within the primary monitor's work area, less the window's frame, and not
// below the minimum.
Vec2 WindowFrame::fitting(Vec2 size) const {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return size;
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return size;
  int left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
  Vec2 room = scale_.points_of_units(
      {static_cast<float>(width - left - right), static_cast<float>(height - top - bottom)});
  return {std::max(min_size_.x, std::min(size.x, room.x)), std::max(min_size_.y, std::min(size.y, room.y))};
}

// Keeps the minimum where no window manager enforces the size limits (Xvfb has none).
void WindowFrame::clamp_to_minimum() {
  if (fullscreen_) return;
  int width = live_.window_width, height = live_.window_height;
  int mw = scale_.units_of_points(min_size_.x), mh = scale_.units_of_points(min_size_.y);
  if (width < mw || height < mh) {
    glfwSetWindowSize(window_, std::max(width, mw), std::max(height, mh));
    geometry_changed_ = true;
  }
}

// Another monitor or a desktop setting: the window keeps its size in points, so the screens
// lay out as before, drawn at the new density (the fonts are baked anew before the frame).
void WindowFrame::rescale() {
  Vec2 kept = points_;
  float was = scale_.pixels_per_point;
  measure();
  apply_size_limits();
  if (!fullscreen_) {
    glfwSetWindowSize(window_, scale_.units_of_points(kept.x), scale_.units_of_points(kept.y));
    geometry_changed_ = true;
    measure();
  }
  log::get("orvelle::gui").info("display scale {} (was {}): the window is {}x{} points in {}x{} pixels",
                                scale_.pixels_per_point, was, kept.x, kept.y, framebuffer_width_,
                                framebuffer_height_);
}

void WindowFrame::update_geometry(float content_scale) {
  content_scale_ = content_scale;
  float wanted = window_scale(scale_override_.value_or(content_scale_), 1, 1).pixels_per_point;
  if (wanted != scale_.pixels_per_point) rescale();
  clamp_to_minimum();
  measure();
}

std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "unknown error";
}

const char* get_clipboard(void* window) { return glfwGetClipboardString(static_cast<GLFWwindow*>(window)); }
void set_clipboard(void* window, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(window), text); }

void map_toolkit_keys() {
  ImGuiIO& io = ImGui::GetIO();
  auto map = [&io](ImGuiKey_ k, Key key) { io.KeyMap[k] = static_cast<int>(key); };
  map(ImGuiKey_Tab, Key::Tab);
  map(ImGuiKey_LeftArrow, Key::ArrowLeft);
  map(ImGuiKey_RightArrow, Key::ArrowRight);
  map(ImGuiKey_UpArrow, Key::ArrowUp);
  map(ImGuiKey_DownArrow, Key::ArrowDown);
  map(ImGuiKey_PageUp, Key::PageUp);
  map(ImGuiKey_PageDown, Key::PageDown);
  map(ImGuiKey_Home, Key::Home);
  map(ImGuiKey_End, Key::End);
  map(ImGuiKey_Insert, Key::Insert);
  map(ImGuiKey_Delete, Key::Delete);
  map(ImGuiKey_Backspace, Key::Backspace);
  map(ImGuiKey_Space, Key::Space);
  map(ImGuiKey_Enter, Key::Enter);
  map(ImGuiKey_Escape, Key::Escape);
  map(ImGuiKey_KeyPadEnter, Key::Enter);
  map(ImGuiKey_A, Key::A);
  map(ImGuiKey_C, Key::C);
  map(ImGuiKey_V, Key::V);
  map(ImGuiKey_X, Key::X);
  map(ImGuiKey_Y, Key::Y);
  map(ImGuiKey_Z, Key::Z);
}

}  // namespace

// [SECTION] the event loop ------------------------------------------------------------

Result<> run(std::string_view app_name, const WindowOptions& options, Creator creator) {
  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) return fail(fmt::format("could not start the window system: {}", glfw_error_text()));
  // glfwTerminate would free DLLs whose threads may still run (os/window.h).
  os::keep_window_system_libraries();

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  std::string class_name(app_name);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, class_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, class_name.c_str());

  // Made at the scale of the monitor it opens on, so that it does not first show at one pixel
  // per point; the frame corrects the size once the window's own scale is known.
  float monitor_scale = 1;
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
    float y_scale = 1;
    glfwGetMonitorContentScale(primary, &monitor_scale, &y_scale);
  }
  WindowScale opening = window_scale(monitor_scale, 1, 1);
  GLFWwindow* window = glfwCreateWindow(opening.units_of_points(options.inner_width),
                                        opening.units_of_points(options.inner_height), options.title.c_str(),
                                        nullptr, nullptr);
  if (!window) {
    std::string why = glfw_error_text();
    glfwTerminate();
    return fail(fmt::format("could not open the window: {}", why));
  }
  if (options.icon && options.icon->width > 0) {
    GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                    const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // never write imgui.ini into the working folder
  io.LogFilename = nullptr;
  io.BackendPlatformName = "orvelle_shell";
  io.ClipboardUserData = window;
  io.GetClipboardTextFn = get_clipboard;
  io.SetClipboardTextFn = set_clipboard;
  map_toolkit_keys();
  ImGui_ImplOpenGL3_Init("#version 330 core");

  Gathered input;
  gathered = &input;
  input.content_scale = content_scale_of(window);
  input.visible = options.visible;
  install_callbacks(window);
  query_geometry(window, input);
  {
    double x, y;
    glfwGetCursorPos(window, &x, &y);
    input.pointer = {static_cast<float>(x), static_cast<float>(y)};
  }

  auto repaint = std::make_shared<WindowRepaint>();
  Result<> outcome;
  std::unique_ptr<App> app;
  {
    auto frame = std::make_unique<WindowFrame>(window, input, repaint, input.content_scale,
                                               Vec2{options.inner_width, options.inner_height},
                                               Vec2{options.min_inner_width, options.min_inner_height},
                                               options.fit_work_area);
    {
      CreationContext context{repaint, native_window_handle(window), frame.get()};
      auto created = creator(context);
      if (created) {
        app = std::move(*created);
      } else {
        outcome = std::unexpected(created.error());
      }
    }
    // The application's exit hook runs once: at the loop's end, or when the desktop session
    // ends under the loop (the X server gone, a Windows log-off), where nothing else would run.
    bool exited = false;
    auto exit_app = [&app, &exited] {
      if (!app || exited) return;
      exited = true;
      app->on_exit();
    };
    os::on_desktop_session_end(native_window_handle(window), [&exit_app] {
      log::get("orvelle::gui").warn("the desktop session ended under the window");
      exit_app();
    });

    int frames_owed = FRAMES_AFTER_EVENT;
    // A request made while the window was hidden or iconified, owed a frame once it shows.
    bool owed_while_hidden = false;
    auto last_frame = Clock::now() - MIN_FRAME_INTERVAL;
    auto started = Clock::now();
    double last_time = 0;
    while (app && !exited) {
      bool due = false;
      auto now = Clock::now();
      auto deadline = repaint->take_deadline_if_due(now, due);
      bool asked = repaint->take_pending() || due || input.any;
      if (repaint->take_raise()) {
        glfwShowWindow(window);
        glfwFocusWindow(window);
        input.visible = true;
        asked = true;
      }
      if (!window_shown(window, input)) {
        // Nothing is drawn for a window no one sees: the waiting screen's animation would
        // otherwise run all day in the tray. The work that cannot wait is still served.
        input.any = false;
        input.events.clear();
        frames_owed = 0;
        if (asked) {
          owed_while_hidden = true;
          app->while_hidden();
        }
        glfwWaitEvents();
        continue;
      }
      bool wanted = asked || owed_while_hidden || frames_owed > 0;
      if (!wanted) {
        if (deadline) {
          glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - now).count());
        } else {
          glfwWaitEvents();
        }
        // The top of the loop decides what the wake-up asks for: input, a request or a due
        // deadline. A deadline that was only moved asks for nothing; answering it with frames
        // ran a twice-a-second repaint at full speed.
        continue;
      }
      owed_while_hidden = false;
      glfwPollEvents();
      if (exited) break;
      if (input.any) frames_owed = FRAMES_AFTER_EVENT;
      input.any = false;
      --frames_owed;

      // Only the rest of the interval since the last frame began: a picture that arrives
      // after a long idle is drawn at once.
      auto since = Clock::now() - last_frame;
      if (since < frame->frame_interval()) std::this_thread::sleep_for(frame->frame_interval() - since);
      last_frame = Clock::now();

      frame->update_geometry(input.content_scale);
      frame->apply_pending_fonts();

      RawInput raw;
      raw.focused = input.focused;
      raw.events = frame->take_delivered();
      positions_to_points(input.events, frame->scale());
      for (auto& e : input.events) raw.events.push_back(std::move(e));
      input.events.clear();
      app->inject_qa_input(*frame, raw);
      double real_time = std::chrono::duration<double>(Clock::now() - started).count();
      frame->begin(raw, real_time);
      frame->feed_toolkit(frame->time() - last_time);
      last_time = frame->time();

      ImGui_ImplOpenGL3_NewFrame();
      ImGui::NewFrame();
      frame->open_body();
      app->before_frame(*frame);
      app->frame_update(*frame);
      frame->close_body();
      frame->apply_cursor();
      ImGui::Render();
      frame->upload_glyphs();

      int width = frame->framebuffer_width(), height = frame->framebuffer_height();
      glViewport(0, 0, width, height);
      auto clear = app->clear_color();
      if (auto background = frame->background()) {
        clear = {background->r / 255.f, background->g / 255.f, background->b / 255.f, 1.f};
      }
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      frame->after_render(width, height);
      glfwSwapBuffers(window);
      app->after_present();

      if (glfwWindowShouldClose(window)) break;
    }
    os::stop_watching_desktop_session();
    exit_app();
    app.reset();
    frame.reset();
  }

  repaint->close();
  gathered = nullptr;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return outcome;
}

}  // namespace orvelle::shell
