// A small program for the process tests to start. It reads its own command line with the
// system's parser (CommandLineToArgvW), so the tests see exactly what a Windows program gets.
// Modes (first argument):
//   args A B ...        prints each following argument as "<byte count>:<UTF-8 bytes>\n"
//   program-args A B ...  the same, as the program reads its arguments (os/arguments.h)
//   exit N              prints "bye" and ends with status N
//   stderr              prints "out" on standard output and "to-error" on standard error
//   stdin               prints how many bytes standard input held before its end
//   env NAME            prints the variable's value, or "<unset>"
//   big N               prints N bytes and ends with status 7
//   flood               prints without end
//   hold HOLD           prints "early", then runs while the file HOLD exists
//   grandchild HOLD FILE  starts "hold HOLD" sharing our output, writes its process id to FILE,
//                       prints "parent" and ends at once
//   wait-grandchild HOLD FILE  the same, but waits for the grandchild to end
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "orvelle/os/arguments.h"

namespace {

void put(const std::string& text) {
  DWORD written = 0;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  std::size_t at = 0;
  while (at < text.size()) {
    if (!::WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr)) std::exit(90);
    at += written;
  }
}

std::string utf8(const wchar_t* wide) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  return text;
}

int start_grandchild(const wchar_t* hold, const wchar_t* pid_file, bool wait) {
  wchar_t self[4096];
  ::GetModuleFileNameW(nullptr, self, 4096);
  std::wstring line = L"\"" + std::wstring(self) + L"\" hold \"" + hold + L"\"";
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  info.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  info.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &process)) return 91;
  HANDLE file = ::CreateFileW(pid_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::string pid = std::to_string(process.dwProcessId);
  DWORD written = 0;
  ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  ::CloseHandle(file);
  put("parent");
  if (wait) ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int main(int narrow_count, char** narrow) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count < 2) return 99;
  std::wstring mode = argv[1];
  if (mode == L"args") {
    for (int i = 2; i < count; ++i) {
      std::string text = utf8(argv[i]);
      put(std::to_string(text.size()) + ":" + text + "\n");
    }
    return 0;
  }
  if (mode == L"program-args") {
    auto arguments = orvelle::os::program_arguments(narrow_count, narrow);
    for (std::size_t i = 1; i < arguments.size(); ++i)
      put(std::to_string(arguments[i].size()) + ":" + arguments[i] + "\n");
    return 0;
  }
  if (mode == L"exit" && count > 2) {
    put("bye");
    return _wtoi(argv[2]);
  }
  if (mode == L"stderr") {
    put("out");
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "to-error", 8, &written, nullptr);
    return 0;
  }
  if (mode == L"stdin") {
    char buffer[4096];
    DWORD got = 0;
    std::size_t total = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    while (in && in != INVALID_HANDLE_VALUE && ::ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
      total += got;
    put(std::to_string(total));
    return 0;
  }
  if (mode == L"env" && count > 2) {
    wchar_t value[4096];
    DWORD length = ::GetEnvironmentVariableW(argv[2], value, 4096);
    put(length == 0 || length >= 4096 ? std::string("<unset>") : utf8(value));
    return 0;
  }
  if (mode == L"big" && count > 2) {
    put(std::string(static_cast<std::size_t>(_wtoi(argv[2])), 'x'));
    return 7;
  }
  if (mode == L"flood") {
    std::string block(65536, 'y');
    while (true) put(block);
  }
  if (mode == L"hold" && count > 2) {
    put("early");
    while (::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) ::Sleep(10);
    return 0;
  }
  if ((mode == L"grandchild" || mode == L"wait-grandchild") && count > 3)
    return start_grandchild(argv[2], argv[3], mode == L"wait-grandchild");
  return 98;
}
