/*
 * Starts other programs on Windows. A program name becomes a file by a search of this executable's
 * folder, the system and Windows folders and PATH, and gets a quoted command line; create_process
 * takes both, with an optional environment block and an explicit list of inherited handles.
 * run_captured starts the program suspended inside a kill-on-close job with its output on a named
 * pipe, then waits on the process and an overlapped PipeReader until the program ends, the time
 * limit passes or the output grows too large. spawn gives the child copies of our standard streams
 * and returns a Child holding the process handle, which Child::wait takes once; start_detached
 * keeps nothing.
 */
#include "orvelle/os/process.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fmt/format.h>

#include "programs_internal.h"

namespace orvelle::os::programs {

std::string quote_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes stand for themselves unless a double quote follows them.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so the trailing backslashes are doubled.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

Result<std::string> command_line(std::string_view program, const std::vector<std::string>& arguments) {
  if (program.empty()) return fail("no program to start");
  // The program is always wrapped in quotes with no escaping, so a quote inside its name could not
  // be carried.
  if (program.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos)
    return fail("the program's name holds a character no command line can carry");
  std::string line = fmt::format("\"{}\"", program);
  for (const auto& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return fail("an argument holds a NUL character");
    line += ' ';
    line += quote_argument(argument);
  }
  return line;
}

namespace {

// Unlike is_plain_file, links and devices count here; only folders and missing paths are rejected.
bool is_file(const std::filesystem::path& candidate) {
  DWORD attributes = ::GetFileAttributesW(candidate.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// On success get returns the length without the terminating null; when the buffer is too small it
// returns the size needed with the null. Example: a 300-character folder against 260 slots returns
// 301, the buffer grows to 302 and the second call returns 300. An empty string means failure.
std::wstring folder_from(UINT (*get)(wchar_t*, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = get(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length + 1);
    length = get(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return {};
  folder.resize(length);
  return folder;
}

UINT system_folder(wchar_t* buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
UINT windows_folder(wchar_t* buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }

// Folders are searched in this order: this executable's folder, the system folder, the Windows
// folder, then each PATH entry as listed.
std::vector<std::filesystem::path> search_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto self = current_executable()) folders.push_back(self->parent_path());
  if (auto folder = folder_from(system_folder); !folder.empty()) folders.emplace_back(folder);
  if (auto folder = folder_from(windows_folder); !folder.empty()) folders.emplace_back(folder);
  // This first call returns the size needed including the null, or 0 when PATH is unset.
  DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    std::wstring path(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(L"PATH", path.data(), size);
    // If PATH grew between the two calls, the second call returns a size at least as large as the
    // buffer and the value is dropped as empty.
    path.resize(length < size ? length : 0);
    std::size_t start = 0;
    // The <= test lets the text after the last separator count as an entry; an empty PATH or a
    // trailing ; gives an empty entry, which is skipped.
    while (start <= path.size()) {
      std::size_t end = path.find(L';', start);
      if (end == std::wstring::npos) end = path.size();
      std::wstring entry = path.substr(start, end - start);
      // Entries such as "C:\Program Files\tool" may be written in quotes; the quotes are removed
      // so the path can be used.
      if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
      if (!entry.empty()) folders.emplace_back(entry);
      start = end + 1;
    }
  }
  return folders;
}

}  // namespace

// A name with no extension gets .exe, so tool becomes tool.exe while tool.cmd is kept. A name with
// a slash, backslash or colon is checked as given; a bare name is tried in each search folder, and
// the first existing file wins.
Result<std::filesystem::path> find_program(std::string_view program) {
  auto wide = win::widen_checked(program);
  if (!wide || wide->empty()) return fail(fmt::format("start {}: not a program name", program));
  std::filesystem::path name(*wide);
  if (!name.has_extension()) name += L".exe";
  bool bare = wide->find_first_of(L"\\/:") == std::wstring::npos;
  if (!bare) {
    if (is_file(name)) return name;
  } else {
    for (const auto& folder : search_folders()) {
      auto candidate = folder / name;
      if (is_file(candidate)) return candidate;
    }
  }
  return fail(fmt::format("start {}: the program was not found", program), ErrorKind::NotFound);
}

}  // namespace orvelle::os::programs

namespace orvelle::os {

namespace {

using namespace programs;
using SteadyClock = std::chrono::steady_clock;

// Bytes asked for by each pipe read, and the pipe's input buffer size.
constexpr DWORD READ_CHUNK = 16384;
// Once the program has ended, what it wrote is in the pipe; this bounds the wait for the pipe's
// end when the job could not take the program (a grandchild may still hold the pipe open).
constexpr DWORD PIPE_END_GRACE_MS = 5000;
// How long kill waits for the program to end after terminating it.
constexpr DWORD REAP_WAIT_MS = 5000;

// Owns one kernel handle and closes it on destruction or reset. INVALID_HANDLE_VALUE is stored as
// null, so the bool test covers both ways Win32 calls report failure. The move constructor leaves
// the type move-only.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A missing file or path maps to NotFound so callers can tell it from other start failures.
Error start_error(std::string_view program, DWORD code) {
  bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error(fmt::format("start {}: {}", program, win::system_message(code)),
               missing ? ErrorKind::NotFound : ErrorKind::Other);
}

// Ordinal comparison that ignores case, as environment names are compared on Windows.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The search for = starts at index 1, so "=C:=C:\dir" gives the name "=C:" and "PATH=x" gives
// "PATH"; an entry with no = is all name.
std::wstring_view name_of(std::wstring_view entry) {
  // Entries such as "=C:=C:\dir" keep a leading "=" in their name.
  std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// Our environment with the extra names replaced or added, as a sorted block; empty when
// nothing is added, so that the child simply gets ours.
Result<std::wstring> environment_block(const Command& command) {
  if (command.extra_env.empty()) return std::wstring();
  std::vector<std::wstring> extra;
  for (const auto& [name, value] : command.extra_env) {
    // An empty name, a name holding = or a NUL, or a value holding a NUL could not be told apart
    // inside the block.
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      return fail(fmt::format("start {}: an environment name or value cannot be passed", command.program));
    auto entry = win::widen_checked(name + "=" + value);
    if (!entry) return std::unexpected(entry.error().context(fmt::format("start {}", command.program)));
    extra.push_back(std::move(*entry));
  }
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* at = block; *at; at += std::wcslen(at) + 1) {
      std::wstring_view entry(at);
      // A variable of ours is dropped when any extra entry has the same name ignoring case, so
      // path in extra_env replaces PATH.
      bool replaced = std::any_of(extra.begin(), extra.end(),
                                  [&](const std::wstring& e) { return same_name(name_of(e), name_of(entry)); });
      if (!replaced) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  // The system expects the block sorted by name, ignoring case.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    auto x = name_of(a), y = name_of(b);
    return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring out;
  for (const auto& entry : entries) {
    out += entry;
    out += L'\0';
  }
  // Each entry ends with a null and the block ends with one more.
  out += L'\0';
  return out;
}

struct Started {
  Handle process;
  Handle thread;
};

// The one place that calls CreateProcessW. `inherited` are the child's standard input, output
// and error (each inheritable, or null for none); when all are null the child inherits nothing.
Result<Started> create_process(std::string_view program, const std::filesystem::path& file, std::string line,
                               const std::wstring& environment, HANDLE inherited[3], DWORD flags) {
  // CreateProcessW may write into the command line, so it gets its own writable wide copy.
  auto wide_line = win::widen_checked(line);
  if (!wide_line) return std::unexpected(wide_line.error().context(fmt::format("start {}", program)));
  std::wstring writable = std::move(*wide_line);

  // Each handle is listed once; in run_captured input and error are the same null-device handle.
  std::vector<HANDLE> handles;
  for (int i = 0; i < 3; ++i)
    if (inherited[i] && std::find(handles.begin(), handles.end(), inherited[i]) == handles.end())
      handles.push_back(inherited[i]);

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(STARTUPINFOW);
  std::vector<unsigned char> attribute_storage;
  if (!handles.empty()) {
    info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = inherited[0];
    info.StartupInfo.hStdOutput = inherited[1];
    info.StartupInfo.hStdError = inherited[2];
    // Only these handles go to the child, even when another thread has made others inheritable.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    // If the list cannot be built, the process is still created with inheritance on, without this
    // restriction.
    if (size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                      handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
        info.lpAttributeList = list;
        info.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        flags |= EXTENDED_STARTUPINFO_PRESENT;
      } else {
        ::DeleteProcThreadAttributeList(list);
      }
    }
  }
  // The block built by environment_block is UTF-16, and the system must be told so.
  if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;

  PROCESS_INFORMATION process{};
  // Inheritance is on only when handles are given, so start_detached's child inherits none.
  BOOL created = ::CreateProcessW(file.c_str(), writable.data(), nullptr, nullptr, handles.empty() ? FALSE : TRUE,
                                  flags, environment.empty() ? nullptr : const_cast<wchar_t*>(environment.data()),
                                  nullptr, &info.StartupInfo, &process);
  // The error is read at once, before DeleteProcThreadAttributeList can change it.
  DWORD code = created ? 0 : ::GetLastError();
  if (info.lpAttributeList) ::DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!created) return std::unexpected(start_error(program, code));
  return Started{Handle(process.hProcess), Handle(process.hThread)};
}

Result<std::pair<std::filesystem::path, std::string>> resolve(const Command& command) {
  auto file = find_program(command.program);
  if (!file) return std::unexpected(file.error());
  auto line = command_line(win::path_text(*file), command.args);
  if (!line) return std::unexpected(line.error().context(fmt::format("start {}", command.program)));
  return std::pair{std::move(*file), std::move(*line)};
}

// A missing standard handle, null or invalid, gives an empty Handle, and the child gets nothing in
// that slot.
Handle inheritable_copy(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return {};
  return Handle(copy);
}

// The null device, opened inheritable, serves as the captured program's input and error.
Handle open_null() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
}

// An inbound pipe whose reading end allows overlapped reads (an anonymous pipe does not), and
// whose writing end is inheritable.
Result<std::pair<Handle, Handle>> output_pipe(std::string_view program) {
  // Process id, a counter shared by all threads and the tick count make the name unique;
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail rather than join a pipe of that name that
  // already exists.
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\orvelle-output-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
  Handle reading(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                    READ_CHUNK, 0, nullptr));
  if (!reading) return std::unexpected(start_error(program, ::GetLastError()));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The writing end is opened by name as an ordinary inheritable client handle, unshared.
  Handle writing(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writing) return std::unexpected(start_error(program, ::GetLastError()));
  return std::pair{std::move(reading), std::move(writing)};
}

// Reads the pipe with one overlapped request at a time. Its destructor cancels a pending
// request and waits for it, so the buffer outlives every read the system may still complete.
class PipeReader {
 public:
  // The event is manual-reset and starts unset; if it cannot be created, ready() is false and the
  // reader must not be used.
  PipeReader(HANDLE pipe, std::string& output) : pipe_(pipe), output_(output) {
    event_ = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    overlapped_.hEvent = event_.get();
  }
  ~PipeReader() {
    if (!pending_) return;
    ::CancelIoEx(pipe_, &overlapped_);
    DWORD got = 0;
    ::GetOverlappedResult(pipe_, &overlapped_, &got, TRUE);
  }
  bool ready() const { return static_cast<bool>(event_); }
  bool open() const { return open_; }
  bool pending() const { return pending_; }
  HANDLE event() const { return event_.get(); }

