#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvo_pdf::macos {

/// The BCP 47 tag under which a Tesseract language model is offered ("en-US" for "eng"), or nothing for a model
/// that names no language (orientation detection, vertical script variants).
std::optional<std::string> languageTagForModel(std::string_view model);

/// The Tesseract model for a tag that `languageTagForModel` gives; nothing for any other text.
std::optional<std::string> modelForLanguageTag(std::string_view tag);

}  // namespace tolvo_pdf::macos
