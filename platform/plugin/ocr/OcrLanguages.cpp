/*
 * Translates between model names and language tags through one table that is searched in both
 * directions. A name outside the table passes through unchanged when it has the shape of a plain
 * three-letter code. The two functions therefore stay inverse: the second turns each tag the first
 * gives back into the same model.
 */
#include "platform/plugin/ocr/OcrLanguages.h"

#include <algorithm>
#include <array>

namespace tolvo_pdf::macos {

namespace {

struct ModelTag {
  std::string_view model;
  std::string_view tag;
};

// Models whose language has a two-letter code, or a script to name, get the tag with the region that a reader of
// that language most often has. Other models of a plain ISO 639 code are offered under that code.
constexpr std::array kModelTags{
    ModelTag{"ara", "ar-SA"},       ModelTag{"bul", "bg-BG"},       ModelTag{"cat", "ca-ES"}, ModelTag{"ces", "cs-CZ"},
    ModelTag{"chi_sim", "zh-Hans"}, ModelTag{"chi_tra", "zh-Hant"}, ModelTag{"dan", "da-DK"}, ModelTag{"deu", "de-DE"},
    ModelTag{"ell", "el-GR"},       ModelTag{"eng", "en-US"},       ModelTag{"est", "et-EE"}, ModelTag{"fin", "fi-FI"},
    ModelTag{"fra", "fr-FR"},       ModelTag{"heb", "he-IL"},       ModelTag{"hin", "hi-IN"}, ModelTag{"hrv", "hr-HR"},
    ModelTag{"hun", "hu-HU"},       ModelTag{"ind", "id-ID"},       ModelTag{"ita", "it-IT"}, ModelTag{"jpn", "ja-JP"},
    ModelTag{"kor", "ko-KR"},       ModelTag{"lav", "lv-LV"},       ModelTag{"lit", "lt-LT"}, ModelTag{"msa", "ms-MY"},
    ModelTag{"nld", "nl-NL"},       ModelTag{"nor", "nb-NO"},       ModelTag{"pol", "pl-PL"}, ModelTag{"por", "pt-BR"},
    ModelTag{"ron", "ro-RO"},       ModelTag{"rus", "ru-RU"},       ModelTag{"slk", "sk-SK"}, ModelTag{"slv", "sl-SI"},
    ModelTag{"spa", "es-ES"},       ModelTag{"srp", "sr-RS"},       ModelTag{"swe", "sv-SE"}, ModelTag{"tha", "th-TH"},
    ModelTag{"tur", "tr-TR"},       ModelTag{"ukr", "uk-UA"},       ModelTag{"vie", "vi-VN"},
};

// Models that recognise no language of their own.
constexpr std::array<std::string_view, 2> kNotLanguages{"osd", "equ"};

// Tests the shape alone, not whether such a language exists: `lat` passes, `Lat` and
// `chi_sim_vert` do not.
bool isPlainLanguageCode(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The member pointer picks the column to compare, exactly and with case. The result points into
// the constant table, so it stays valid after the return.
const ModelTag* findBy(std::string_view ModelTag::*field, std::string_view value) {
  auto found =
      std::find_if(kModelTags.begin(), kModelTags.end(), [&](const ModelTag& entry) { return entry.*field == value; });
  return found == kModelTags.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> languageTagForModel(std::string_view model) {
  if (const ModelTag* entry = findBy(&ModelTag::model, model)) return std::string(entry->tag);
  // Must come before the shape test, which `osd` and `equ` would pass as three lower-case letters.
  if (std::find(kNotLanguages.begin(), kNotLanguages.end(), model) != kNotLanguages.end()) return std::nullopt;
  if (isPlainLanguageCode(model)) return std::string(model);
  return std::nullopt;
}

std::optional<std::string> modelForLanguageTag(std::string_view tag) {
  if (const ModelTag* entry = findBy(&ModelTag::tag, tag)) return std::string(entry->model);
  // A table model's own name is no tag: `eng` is offered as `en-US`, so accepting `eng` too would
  // give one model two tags. `lat` has no row and passes through.
  if (findBy(&ModelTag::model, tag) == nullptr && languageTagForModel(tag)) return std::string(tag);
  return std::nullopt;
}

}  // namespace tolvo_pdf::macos
