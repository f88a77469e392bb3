/*
 * Supplies the saving tests with shell commands and their output, temporary folders, file sinks
 * that fail on demand, cached H.264 streams made by ffmpeg, per-frame hashes, probe results and a
 * reader for nested MP4 boxes. Every command goes through run: popen on POSIX, or under Wine a
 * script started on the host whose status file is polled. quote turns paths into what that shell
 * sees. failing_opener shares one FaultPlan between the opener and all its sinks, so its call
 * counts span every file opened through it.
 */
#include "test_support.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "orvelle/utf8.h"

namespace orvelle::testing {

namespace {

// Wraps the text in single quotes so the shell takes it literally; each embedded quote becomes
// '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

#ifdef _WIN32
// Under Wine the independent tools (ffmpeg, ffprobe, touch) are the host's own Linux programs:
// Wine starts a Unix program that CreateProcessW names, and kernel32 tells the Unix path of a
// Windows one. Wine neither waits for such a program nor passes its exit status, so the
// command writes its output and then its status into files, which appear once it is done.
using UnixName = char*(__cdecl*)(const wchar_t*);

// The static keeps the first lookup of Wine's converter for all later calls; a missing export or a
// null result gives nullopt.
std::optional<std::string> unix_path(const std::filesystem::path& path) {
  static const auto convert = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::nullopt;  // a real Windows: no host tools
  // The converter is given an absolute Windows path, so relative paths are resolved against the
  // current folder first.
  std::filesystem::path absolute = std::filesystem::absolute(path);
  char* name = convert(absolute.c_str());
  if (!name) return std::nullopt;
  std::string text(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return text;
}

// Each call gets its own folder, named by process id and a process-wide counter, so concurrent
// calls never share script, out or status files; a failed launch, five minutes without a status
// file or a nonzero status gives nullopt.
std::optional<std::string> run_on_host(const std::string& command) {
  static std::atomic<int> counter{0};
  const auto folder = std::filesystem::temp_directory_path() /
                      fmt::format("orvelle-host-{}-{}", ::GetCurrentProcessId(), counter.fetch_add(1));
  std::filesystem::create_directories(folder);
  const auto script = folder / "run.sh", out = folder / "out", status = folder / "status";
  auto script_unix = unix_path(script), out_unix = unix_path(out), status_unix = unix_path(status);
  if (!script_unix || !out_unix || !status_unix) return std::nullopt;
  // The status is written to a .tmp file and then moved into place, so the poll below never reads
  // a half-written number.
  std::ofstream(script, std::ios::binary) << "export PATH=/usr/local/bin:/usr/bin:/bin\n"
                                          << "{ " << command << "\n} >" << shell_quote(*out_unix) << " </dev/null\n"
                                          << "echo $? >" << shell_quote(*status_unix + ".tmp") << "\n"
                                          << "mv " << shell_quote(*status_unix + ".tmp") << " "
                                          << shell_quote(*status_unix) << "\n";
  // Z:\bin\sh is the host's /bin/sh through Wine's Z: drive; the script's host path goes through
  // u8string so its bytes are taken as UTF-8.
  std::wstring line = L"Z:\\bin\\sh " + std::filesystem::path(std::u8string(script_unix->begin(), script_unix->end())).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
    return std::nullopt;
  // The handles are closed at once: completion is learned only from the status file.
  if (process.hThread) ::CloseHandle(process.hThread);
  if (process.hProcess) ::CloseHandle(process.hProcess);
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!std::filesystem::exists(status)) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // code stays -1 if the status file can't be parsed, which counts as failure below.
  int code = -1;
  std::ifstream(status) >> code;
  std::ifstream output(out, std::ios::binary);
  std::stringstream text;
  text << output.rdbuf();
  output.close();
  std::error_code ignored;
  // The folder goes before the status check, so failed commands leave nothing behind either.
  std::filesystem::remove_all(folder, ignored);
  if (code != 0) return std::nullopt;
  return text.str();
}
#endif

}  // namespace

std::optional<std::string> run(const std::string& command) {
#ifdef _WIN32
  return run_on_host(command);
#else
  // pclose returns the wait status, so any nonzero exit or abnormal end drops the output read so
  // far; standard error is not captured.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
#endif
}

std::string quote(const std::filesystem::path& path) {
#ifdef _WIN32
  // The host's tools see the host's paths.
  if (auto host = unix_path(path)) return shell_quote(*host);
#endif
  // Used when not under Wine or when the host path can't be found.
  return shell_quote(path_to_utf8(path));
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The name joins std::rand, a per-process counter and the steady clock's ticks, so two folders
  // in one process always differ by the counter.
  path_ = std::filesystem::temp_directory_path() /
          fmt::format("orvelle-saving-{}-{}-{}", std::rand(), counter.fetch_add(1),
                      std::chrono::steady_clock::now().time_since_epoch().count());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are restored first so that permissions a test changed on the folder don't
  // block removal; both calls report into ec instead of throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::filesystem::path> TempDir::files() const {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file()) out.push_back(entry.path());
  }
  // Sorting makes listings comparable whatever order the directory walk gives.
  std::sort(out.begin(), out.end());
  return out;
}

