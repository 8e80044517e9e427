// Random character edits checked against a plain model that keeps one style for every byte.

#include <random>

#include "core/text/CharacterFormatting.h"
#include "core/text/TextEditing.h"
#include "tests/core/text/TextFixtures.h"

namespace tolvo_pdf::text {
namespace {

/// A paragraph as the model sees it: its bytes, one style a byte, and the style of its empty run when empty.
struct ModelParagraph {
  ParagraphStyle style;
  std::string bytes;
  // Must stay as long as bytes, since edits cut both at the same offsets.
  std::vector<CharacterStyle> styles;
  // Stays at its default while bytes is not empty. The comparison below includes it, so a leftover
  // value would make matching paragraphs differ.
  CharacterStyle emptyStyle;

  bool operator==(const ModelParagraph&) const = default;
};
using Model = std::vector<ModelParagraph>;

// Flattens the runs, so two texts that cut the same styles into different runs give the same
// model. That is why expectTidy has to check the run boundaries separately.
Model modelOf(const RichText& text) {
  Model model;
  for (const Paragraph& paragraph : text.paragraphs()) {
    ModelParagraph p{paragraph.style, {}, {}, {}};
    for (const text::Run& run : paragraph.runs) {
      p.bytes += run.text;
      p.styles.insert(p.styles.end(), run.text.size(), run.style);
    }
    if (p.bytes.empty()) p.emptyStyle = paragraph.runs.front().style;
    model.push_back(std::move(p));
  }
  return model;
}

/// Every invariant that merging and tidying must leave.
void expectTidy(const RichText& text) {
  for (const Paragraph& paragraph : text.paragraphs()) {
    for (std::size_t i = 0; i < paragraph.runs.size(); ++i) {
      // An empty run is allowed as the sole run of its paragraph, where it holds the style of an
      // empty paragraph.
      ASSERT_TRUE(paragraph.runs.size() == 1 || !paragraph.runs[i].text.empty());
      ASSERT_TRUE(i == 0 || !(paragraph.runs[i - 1].style == paragraph.runs[i].style));
    }
  }
}

/// A model position: paragraph and byte inside it.
struct Place {
  std::size_t paragraph;
  std::size_t local;
};

// The position must not exceed the length of the joined text, because the loop has no other end.
Place placeOf(const Model& model, std::uint64_t position) {
  for (std::size_t i = 0;; ++i) {
    // The end of a paragraph belongs to that paragraph and not to the next. For "ab" and "cd",
    // position 2 gives {0, 2} and position 3 gives {1, 0}.
    if (position <= model[i].bytes.size()) return {i, position};
    position -= model[i].bytes.size() + 1;
  }
}

// Gives the style that text typed here takes on: that of the byte after the position, or of the
// last byte at the paragraph's end.
const CharacterStyle& styleAt(const ModelParagraph& p, std::size_t local) {
  if (p.bytes.empty()) return p.emptyStyle;
  return local < p.bytes.size() ? p.styles[local] : p.styles.back();
}

// Covers the four fields that RandomEdits::patch can set; a new field there needs a line here, or
// the model would ignore it.
CharacterStyle patched(CharacterStyle style, const CharacterStylePatch& patch) {
  if (patch.bold) style.bold = *patch.bold;
  if (patch.italic) style.italic = *patch.italic;
  if (patch.fontSize) style.fontSize = *patch.fontSize;
  if (patch.link) style.link = *patch.link;
  return style;
}

void formatModel(Model& model, TextRange range, const CharacterStylePatch& patch) {
  std::uint64_t start = 0;
  for (ModelParagraph& p : model) {
    // An empty paragraph has no byte to test, so its start position stands in for one. A range of
    // length 0 satisfies neither this test nor the one below.
    if (p.bytes.empty() && start >= range.offset && start < range.offset + range.length) {
      p.emptyStyle = patched(p.emptyStyle, patch);
    }
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
      std::uint64_t at = start + i;
      if (at >= range.offset && at < range.offset + range.length) p.styles[i] = patched(p.styles[i], patch);
    }
    start += p.bytes.size() + 1;
  }
}

void replaceModel(Model& model, TextRange range, const std::string& replacement,
                  const std::optional<CharacterStyle>& given) {
  Place first = placeOf(model, range.offset);
  Place last = placeOf(model, range.offset + range.length);
  // These refer into the model, so everything needed from them is copied into made before the
  // erase below invalidates them.
  const ModelParagraph& a = model[first.paragraph];
  const ModelParagraph& b = model[last.paragraph];
  CharacterStyle insertion = given ? *given : styleAt(a, first.local);
  Model made;
  ModelParagraph current{a.style,
                         a.bytes.substr(0, first.local),
                         {a.styles.begin(), a.styles.begin() + static_cast<std::ptrdiff_t>(first.local)},
                         {}};
  bool lineFeed = false;
  for (char c : replacement) {
    if (c == '\n') {
      made.push_back(current);
      // A paragraph opened by a line feed takes the style of the paragraph where the range starts.
      current = {a.style, {}, {}, {}};
      lineFeed = true;
    } else {
      current.bytes.push_back(c);
      current.styles.push_back(insertion);
    }
  }
  // The last piece takes over the end paragraph's style if the range crossed a separator and the
  // replacement brought one back. A plain join keeps the style of the first paragraph.
  if (lineFeed && last.paragraph > first.paragraph) current.style = b.style;
  current.bytes += b.bytes.substr(last.local);
  current.styles.insert(current.styles.end(), b.styles.begin() + static_cast<std::ptrdiff_t>(last.local),
                        b.styles.end());
  made.push_back(current);
  // Sets emptyStyle as modelOf would: the insertion style for an empty piece, the default for the
  // others.
  for (ModelParagraph& p : made) p.emptyStyle = p.bytes.empty() ? insertion : CharacterStyle{};
  model.erase(model.begin() + static_cast<std::ptrdiff_t>(first.paragraph),
              model.begin() + static_cast<std::ptrdiff_t>(last.paragraph) + 1);
  // Indexes before the erased stretch are unchanged, so first.paragraph is still the right place.
  model.insert(model.begin() + static_cast<std::ptrdiff_t>(first.paragraph), made.begin(), made.end());
}

void breakModel(Model& model, TextRange range, const std::optional<CharacterStyle>& given) {
  Place first = placeOf(model, range.offset);
  Place last = placeOf(model, range.offset + range.length);
  const ModelParagraph& a = model[first.paragraph];
  const ModelParagraph& b = model[last.paragraph];
  ModelParagraph head{a.style,
                      a.bytes.substr(0, first.local),
                      {a.styles.begin(), a.styles.begin() + static_cast<std::ptrdiff_t>(first.local)},
                      {}};
  // Both halves take the paragraph style of the range's start, even when the range ends in another
  // paragraph; replaceModel differs here.
  ModelParagraph tail{a.style,
                      b.bytes.substr(last.local),
                      {b.styles.begin() + static_cast<std::ptrdiff_t>(last.local), b.styles.end()},
                      {}};
  // The given style matters just for a half left without bytes. Otherwise an empty head takes the
  // style at the start of its old paragraph, and an empty tail the one where the range ended.
  if (head.bytes.empty()) head.emptyStyle = given ? *given : styleAt(a, 0);
  if (tail.bytes.empty()) tail.emptyStyle = given ? *given : styleAt(b, last.local);
  model.erase(model.begin() + static_cast<std::ptrdiff_t>(first.paragraph),
              model.begin() + static_cast<std::ptrdiff_t>(last.paragraph) + 1);
  model.insert(model.begin() + static_cast<std::ptrdiff_t>(first.paragraph), {head, tail});
}

// Draws the edits from one seeded generator, so a reported seed and step can be replayed. The
// order of draws is part of that: an added or moved call changes every later edit. The standard
// leaves the distribution's algorithm open, so another library may produce other edits from the
// same seed.
class RandomEdits {
 public:
  explicit RandomEdits(unsigned seed) : random_(seed) {}

