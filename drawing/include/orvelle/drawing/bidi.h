#pragma once
// Text from outside (a phone's, the PC's or a Wi-Fi name, and the lines that carry one) in the
// order it is shown: the Unicode bidirectional algorithm within a left-to-right line, so that
// Arabic and Hebrew read right to left, and Arabic letters in their joined forms (the
// presentation forms, which the faces draw without a shaper). The only code that sees FriBidi.
#include <string>
#include <string_view>

namespace orvelle::drawing {

// Whether the text holds a right-to-left character, the only case visual_order changes.
bool has_right_to_left(std::string_view text);

// One line in visual order, left to right, with Arabic joined. Text without right-to-left
// characters comes back unchanged.
std::string visual_order(std::string_view line);

}  // namespace orvelle::drawing
