/*
 * Renders an Error's chain as the entry point's report: "Error: " and the outermost message, then,
 * when causes exist, a "Caused by:" block with one cause per line, its continuation lines indented
 * to match.
 */
#include "orvelle/error.h"

#include <fmt/format.h>

namespace orvelle {

namespace {

// Lines after the first of a multi-line cause line up with the text of its first line.
void append_indented(std::string& out, const std::string& text, std::size_t indent) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    out += '\n';
    out.append(indent, ' ');
    start = end + 1;
  }
}

}  // namespace

std::string error_report(const Error& error) {
  const auto& chain = error.chain();
  std::string out = "Error: ";
  out += chain.front();
  if (chain.size() > 1) {
    out += "\n\nCaused by:";
    // With two or more causes each is numbered from 0, right-aligned in five columns plus ": ", so
    // continuation lines indent by 7; a single cause gets four spaces.
    const bool numbered = chain.size() > 2;
    for (std::size_t i = 1; i < chain.size(); ++i) {
      out += '\n';
      if (numbered) {
        out += fmt::format("{:>5}: ", i - 1);
        append_indented(out, chain[i], 7);
      } else {
        out += "    ";
        append_indented(out, chain[i], 4);
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace orvelle
