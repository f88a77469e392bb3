#pragma once
// Finds the English texts that source code hands to translate and translate_with as string
// literals, so that a test can check each against the translation table.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::testing {

struct TranslatedLiteral {
  std::string text;  // the literal's value, escapes decoded, adjacent literals joined
  int line = 0;
};

std::vector<TranslatedLiteral> translated_literals(std::string_view source);

// The .cpp and .h files below `root` (recursively), in a stable order.
std::vector<std::filesystem::path> source_files(const std::filesystem::path& root);

}  // namespace orvelle::testing
