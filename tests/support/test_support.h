#pragma once
// Helpers for the saving tests: failing file sinks, H.264 streams made by ffmpeg at test
// time, a small MP4 box reader, and running the independent tools. Files in memory are
// memory_files.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvelle/os/file_writer.h"

namespace orvelle::testing {

using ByteVector = std::vector<std::uint8_t>;

// Runs a shell command; its standard output, or nullopt when it exits non-zero. Under Wine it
// runs on the host, through its /bin/sh: the independent tools are Linux programs.
std::optional<std::string> run(const std::string& command);
// A path quoted for that shell, as the shell's system names it (the host's path under Wine).
std::string quote(const std::filesystem::path& path);

// A fresh folder under the temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::filesystem::path> files() const;  // sorted, regular files only

 private:
  std::filesystem::path path_;
};

enum class Step { Create, Write, Seek, Flush, Close };
const char* step_name(Step step);

// Opens real files but fails the `nth` (1-based) call of `step` with "injected <step>".
// Create failures leave no file.
os::FileOpener failing_opener(Step step, int nth);

// An H.264 Annex-B stream from ffmpeg's test source, every key frame with SPS and PPS and
// every access unit opened by a delimiter; no B-frames. Cached per parameter set.
struct H264Stream {
  std::filesystem::path file;
  std::vector<ByteVector> units;  // one access unit each
};
const H264Stream& h264_stream(int width, int height, int frames, int gop);

// The per-frame MD5s that `ffmpeg -f framemd5` gives for a file, decoded without turning.
std::vector<std::string> frame_md5s(const std::filesystem::path& file);

// Boxes of an MP4 file. `find` walks a path like "moov/trak/mdia/mdhd" through the plain
// containers and returns the body (after the 8-byte header) of the first match.
std::optional<std::span<const std::uint8_t>> find_box(std::span<const std::uint8_t> file, const std::string& path);
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t be64(std::span<const std::uint8_t> bytes, std::size_t at);
ByteVector read_bytes(const std::filesystem::path& path);

struct ProbeResult {
  std::string errors;  // what ffprobe -v error printed
  int width = 0;
  int height = 0;
  int frames = 0;  // decoded frames
  std::optional<int> rotation;  // display-matrix rotation in degrees as ffprobe reports it
};
ProbeResult probe(const std::filesystem::path& file);

}  // namespace orvelle::testing
