// Apart from the rest of the shell: GLFW's native header brings in the system's own.
#include "internal.h"

#include <GLFW/glfw3.h>
#if defined(_WIN32)
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#endif

namespace orvelle::shell {

std::uintptr_t native_window_handle(GLFWwindow* window) {
#if defined(_WIN32)
  return reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window));
#else
  (void)window;
  return 0;
#endif
}

}  // namespace orvelle::shell
