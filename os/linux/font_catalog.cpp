/*
 * Lists the installed scalable font faces, and finds the best face for a single character, through
 * fontconfig. Both public functions hold one process-wide mutex and share one configuration that
 * is loaded on first use. Every fontconfig object they create is held by a unique_ptr with a
 * deleter for its type, so each early return frees it. face_of turns a fontconfig pattern into a
 * CatalogFace, and scalable decides which patterns are kept.
 */
#include "orvelle/os/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>

namespace orvelle::os {

namespace {

// fontconfig's configuration is not safe for concurrent first use.
std::mutex& catalog_lock() {
  static std::mutex lock;
  return lock;
}

FcConfig* config() {
  // Loaded once, on the first call, which always happens under catalog_lock, and never destroyed.
  // It is null if loading fails, and both public functions then return an empty result.
  static FcConfig* made = FcInitLoadConfigAndFonts();
  return made;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct SetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* s) const { FcCharSetDestroy(s); }
};

// Returns nothing when the pattern has no file. Any other missing property leaves the CatalogFace
// default. Weight is converted to the OpenType scale. Any slant other than roman, oblique
// included, counts as italic, and any width other than normal sets condensed, expanded widths
// included.
std::optional<CatalogFace> face_of(FcPattern* pattern) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
  CatalogFace face;
  face.path = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch && index >= 0)
    face.index = static_cast<std::uint32_t>(index & 0xFFFF);  // the high bits name a variable instance
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i)
    face.families.emplace_back(reinterpret_cast<const char*>(family));
  int weight = 0;
  if (FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
    face.weight = FcWeightToOpenType(weight);
  int slant = 0;
  if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch) face.italic = slant != FC_SLANT_ROMAN;
  int width = 0;
  if (FcPatternGetInteger(pattern, FC_WIDTH, 0, &width) == FcResultMatch) face.condensed = width != FC_WIDTH_NORMAL;
  return face;
}

// Outlines, or a colour face's strikes (emoji), which are scaled to the text's size.
bool scalable(FcPattern* pattern) {
  FcBool outline = FcFalse, colour = FcFalse;
  if (FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline) == FcResultMatch && outline) return true;
  return FcPatternGetBool(pattern, FC_COLOR, 0, &colour) == FcResultMatch && colour;
}

}  // namespace

// Always true here, because catalog_face_with_character can answer lookups through fontconfig's
// character sets.
bool catalog_knows_characters() { return true; }

std::vector<CatalogFace> catalog_faces() {
  std::lock_guard guard(catalog_lock());
  std::vector<CatalogFace> faces;
  if (!config()) return faces;
  // An empty pattern matches every font. The object set limits the returned properties to the ones
  // that face_of and scalable read.
  std::unique_ptr<FcPattern, PatternDeleter> all(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
      FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_OUTLINE, FC_COLOR, nullptr));
  std::unique_ptr<FcFontSet, SetDeleter> set(FcFontList(config(), all.get(), objects.get()));
  if (!set) return faces;
  for (int i = 0; i < set->nfont; ++i)
    if (scalable(set->fonts[i]))
      if (auto face = face_of(set->fonts[i])) faces.push_back(std::move(*face));
  return faces;
}

std::optional<CatalogFace> catalog_face_with_character(char32_t c) {
  std::lock_guard guard(catalog_lock());
  if (!config()) return std::nullopt;
  // Starts from sans-serif with the wanted character and scalable set, then applies config and
  // default substitution the way fontconfig matching expects.
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")));
  std::unique_ptr<FcCharSet, CharSetDeleter> wanted(FcCharSetCreate());
  FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(c));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // With trim off, FcFontSort returns fonts ordered by closeness but keeps fonts that lack the
  // character. That is why each candidate is checked again for the character and for scalability.
  // Only the first candidate that passes is used. If face_of gives nothing for it, nullopt comes
  // back without trying later fonts.
  std::unique_ptr<FcFontSet, SetDeleter> sorted(FcFontSort(config(), pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* candidate = sorted->fonts[i];
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c)) continue;
    if (!scalable(candidate)) continue;
    return face_of(candidate);
  }
  return std::nullopt;
}

}  // namespace orvelle::os
