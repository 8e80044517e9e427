#pragma once

#include <string>
#include <vector>

#include "core/text/RichText.h"
#include "platform/richtext/convert/TolvoPDFTextOrigin.h"
#include "platform/richtext/text/AttributedString.h"

namespace tolvo_pdf::macos {

/// How one requested font was met.
struct TextFontResolution {
  std::string requestedFamily;
  std::string requestedFace;
  std::string resolvedFamily;
  std::string resolvedFontName;  // PostScript name
  bool substituted = false;      // the first lookup (face, or family when the face is empty) found nothing
  bool boldUnavailable = false;
  bool italicUnavailable = false;
};

/// A rich text in the form the text system lays out, edits and draws.
struct NativeRichText {
  AttributedString attributed;  // paragraphs joined by "\n"
  SharedAttributes trailing;    // the attributes of the last run of the last paragraph
  std::vector<TextFontResolution> fontResolutions;
};

/// Converts a model text. Main thread only. Throws `Error`: "Rich text AppKit adapter requires the main thread",
/// "Invalid UTF-8", "No fallback font available", "Invalid text link URL", "Text link is missing a host".
NativeRichText attributedRichText(const text::RichText& text);

/// Reads an edited text back into the model; `trailing` styles an empty last paragraph (null: no attributes).
/// Main thread only. Refuses whatever the model cannot express, so that nothing is lost silently; the model's
/// validation runs last.
text::RichText richTextFromAttributedString(const AttributedString& text, const SharedAttributes& trailing);

// Limits of the reverse conversion, tested before the model's own validation.
inline constexpr qsizetype kMaxNativeTextLength = 1048576;  // UTF-16 units
inline constexpr std::size_t kMaxNativeTextBytes = 1048576;
inline constexpr std::size_t kMaxNativeTextLists = 9;
inline constexpr qsizetype kMaxNativeLinkLength = 2048;  // UTF-16 units

}  // namespace tolvo_pdf::macos
