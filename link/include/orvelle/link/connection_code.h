#pragma once
// The four-digit connection code (code.txt).
#include <cstdint>
#include <functional>
#include <string>

#include "orvelle/program/shared_state.h"

namespace orvelle::link {

using RandomSource = std::function<std::uint32_t()>;

// code.txt unless `forced` or the file holds no valid code; otherwise draws a new code
// uniformly and writes it (not at all without a configuration folder, see config_dir). Never
// fails: file errors are swallowed.
std::string load_or_new_code(bool forced);
std::string load_or_new_code(bool forced, const RandomSource& random);

// Draws a new code and stores it in state.code, both under the code lock, so that
// two draws at once cannot leave code.txt and the shared state disagreeing.
void store_new_code(program::SharedState& state);

// A uniform draw from 0 to 9999 by multiply-and-reject: exactly uniform.
std::uint32_t draw_code(const RandomSource& random);

}  // namespace orvelle::link