  // Needs n of at least 1, since n - 1 would wrap at zero.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  /// A position between scalars: separators and the end included.
  std::uint64_t boundary(const std::string& plainText) {
    for (;;) {
      std::uint64_t at = below(plainText.size() + 1);
      // Bytes of the form 10xxxxxx continue a UTF-8 scalar, so such a position is drawn again. The
      // loop can end because the end of the text is accepted in any case.
      if (at == plainText.size() || (static_cast<unsigned char>(plainText[at]) & 0xC0) != 0x80) return at;
    }
  }

  TextRange range(const std::string& plainText) {
    std::uint64_t a = boundary(plainText);
    // One draw in three forces a caret, which two independent positions would seldom give.
    std::uint64_t b = below(3) == 0 ? a : boundary(plainText);
    if (b < a) std::swap(a, b);
    return {a, b - a};
  }

  std::string insertion() {
    static const char* const pieces[] = {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\n", " "};
    std::string out;
    // Takes 0 to 5 pieces of 1 to 4 bytes each. None at all makes the edit a deletion.
    for (std::size_t n = below(6); n > 0; --n) out += pieces[below(std::size(pieces))];
    return out;
  }

  CharacterStylePatch patch() {
    // Changes one field to one of two values, so neighbouring runs often end up alike and must be
    // merged.
    CharacterStylePatch patch;
    switch (below(4)) {
      case 0: patch.bold = below(2) == 1; break;
      case 1: patch.italic = below(2) == 1; break;
      case 2: patch.fontSize = below(2) ? 18.0 : 24.0; break;
      default: patch.link = below(2) ? "" : "https://example.org";
    }
    return patch;
  }

  std::optional<CharacterStyle> style() {
    // Two draws in three leave the style out, which tests the style inherited from the surrounding
    // text.
    if (below(3) != 0) return std::nullopt;
    CharacterStyle style;
    style.italic = true;
    return style;
  }

 private:
  std::mt19937 random_;
};

TEST(RandomEdits, AgreeWithAModelOfOneStylePerByte) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    RandomEdits random(seed);
    ParagraphStyle centered;
    centered.alignment = TextAlignment::center;
    RichText text = RichText::fromParagraphs(
        {testing::paragraph({{"hello w\xC3\xB6rld", {}}}), testing::paragraph({{"", {}}}, centered),
         testing::paragraph({{"\xE4\xB8\xAD\xE6\x96\x87", testing::boldStyle()}, {" end", {}}})});
    // Read from the text once; from here the model changes through its own functions alone, so
    // errors cannot be copied over from the text.
    Model model = modelOf(text);
    for (int step = 0; step < 300; ++step) {
      std::string plainText = text.plainText();
      TextRange range = random.range(plainText);
      switch (random.below(3)) {
        case 0: {
          CharacterStylePatch patch = random.patch();
          text = formatCharacters(text, range, patch);
          formatModel(model, range, patch);
          break;
        }
        case 1: {
          std::string replacement = random.insertion();
          std::optional<CharacterStyle> style = random.style();
          // For this empty edit the model would still write a given style into an empty paragraph,
          // so the step is skipped for both sides.
          if (range.length == 0 && replacement.empty()) continue;
          text = replaceText(text, range, replacement, style);
          replaceModel(model, range, replacement, style);
          break;
        }
        default: {
          // Without lists every break splits its paragraph.
          std::optional<CharacterStyle> style = random.style();
          TextEdit edit = insertParagraphBreak(text, range, style);
          // The caret lands just past the new one-byte separator, whatever length was replaced.
          ASSERT_EQ(edit.selection, (TextRange{range.offset + 1, 0}));
          text = edit.text;
          breakModel(model, range, style);
        }
      }
      // Stops at the first difference, since later steps would build on a text and a model that
      // already disagree.
      ASSERT_EQ(modelOf(text), model) << "seed " << seed << " step " << step;
      // A failed ASSERT inside expectTidy leaves that function alone, so the wrapper is needed to
      // end the test as well.
      ASSERT_NO_FATAL_FAILURE(expectTidy(text));
      ASSERT_EQ(text.textBytes(), text.plainText().size());
    }
  }
}

TEST(RandomEdits, RefuseRangesInsideScalarsAndLeaveTheText) {
  RichText text = testing::plain({"\xF0\x9F\x98\x80\xC3\xA9"});
  CharacterStylePatch bold;
  bold.bold = true;
  // The scalars fill bytes 0 to 3 and 4 to 5. Offset 4 is missing from the list because it lies
  // between them and is a valid boundary.
  for (std::uint64_t inside : {1u, 2u, 3u, 5u}) {
    EXPECT_EQ(testing::errorOf([&] {
                formatCharacters(text, {inside, 0}, bold);
              }),
              "Text formatting range splits a UTF-8 scalar");
    // Here the range starts on a boundary and its end falls inside a scalar, so both ends are
    // covered.
    EXPECT_EQ(testing::errorOf([&] {
                replaceText(text, {0, inside}, "x", std::nullopt);
              }),
              "Text formatting range splits a UTF-8 scalar");
  }
  EXPECT_EQ(text, testing::plain({"\xF0\x9F\x98\x80\xC3\xA9"}));
}

}  // namespace
}  // namespace tolvo_pdf::text
