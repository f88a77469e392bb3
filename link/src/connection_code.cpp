/*
 * Keeps the four-digit connection code. Unless a new one is forced, it reuses the code stored as
 * code.txt in the settings folder; otherwise it draws a new code without modulo bias and stores
 * it. store_new_code puts a fresh code into the shared state while holding its lock.
 */
#include "orvelle/link/connection_code.h"

#include <algorithm>
#include <fmt/format.h>

#include "orvelle/os/files.h"
#include "orvelle/os/random.h"
#include "orvelle/utf8.h"
#include "orvelle/program/settings.h"

namespace orvelle::link {

namespace {

constexpr std::uint64_t CODE_RANGE = 10'000;
// Low halves above 10,000 * 2^18 - 1 are rejected so that each code has 2^18 values.
constexpr std::uint32_t REJECT_ABOVE = 0x9C3FFFFF;

// Exactly four ASCII digits: "0042" passes, while "42" and "12a4" do not.
bool is_code(std::string_view text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::uint32_t draw_code(const RandomSource& random) {
  while (true) {
    // Multiplies the draw by 10,000. The high 32 bits are the code (a draw of 2^31 gives 5000),
    // and the low 32 bits decide rejection.
    std::uint64_t m = static_cast<std::uint64_t>(random()) * CODE_RANGE;
    if (static_cast<std::uint32_t>(m) <= REJECT_ABOVE) return static_cast<std::uint32_t>(m >> 32);
  }
}

std::string load_or_new_code(bool forced, const RandomSource& random) {
  auto folder = program::config_dir();
  if (!forced && folder) {
    auto text = os::read_small_file(*folder / "code.txt", program::MAX_SETTINGS_FILE_BYTES);
    if (text && is_valid_utf8(*text)) {
      std::string_view trimmed = trim_unicode_space(*text);
      if (is_code(trimmed)) return std::string(trimmed);
    }
  }
  // Zero-padded, so a draw of 42 becomes "0042" and still passes is_code when read back. A failed
  // write is ignored and the code is returned anyway.
  std::string code = fmt::format("{:04}", draw_code(random));
  if (folder) {
    (void)os::create_folders(*folder, os::FolderAccess::Private);
    // Written whole and renamed into place, so that a run ended mid-write leaves the old code.
    (void)os::replace_file(*folder / "code.txt", code);
  }
  return code;
}

std::string load_or_new_code(bool forced) { return load_or_new_code(forced, os::random_u32); }

void store_new_code(program::SharedState& state) {
  auto code = state.code.lock();
  *code = load_or_new_code(true);
}

}  // namespace orvelle::link
