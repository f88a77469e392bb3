/*
 * Maps each Language to the variant name settings.json stores and back. Both directions rely on
 * VARIANT_NAMES listing the names in the enum's order.
 */
#include "i18n.h"

namespace orvelle {

namespace {
// Indexed by the enum's underlying value, so entry i must name ALL_LANGUAGES[i].
constexpr std::array<std::string_view, 10> VARIANT_NAMES = {"En", "Ko", "Ja", "ZhHans", "ZhHant",
                                                            "De", "Es", "Fr", "It",     "Pt"};
}

std::string_view language_variant_name(Language language) {
  return VARIANT_NAMES[static_cast<std::size_t>(language)];
}

std::optional<Language> language_from_variant_name(std::string_view name) {
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i)
    if (VARIANT_NAMES[i] == name) return ALL_LANGUAGES[i];
  return std::nullopt;
}

}  // namespace orvelle
