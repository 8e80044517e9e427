#include <gtest/gtest.h>

#include "core/text/RichText.h"

namespace tolvo_pdf::text {
namespace {

TEST(RichText, DefaultIsOneEmptyParagraph) {
  RichText text;
  EXPECT_EQ(text, RichText::fromParagraphs({Paragraph()}));
  EXPECT_EQ(text.textBytes(), 0u);
  EXPECT_EQ(text.metadataBytes(), 9u);
}

}  // namespace
}  // namespace tolvo_pdf::text
