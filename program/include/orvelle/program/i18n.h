#pragma once
// User-interface languages and the translation of visible texts.
//
// Every visible text is written in English in the code and passed through translate or
// translate_with when it is drawn. Lookups and changes of the current language happen on the
// main thread.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace orvelle::program {

// The order is also the column order of the translation table and of the language list.
enum class Language { En, Ko, Ja, ZhHans, ZhHant, De, Es, Fr, It, Pt };

inline constexpr std::size_t LANGUAGE_COUNT = 10;

inline constexpr std::array<Language, LANGUAGE_COUNT> ALL_LANGUAGES = {
    Language::En, Language::Ko, Language::Ja, Language::ZhHans, Language::ZhHant,
    Language::De, Language::Es, Language::Fr, Language::It,     Language::Pt};

// The variant name as settings.json stores it ("ZhHans").
std::string_view language_variant_name(Language language);
std::optional<Language> language_from_variant_name(std::string_view name);

// The code that web addresses and QA scripts use ("zh-Hans", "pt-BR").
std::string_view language_code(Language language);
// Exact match on the code, case and hyphen included.
std::optional<Language> language_from_code(std::string_view code);

// The language's own name in its own script ("日本語"); never translated.
std::string_view language_native_name(Language language);

// The first of the user's languages (os::preferred_language_names: LANGUAGE, else LC_ALL,
// LC_MESSAGES, LANG on Linux) that has a translation here; En when none has, as gettext
// falls back to the untranslated texts.
Language language_from_locale();
// The mapping alone, for a locale name such as "de_DE.UTF-8", "zh-Hant-TW" or "pt-PT": nullopt
// for a language without a translation here ("nl_NL", "C").
std::optional<Language> translated_language(std::string_view name);
// The same, En for a language without a translation.
Language language_from_locale_name(std::string_view name);

// The process-wide language every lookup reads; En until the window sets it.
Language current_language();
void set_current_language(Language language);

// The text of the current language: the argument itself in English or when the table has no
// row for it, else a constant from the table. Allocates nothing; the result may borrow the
// argument, so it lives no longer than the argument.
std::string_view translate(std::string_view english);

// Fills the first "{}" and every "{0}" (also "{00}", "{+0}") with `value`; any other brace is
// copied as it stands. There is no escape for braces.
std::string fill_placeholder(std::string_view text, std::string_view value);

// translate, then fill_placeholder with the value shown as text.
template <typename T>
std::string translate_with(std::string_view english, const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return fill_placeholder(translate(english), std::string_view(value));
  else
    return fill_placeholder(translate(english), fmt::to_string(value));
}

// One row of the table: the English key, then Ko, Ja, ZhHans, ZhHant, De, Es, Fr, It, Pt.
using TranslationRow = std::array<std::string_view, LANGUAGE_COUNT>;
std::span<const TranslationRow> translation_table();
bool is_translation_key(std::string_view english);

}  // namespace orvelle::program