  // Starts reads until one is left pending or the pipe ends.
  void start() {
    while (open_ && !pending_) {
      ::ResetEvent(event_.get());
      // A read that completes at once, with data already in the pipe, is collected without waiting
      // and another read is started.
      if (::ReadFile(pipe_, buffer_, READ_CHUNK, nullptr, &overlapped_)) {
        collect(false);
        continue;
      }
      DWORD code = ::GetLastError();
      // Any other error ends the reader: open_ becomes false and start returns.
      if (code == ERROR_IO_PENDING) pending_ = true;
      else open_ = false;  // ERROR_BROKEN_PIPE: every writer has closed its end
    }
  }
  // Takes the result of the pending read once its event is set.
  void finish() {
    if (!pending_) return;
    pending_ = false;
    collect(true);
  }

 private:
  // A read left pending is waited for to completion; one that completed at once is only read back.
  // A failed result, such as a broken pipe, marks the pipe closed.
  void collect(bool was_pending) {
    DWORD got = 0;
    if (::GetOverlappedResult(pipe_, &overlapped_, &got, was_pending ? TRUE : FALSE)) {
      output_.append(buffer_, got);
    } else {
      open_ = false;
    }
  }

  HANDLE pipe_;
  std::string& output_;
  Handle event_;
  OVERLAPPED overlapped_{};
  // Reads land here before being appended, so the reader itself must stay in place while a request
  // is pending.
  char buffer_[READ_CHUNK];
  bool pending_ = false;
  bool open_ = true;
};

// The unsigned code is reinterpreted as int, so 0xC0000005 becomes -1073741819.
Result<int> exit_code_of(std::string_view program, HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code))
    return fail(fmt::format("the exit status of {} was lost: {}", program, win::system_message(::GetLastError())));
  return static_cast<int>(code);
}

}  // namespace

