// The yardstick for the program's start: a bare GLFW window of the program's default size
// with an OpenGL 3.3 context, cleared and swapped once. Prints "first swap" right after it.
#include <GLFW/glfw3.h>

#include <cstdio>

int main() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  GLFWwindow* window = glfwCreateWindow(900, 640, "first frame", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  std::puts("first swap");
  std::fflush(stdout);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
