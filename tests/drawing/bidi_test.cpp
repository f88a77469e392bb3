// Texts from outside in the order they are shown.
#include <gtest/gtest.h>

#include "orvelle/drawing/bidi.h"

namespace orvelle::drawing {
namespace {

struct Case {
  const char* logical;
  const char* shown;
};

TEST(VisualOrder, RightToLeftRunsReadRightToLeftAndArabicIsJoined) {
  const Case cases[] = {
      // Nothing right to left: unchanged, emoji and all.
      {"Sara’s iPhone 📱", "Sara’s iPhone 📱"},
      // Hebrew reversed, word order too.
      {"טלפון של שרה", "הרש לש ןופלט"},
      // Arabic in its joined forms, right to left: each letter initial, final or alone as its
      // neighbours join (alef and reh join only the letter before them).
      {"هاتف سارة", "\uFE93\uFEAD\uFE8E\uFEB3 \uFED2\uFE97\uFE8E\uFEEB"},
      // Within a left-to-right line the name is one reversed run; the numbers keep their order.
      {"שרה 12 sent a wrong code", "12 הרש sent a wrong code"},
      // Lam and alef become their ligature.
      {"لا", "\uFEFB"},
  };
  for (const auto& c : cases) EXPECT_EQ(visual_order(c.logical), c.shown) << c.logical;
  EXPECT_FALSE(has_right_to_left("Sara’s iPhone 📱"));
  EXPECT_TRUE(has_right_to_left("iPhone של שרה"));
}

}  // namespace
}  // namespace orvelle::drawing
