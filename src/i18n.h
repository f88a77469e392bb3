#pragma once
// User-interface languages.
#include <array>
#include <optional>
#include <string_view>

namespace orvelle {

enum class Language { En, Ko, Ja, ZhHans, ZhHant, De, Es, Fr, It, Pt };

inline constexpr std::array<Language, 10> ALL_LANGUAGES = {
    Language::En, Language::Ko, Language::Ja, Language::ZhHans, Language::ZhHant,
    Language::De, Language::Es, Language::Fr, Language::It,     Language::Pt};

// The variant name as settings.json stores it ("ZhHans").
std::string_view language_variant_name(Language language);
std::optional<Language> language_from_variant_name(std::string_view name);

}  // namespace orvelle