const char* step_name(Step step) {
  switch (step) {
    case Step::Create: return "create";
    case Step::Write: return "write";
    case Step::Seek: return "seek";
    case Step::Flush: return "flush";
    case Step::Close: return "close";
  }
  return "?";
}

namespace {

// calls is indexed by the enum's value. Only the planned step is counted, so hit is true once, on
// its nth call; with nth 0 or below it never fires.
struct FaultPlan {
  Step step;
  int nth;
  int calls[5] = {0, 0, 0, 0, 0};
  bool hit(Step s) { return s == step && ++calls[static_cast<int>(s)] == nth; }
};

Result<> injected(Step step) { return fail(fmt::format("injected {} failure", step_name(step))); }

class FailingSink final : public os::FileSink {
 public:
  FailingSink(std::unique_ptr<os::FileSink> inner, std::shared_ptr<FaultPlan> plan)
      : inner_(std::move(inner)), plan_(std::move(plan)) {}
  Result<> write(std::span<const std::uint8_t> bytes) override {
    if (plan_->hit(Step::Write)) return injected(Step::Write);
    return inner_->write(bytes);
  }
  Result<> seek(std::uint64_t offset) override {
    if (plan_->hit(Step::Seek)) return injected(Step::Seek);
    return inner_->seek(offset);
  }
  Result<> flush() override {
    if (plan_->hit(Step::Flush)) return injected(Step::Flush);
    return inner_->flush();
  }
  Result<> close() override {
    (void)inner_->close();  // the real file is closed either way; the injected failure is the answer
    if (plan_->hit(Step::Close)) return injected(Step::Close);
    return {};
  }
  Result<> discard() override { return inner_->discard(); }
  Result<> reserve(std::uint64_t offset, std::uint64_t length) override { return inner_->reserve(offset, length); }
  Result<> truncate(std::uint64_t size) override { return inner_->truncate(size); }

 private:
  std::unique_ptr<os::FileSink> inner_;
  std::shared_ptr<FaultPlan> plan_;
};

}  // namespace

os::FileOpener failing_opener(Step step, int nth) {
  // Because the plan is shared, numbering runs across files: with Write and nth 2, the second
  // write fails even if it goes to a second file. A Create failure returns before create_new_file,
  // so no file is made.
  auto plan = std::make_shared<FaultPlan>(FaultPlan{step, nth});
  return [plan](const std::filesystem::path& path) -> Result<std::unique_ptr<os::FileSink>> {
    if (plan->hit(Step::Create)) return std::unexpected(injected(Step::Create).error());
    auto inner = os::create_new_file(path);
    if (!inner) return std::unexpected(inner.error());
    return std::make_unique<FailingSink>(std::move(*inner), plan);
  };
}

ByteVector read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return ByteVector(std::istreambuf_iterator<char>(in), {});
}

namespace {

// Access units begin at each delimiter (NAL type 9).
std::vector<ByteVector> split_at_delimiters(const ByteVector& stream) {
  // A start code 00 00 01 whose next byte has low five bits 9 marks a delimiter; a zero just
  // before it is included, keeping a four-byte start code with its unit. Bytes before the first
  // delimiter are dropped.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    bool code3 = stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1;
    if (code3 && (stream[i + 3] & 0x1F) == 9) starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
  }
  std::vector<ByteVector> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

}  // namespace