Result<Captured> run_captured(const Command& command, const CaptureLimits& limits) {
  auto resolved = resolve(command);
  if (!resolved) return std::unexpected(resolved.error());
  auto environment = environment_block(command);
  if (!environment) return std::unexpected(environment.error());
  auto pipe = output_pipe(command.program);
  if (!pipe) return std::unexpected(pipe.error());
  Handle reading = std::move(pipe->first);
  Handle writing = std::move(pipe->second);
  Handle nothing = open_null();
  if (!nothing) return std::unexpected(start_error(command.program, ::GetLastError()));

  // The job holds the program and all it starts, so a kill reaches them and none outlives the run.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limit, sizeof limit)) job.reset();
  }

  // Input and error go to the null device; only output reaches the pipe.
  HANDLE inherited[3] = {nothing.get(), writing.get(), nothing.get()};
  auto started = create_process(command.program, resolved->first, std::move(resolved->second), *environment,
                                inherited, CREATE_SUSPENDED | CREATE_NO_WINDOW);
  // Our copy of the writing end must be closed, or the pipe would never report its end while we
  // held it open.
  writing.reset();
  nothing.reset();
  if (!started) return std::unexpected(started.error());
  HANDLE process = started->process.get();
  // The program's first thread is resumed only after the job attempt, and its handle is then
  // closed.
  if (job && !::AssignProcessToJobObject(job.get(), process)) job.reset();  // then a kill reaches the program alone
  ::ResumeThread(started->thread.get());
  started->thread.reset();

  auto kill = [&] {
    if (job) ::TerminateJobObject(job.get(), 1);
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, REAP_WAIT_MS);
  };

  Captured captured;
  // Declared after reading, so it is destroyed first and cancels any pending read while the pipe
  // handle is still open.
  PipeReader reader(reading.get(), captured.output);
  if (!reader.ready()) {
    kill();
    return std::unexpected(start_error(command.program, ::GetLastError()));
  }
  std::optional<SteadyClock::time_point> deadline;
  if (limits.time_limit) deadline = SteadyClock::now() + *limits.time_limit;
  auto too_large = [&]() -> Result<Captured> {
    kill();
    return fail(fmt::format("{} wrote more than {} bytes", command.program, limits.max_output_bytes));
  };
  auto wait_left = [&]() -> DWORD {
    if (!deadline) return INFINITE;
    // The remaining time is rounded up: 1.2 ms left waits 2 ms, and a passed deadline gives 0, so
    // the wait only checks the handles. The cap keeps the value below INFINITE.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
  };

  reader.start();
  bool ended = false;
  while (!ended) {
    // Checked after each collected chunk, so the output can exceed the limit by at most one read
    // before the program is killed.
    if (captured.output.size() > limits.max_output_bytes) return too_large();
    HANDLE waits[2];
    DWORD count = 0;
    // The read event comes first, so when both are signaled the wait reports the read, and output
    // is taken before the exit is acted on.
    if (reader.pending()) waits[count++] = reader.event();
    waits[count++] = process;
    DWORD woke = ::WaitForMultipleObjects(count, waits, FALSE, wait_left());
    if (woke == WAIT_TIMEOUT) {
      kill();
      return fail(fmt::format("{} ran past its time limit", command.program), ErrorKind::TimedOut);
    }
    if (woke == WAIT_FAILED) {
      DWORD code = ::GetLastError();
      kill();
      return fail(fmt::format("wait for {}: {}", command.program, win::system_message(code)));
    }
    // Either the read finished, or the process ended, which is the only other handle waited on.
    if (reader.pending() && woke == WAIT_OBJECT_0) {
      reader.finish();
      reader.start();
    } else {
      ended = true;
    }
  }

  // The program has ended. Ending the job closes the pipe in whatever it started, so the
  // pipe's end comes promptly and all the program wrote is read.
  if (job) ::TerminateJobObject(job.get(), 0);
  // The pipe's end is waited for at most this long in total.
  auto grace_end = SteadyClock::now() + std::chrono::milliseconds(PIPE_END_GRACE_MS);
  while (reader.open()) {
    if (captured.output.size() > limits.max_output_bytes) return too_large();
    // A finished read is followed by a new one; start may instead find the pipe closed.
    if (!reader.pending()) {
      reader.start();
      continue;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(grace_end - SteadyClock::now()).count();
    if (left <= 0) break;
    // On a timeout or a failed wait, the output read so far is kept.
    if (::WaitForSingleObject(reader.event(), static_cast<DWORD>(left)) != WAIT_OBJECT_0) break;
    reader.finish();
  }
  if (captured.output.size() > limits.max_output_bytes) return too_large();

  auto code = exit_code_of(command.program, process);
  if (!code) return std::unexpected(code.error());
  captured.exit_code = *code;
  return captured;
}

