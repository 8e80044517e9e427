/*
 * Builds styles, paragraphs and whole rich texts in one call, so that a test can state its input
 * inline. Each builder returns a new value and leaves the style fields it does not set at their
 * defaults; `plain` makes its paragraphs through `paragraph`.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/Error.h"
#include "core/text/RichText.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::text::testing {

inline CharacterStyle boldStyle() {
  CharacterStyle style;
  style.bold = true;
  return style;
}

inline CharacterStyle linkStyle(std::string link) {
  CharacterStyle style;
  style.link = std::move(link);
  return style;
}

inline Paragraph paragraph(std::vector<Run> runs, ParagraphStyle style = {}) {
  return Paragraph(std::move(style), std::move(runs));
}

/// One paragraph a string, each one run of the default style.
inline RichText plain(const std::vector<std::string>& texts) {
  // An empty list hands `fromParagraphs` no paragraphs, while an empty string still gives one.
  std::vector<Paragraph> paragraphs;
  for (const std::string& text : texts) paragraphs.push_back(paragraph({{text, {}}}));
  return RichText::fromParagraphs(std::move(paragraphs));
}

inline ParagraphStyle listStyle(ListKind kind, std::uint32_t level = 0) {
  ParagraphStyle style;
  style.listKind = kind;
  style.listLevel = level;
  return style;
}

using testing_support::errorOf;

}  // namespace tolvo_pdf::text::testing