const H264Stream& h264_stream(int width, int height, int frames, int gop) {
  // The mutex serializes callers, std::map nodes never move so returned references stay valid, and
  // the static TempDir keeps the files until exit.
  static std::mutex mutex;
  static std::map<std::array<int, 4>, H264Stream> cache;
  static TempDir folder;
  std::lock_guard lock(mutex);
  auto key = std::array{width, height, frames, gop};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  H264Stream stream;
  stream.file = folder.path() / fmt::format("{}x{}-{}-{}.h264", width, height, frames, gop);
  // aud=1 gives the delimiters the split needs, repeat-headers repeats SPS and PPS, scenecut=0
  // keeps key frames at gop intervals only.
  std::string command = fmt::format(
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size={}x{}:rate=30 -frames:v {} -c:v libx264 -preset ultrafast "
      "-pix_fmt yuv420p -g {} -bf 0 -x264-params aud=1:repeat-headers=1:scenecut=0 -bsf:v h264_mp4toannexb "
      "-f h264 -y {}",
      width, height, frames, gop, quote(stream.file));
  if (!run(command)) std::abort();
  stream.units = split_at_delimiters(read_bytes(stream.file));
  // A failed ffmpeg or a unit count other than frames aborts the process.
  if (stream.units.size() != static_cast<std::size_t>(frames)) std::abort();
  return cache.emplace(key, std::move(stream)).first->second;
}

std::vector<std::string> frame_md5s(const std::filesystem::path& file) {
  auto out = run(fmt::format("ffmpeg -nostdin -v error -noautorotate -i {} -an -f framemd5 -", quote(file)));
  std::vector<std::string> md5s;
  if (!out) return md5s;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field; leading spaces are stripped below. Lines
    // starting with # are headers.
    md5s.push_back(line.substr(line.rfind(',') + 1));
  }
  for (auto& m : md5s) m.erase(0, m.find_first_not_of(' '));
  return md5s;
}

std::optional<std::span<const std::uint8_t>> find_box(std::span<const std::uint8_t> file, const std::string& path) {
  // head is the box type wanted at this level and rest is searched inside its body; for moov/trak,
  // boxes are skipped until moov, then trak is sought in its body. Only the first box of that type
  // at each level is tried.
  std::string head = path.substr(0, path.find('/'));
  std::string rest = path.find('/') == std::string::npos ? "" : path.substr(path.find('/') + 1);
  std::size_t at = 0;
  while (at + 8 <= file.size()) {
    std::uint64_t size = be32(file, at);
    std::size_t header = 8;
    // A 32-bit size of 1 means a 64-bit size follows, making the header 16 bytes.
    if (size == 1) {
      size = be64(file, at + 8);
      header = 16;
    }
    // A size below its header (0 included) or past the end ends the search.
    if (size < header || at + size > file.size()) return std::nullopt;
    std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
    if (type == head) {
      auto body = file.subspan(at + header, size - header);
      if (rest.empty()) return body;
      return find_box(body, rest);
    }
    at += size;
  }
  return std::nullopt;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  // The caller keeps at + 3 inside the span.
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
  // High word first, as two big-endian 32-bit reads.
  return std::uint64_t{be32(b, at)} << 32 | be32(b, at + 4);
}

ProbeResult probe(const std::filesystem::path& file) {
  ProbeResult result;
  // ffprobe's standard error goes to a side file, read into errors and removed even when the run
  // fails.
  std::string err_file = file.string() + ".probe-errors";
  auto out = run(fmt::format(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames:stream_side_data=rotation -of json {} 2>{}",
      quote(file), quote(err_file)));
  auto errors = read_bytes(err_file);
  result.errors.assign(errors.begin(), errors.end());
  std::filesystem::remove(err_file);
  if (!out) {
    result.errors += "(ffprobe failed)";
    return result;
  }
  auto json = nlohmann::json::parse(*out, nullptr, false);
  if (json.is_discarded() || !json.contains("streams") || json["streams"].empty()) {
    result.errors += "(no video stream)";
    return result;
  }
  const auto& s = json["streams"][0];
  result.width = s.value("width", 0);
  result.height = s.value("height", 0);
  // nb_read_frames comes as a JSON string, hence stoi.
  result.frames = std::stoi(s.value("nb_read_frames", std::string("0")));
  if (s.contains("side_data_list")) {
    for (const auto& side : s["side_data_list"]) {
      // When several entries carry a rotation, the last wins.
      if (side.contains("rotation")) result.rotation = side["rotation"].get<int>();
    }
  }
  return result;
}

}  // namespace orvelle::testing
