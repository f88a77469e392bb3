// The GLFW + OpenGL 3.3 + Dear ImGui window and its event loop.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "orvelle/shell/shell.h"

namespace orvelle::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Under Xvfb vsync does not throttle, so frames are capped by hand.
constexpr auto MIN_FRAME_INTERVAL = std::chrono::microseconds(1'000'000 / 60);
// Dear ImGui settles hover and click state over a few frames after each input.
constexpr int FRAMES_AFTER_EVENT = 3;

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
  // Main thread: true when a frame was asked for now; otherwise the time to wait for.
  bool take_pending() { return pending_.exchange(false); }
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
};

class WindowFrame final : public Frame {
 public:
  explicit WindowFrame(GLFWwindow* window) : window_(window) {}

  double time() const override { return time_; }
  bool close_requested() const override { return close_requested_; }
  void cancel_close() override {
    close_requested_ = false;
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
  }
  void close() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
  void show() override { glfwShowWindow(window_); }
  void hide() override { glfwHideWindow(window_); }
  bool visible() const override { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) == GLFW_TRUE; }

  void begin(double now) {
    time_ = now;
    close_requested_ = glfwWindowShouldClose(window_) == GLFW_TRUE;
  }

 private:
  GLFWwindow* window_;
  double time_ = 0;
  bool close_requested_ = false;
};

std::atomic<bool> event_seen{false};

void note_event(GLFWwindow*, auto...) { event_seen.store(true); }

// Keeps the minimum where no window manager enforces the size limits (Xvfb has none).
void clamp_to_minimum(GLFWwindow* window, int min_width, int min_height) {
  int width, height;
  glfwGetWindowSize(window, &width, &height);
  if (width < min_width || height < min_height)
    glfwSetWindowSize(window, std::max(width, min_width), std::max(height, min_height));
}

std::string glfw_error_text() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "unknown error";
}

}  // namespace

Result<> run(std::string_view app_name, const WindowOptions& options, Creator creator) {
  glfwSetErrorCallback(nullptr);
  if (!glfwInit()) return fail(fmt::format("could not start the window system: {}", glfw_error_text()));

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
  std::string class_name(app_name);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, class_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, class_name.c_str());

  const int min_width = static_cast<int>(options.min_inner_width);
  const int min_height = static_cast<int>(options.min_inner_height);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(options.inner_width),
                                        static_cast<int>(options.inner_height), options.title.c_str(), nullptr,
                                        nullptr);
  if (!window) {
    std::string why = glfw_error_text();
    glfwTerminate();
    return fail(fmt::format("could not open the window: {}", why));
  }
  glfwSetWindowSizeLimits(window, min_width, min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (options.icon && options.icon->width > 0) {
    GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                    const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // never write imgui.ini into the working folder
  ImGui::GetIO().LogFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note_event(w); });

  auto repaint = std::make_shared<WindowRepaint>();
  WindowFrame frame(window);

  Result<> outcome;
  std::unique_ptr<App> app;
  {
    CreationContext context{repaint, reinterpret_cast<std::uintptr_t>(window), &frame};
    auto created = creator(context);
    if (created) {
      app = std::move(*created);
    } else {
      outcome = std::unexpected(created.error());
    }
  }

  int frames_owed = FRAMES_AFTER_EVENT;
  auto last_frame = Clock::now() - MIN_FRAME_INTERVAL;
  while (app) {
    bool due = false;
    auto now = Clock::now();
    auto deadline = repaint->take_deadline_if_due(now, due);
    bool wanted = repaint->take_pending() || due || frames_owed > 0;
    if (!wanted) {
      if (deadline) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - now).count());
      } else {
        glfwWaitEvents();
      }
      // Any wake-up (input, a repaint request, a due deadline) is answered with frames.
      frames_owed = FRAMES_AFTER_EVENT;
      continue;
    }
    glfwPollEvents();
    if (event_seen.exchange(false)) frames_owed = FRAMES_AFTER_EVENT;
    --frames_owed;

    auto since = Clock::now() - last_frame;
    if (since < MIN_FRAME_INTERVAL) std::this_thread::sleep_for(MIN_FRAME_INTERVAL - since);
    last_frame = Clock::now();

    clamp_to_minimum(window, min_width, min_height);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    frame.begin(ImGui::GetTime());
    app->inject_qa_input(frame);
    app->before_frame(frame);
    app->frame_update(frame);
    ImGui::Render();

    int width, height;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);

    if (glfwWindowShouldClose(window)) break;
  }
  if (app) app->on_exit();
  app.reset();

  repaint->close();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return outcome;
}

}  // namespace orvelle::shell