// Takes the handle held in id_ and sets id_ to -1, so a second call fails; the handle is closed
// when this returns.
Result<int> Child::wait() {
  if (id_ < 0) return fail("the program was already waited for");
  Handle process(reinterpret_cast<HANDLE>(std::exchange(id_, -1)));
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return fail(fmt::format("wait for the program: {}", win::system_message(::GetLastError())));
  return exit_code_of("the program", process.get());
}

// The child is neither suspended nor put in a job, and it inherits only the three stream copies,
// which are closed here once it has started. Its thread handle is closed with Started, and its
// process handle passes to Child.
Result<Child> spawn(const Command& command) {
  auto resolved = resolve(command);
  if (!resolved) return std::unexpected(resolved.error());
  auto environment = environment_block(command);
  if (!environment) return std::unexpected(environment.error());
  // Our standard streams, as inheritable copies that live only until the child has its own.
  Handle streams[3] = {inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE)),
                       inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE)),
                       inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE))};
  HANDLE inherited[3] = {streams[0].get(), streams[1].get(), streams[2].get()};
  auto started =
      create_process(command.program, resolved->first, std::move(resolved->second), *environment, inherited, 0);
  if (!started) return std::unexpected(started.error());
  return Child(reinterpret_cast<std::intptr_t>(started->process.release()));
}

// The arguments are appended to the quoted program unquoted. The child gets our environment and
// inherits no handles, and both of its handles are closed on return.
Result<> programs::start_detached(std::string_view program, std::string_view arguments) {
  auto file = find_program(program);
  if (!file) return std::unexpected(file.error());
  auto line = command_line(win::path_text(*file), {});
  if (!line) return std::unexpected(line.error().context(fmt::format("start {}", program)));
  if (arguments.find('\0') != std::string_view::npos) return fail(fmt::format("start {}: an argument holds a NUL", program));
  if (!arguments.empty()) *line += fmt::format(" {}", arguments);
  HANDLE none[3] = {nullptr, nullptr, nullptr};
  auto started = create_process(program, *file, std::move(*line), std::wstring(), none, 0);
  if (!started) return std::unexpected(started.error());
  return {};
}

Result<std::filesystem::path> current_executable() {
  // Long paths do not fit MAX_PATH; grow until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(fmt::format("the program's own file: {}", win::system_message(::GetLastError())));
    // A result equal to the buffer size means the name was cut short. Buffers grow 260, 520, …
    // 33280, 66560; a name still cut at 66560 fails.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 1 << 16) return fail("the program's own file: its name is too long");
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace orvelle::os
