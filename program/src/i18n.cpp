/*
 * Maps the supported languages to names and codes, chooses one from locale names, and translates
 * English interface text. The three arrays are indexed by the Language value; lookups by name or
 * code return ALL_LANGUAGES[i], so that array must list languages in the same order. The current
 * language is one relaxed atomic. translate finds the English text in a map built once from
 * translation_table and returns that row's entry for the language, or the English text without a
 * row. fill_placeholder puts one value into a pattern's first placeholder.
 */
#include "orvelle/program/i18n.h"

#include <atomic>
#include <charconv>
#include <unordered_map>

#include "orvelle/os/locale.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

namespace {

// One entry per Language at the index index_of gives; a new language needs an entry in each array
// at the same place.
constexpr std::array<std::string_view, LANGUAGE_COUNT> VARIANT_NAMES = {
    "En", "Ko", "Ja", "ZhHans", "ZhHant", "De", "Es", "Fr", "It", "Pt"};

constexpr std::array<std::string_view, LANGUAGE_COUNT> CODES = {
    "en", "ko", "ja", "zh-Hans", "zh-Hant", "de", "es", "fr", "it", "pt-BR"};

constexpr std::array<std::string_view, LANGUAGE_COUNT> NATIVE_NAMES = {
    "English", "한국어",   "日本語",   "简体中文", "繁體中文",
    "Deutsch", "Español", "Français", "Italiano", "Português (Brasil)"};

// Read and written with relaxed order: no other data is published through it.
std::atomic<Language> current{Language::En};

std::size_t index_of(Language language) { return static_cast<std::size_t>(language); }

using TranslationMap = std::unordered_map<std::string_view, const TranslationRow*>;

// Built on the first lookup outside English; the static's guard makes it happen once.
const TranslationMap& translation_map() {
  static const TranslationMap map = [] {
    const auto table = translation_table();
    TranslationMap built;
    built.reserve(table.size());
    // Column 0 is the English key; for a duplicate key the later row wins.
    for (const auto& row : table) built.insert_or_assign(row[0], &row);
    return built;
  }();
  return map;
}

// Space and the controls from tab to carriage return (\t, \n, \v, \f, \r).
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

// The index of a brace text: empty is automatic, else an optional "+" and decimal digits
// that fit in a size_t. Anything else is no placeholder.
enum class BraceKind { Automatic, Numbered, None };
BraceKind classify_brace(std::string_view inside, std::size_t& index) {
  if (inside.empty()) return BraceKind::Automatic;
  if (inside.front() == '+') inside.remove_prefix(1);
  // A lone "+" is no placeholder; "+2" gives index 2; a number too large for size_t makes
  // from_chars fail and gives None.
  if (inside.empty()) return BraceKind::None;
  for (char c : inside)
    if (c < '0' || c > '9') return BraceKind::None;
  const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), index);
  if (error != std::errc() || end != inside.data() + inside.size()) return BraceKind::None;
  return BraceKind::Numbered;
}

}  // namespace

std::string_view language_variant_name(Language language) { return VARIANT_NAMES[index_of(language)]; }

std::optional<Language> language_from_variant_name(std::string_view name) {
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i)
    if (VARIANT_NAMES[i] == name) return ALL_LANGUAGES[i];
  return std::nullopt;
}

std::string_view language_code(Language language) { return CODES[index_of(language)]; }

std::optional<Language> language_from_code(std::string_view code) {
  for (std::size_t i = 0; i < CODES.size(); ++i)
    if (CODES[i] == code) return ALL_LANGUAGES[i];
  return std::nullopt;
}

std::string_view language_native_name(Language language) { return NATIVE_NAMES[index_of(language)]; }

std::optional<Language> translated_language(std::string_view raw) {
  // Invalid UTF-8 trims ASCII blanks only.
  std::string_view trimmed = is_valid_utf8(raw) ? trim_unicode_space(raw) : trim_ascii_space(raw);
  std::string name(trimmed);
  // Lower-cases ASCII letters and turns '_' into '-', so "zh_TW.UTF-8" becomes "zh-tw.utf-8".
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  // The primary tag ends at the first '-', '.' or '@' (or the end): "pt-BR" gives "pt",
  // "de_DE@euro" gives "de"; a three-letter tag such as "eng" gives nothing.
  const std::string_view primary = std::string_view(name).substr(0, name.find_first_of("-.@"));
  if (primary.size() != 2) return std::nullopt;
  if (primary == "en") return Language::En;
  if (primary == "ko") return Language::Ko;
  if (primary == "ja") return Language::Ja;
  if (primary == "de") return Language::De;
  if (primary == "es") return Language::Es;
  if (primary == "fr") return Language::Fr;
  if (primary == "it") return Language::It;
  if (primary == "pt") return Language::Pt;
  if (primary == "zh") {
    // "hant", "-tw", "-hk" or "-mo" anywhere in the name gives Traditional; any other zh, a bare
    // "zh" included, gives Simplified.
    for (std::string_view traditional : {"hant", "-tw", "-hk", "-mo"})
      if (name.find(traditional) != std::string::npos) return Language::ZhHant;
    return Language::ZhHans;
  }
  return std::nullopt;
}

Language language_from_locale_name(std::string_view name) { return translated_language(name).value_or(Language::En); }

Language language_from_locale() {
  // The first preferred name that maps to a supported language wins; none gives English.
  for (const std::string& name : os::preferred_language_names())
    if (auto language = translated_language(name)) return *language;
  return Language::En;
}

Language current_language() { return current.load(std::memory_order_relaxed); }

void set_current_language(Language language) { current.store(language, std::memory_order_relaxed); }

std::string_view translate(std::string_view english) {
  const Language language = current_language();
  // English never looks anything up, so the map is not built while the language stays English.
  if (language == Language::En) return english;
  const auto& map = translation_map();
  const auto found = map.find(english);
  if (found == map.end()) return english;
  return (*found->second)[index_of(language)];
}

bool is_translation_key(std::string_view english) { return translation_map().contains(english); }

// Only index 0 is filled: the first "{}", or "{0}" and "{+0}" anywhere. A '{' that is not filled
// is copied alone and the scan resumes right after it, e.g. "Update to {} ({1})" with "2.1" gives
// "Update to 2.1 ({1})".
std::string fill_placeholder(std::string_view text, std::string_view value) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t automatic = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 1);
    std::size_t index = 0;
    BraceKind kind = BraceKind::None;
    if (close != std::string_view::npos) {
      kind = classify_brace(text.substr(open + 1, close - open - 1), index);
      // Every "{}" takes the next automatic index, whether it ends up filled or not, so a second
      // "{}" gets 1 and stays literal.
      if (kind == BraceKind::Automatic) index = automatic++;
    }
    if (kind != BraceKind::None && index == 0) {
      out.append(value);
      pos = close + 1;
    } else {
      out.push_back('{');
      pos = open + 1;
    }
  }
  return out;
}

}  // namespace orvelle::program
