/*
 * Draws lines, shapes, ink, markers and tape as PDF annotations and checks them from rendered
 * pixels down to content operators. Two ways of adding drawings are held against one another:
 * single calls in order and one batch, which must leave the same objects and stop at the same
 * failure. A drawing owns its points and the batch borrows pointers to them, so the list has to
 * outlive the call. Exported files are read with qpdf and flattened into comparable values, which
 * also shows that alike annotations share no object and can be edited alone.
 */
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "tests/support/ExpectError.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

std::string appearance(testing::Loaded& out, int index) {
  // Looks at page 0; an index past its annotations throws from at() and does not read beyond the
  // list.
  std::shared_ptr<Buffer> data = out.annots(0).at(std::size_t(index)).getKey("/AP").getKey("/N").getStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

Bytes exported(const Document& document) {
  // Goes through a real file, so the tests see the bytes of a saved copy.
  testing::ScratchDirectory scratch;
  document.exportCopy(scratch / "out.pdf");
  return testing::readFile(scratch / "out.pdf");
}

// A blue stroke. Pattern 0 is solid, 1 dashed and 2 dotted, as the streams checked further down
// show.
StrokeStyle style(double width, std::int32_t pattern = 0, double opacity = 1) {
  return StrokeStyle{0, 0, 1, width, opacity, pattern, 0, 1, 0};
}

constexpr InkSmoothing kSampled{0};
constexpr InkSmoothing kCubic{2};

TEST(PathAnnotations, PopplerDrawsDashesTapeAndMultiply) {
  // A 200 × 100 page with a black bar under where the marker goes.
  Document document(testing::simpleDocument({{200, 100, "0 g 100 70 50 10 re f"}}), "");
  // Runs at y = 100 - 0.1 · 100 = 90 from x 10 to 90. It is 4 points wide, and dashes and gaps are
  // three widths long.
  document.addPath(0, PathKind::line, {{0.05, 0.1}, {0.45, 0.1}}, style(4, 1), kSampled, TapePattern::none, {});
  // A strip 16 points wide around y = 40, so it covers y 32 to 48.
  StrokeStyle tape{1, 0.9, 0.2, 16, 1, 0, 0, 0, 0};
  document.addPath(0, PathKind::ink, {{0.1, 0.6}, {0.9, 0.6}}, tape, kSampled, TapePattern::diagonalStripes, {});
  // Yellow and 12 points wide around y = 75, from x 110 to 190. It starts on the bar, which spans
  // x 100 to 150 and y 70 to 80, and ends on bare page, so both backgrounds can be sampled.
  StrokeStyle marker{1, 1, 0, 12, 1, 0, 0, 1, 0};
  document.addPath(0, PathKind::marker, {{0.55, 0.25}, {0.95, 0.25}}, marker, kSampled, TapePattern::none, {});
  EXPECT_EQ(document.annotationCount(0), 3);
  Bytes pdf = exported(document);
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(pdf, &report)) << report;
  testing::Raster page = testing::popplerRender(pdf, 0, 144);
  // At 144 dpi a point is two pixels, and y is flipped because raster rows count from the top.
  auto at = [&](double x, double y) { return page.at(int(x * 2), int((100 - y) * 2)); };

  // Dashes of 12 points and gaps of 12 along y = 90 from x = 10, with butt caps.
  int blue = 0, white = 0;
  // Takes 152 samples, one every half point. Dashes cover 40 of the 76 points and gaps 36, about
  // 80 and 72 samples, so the bounds of 40 leave room for blurred edges and a slightly different
  // rendering.
  for (double x = 12; x < 88; x += 0.5) {
    const std::uint8_t* p = at(x, 90);
    blue += p[2] > 200 && p[0] < 80 ? 1 : 0;
    white += p[0] > 240 && p[2] > 240 ? 1 : 0;
  }
  EXPECT_GT(blue, 40);
  EXPECT_GT(white, 40) << "the gaps between dashes";

  // The Tape strip: its yellow body and darker stripes inside it, nothing outside it.
  int body = 0, stripe = 0;
  // The red channel tells the two apart: it stays high on the plain tape and drops below 200 on a
  // stripe.
  for (double x = 30; x < 170; x += 0.5) {
    const std::uint8_t* p = at(x, 40);
    body += p[0] > 230 && p[1] > 200 && p[2] < 120 ? 1 : 0;
    stripe += p[0] < 200 ? 1 : 0;
  }
  EXPECT_GT(body, 20);
  EXPECT_GT(stripe, 8) << "motifs of the pattern";
  // y = 29 is 3 points below the strip's edge at 32.
  for (double x = 30; x < 170; x += 5) EXPECT_GT(at(x, 29)[0], 240) << "motifs stay inside the strip";

  // The marker multiplies: yellow over white, black stays black over the bar.
  const std::uint8_t* overWhite = at(170, 75);
  EXPECT_TRUE(overWhite[0] > 230 && overWhite[1] > 230 && overWhite[2] < 60);
  // Multiplying leaves black as it is, since 0 times any value is 0; plain painting would have
  // turned the bar yellow.
  const std::uint8_t* overBar = at(125, 75);
  EXPECT_TRUE(overBar[0] < 40 && overBar[1] < 40 && overBar[2] < 40);
}

// What an annotation of an exported file holds: its rectangle and ink list as the floats they are, and its
// appearance.
struct Written {
  // Floats make 1.5 and 1.50000 count as the same number, while the appearance below has to match
  // byte for byte.
  std::vector<float> rect;
  std::vector<float> ink;
  std::string appearance;
  bool operator==(const Written&) const = default;
};

std::vector<float> numbers(QPDFObjectHandle array) {
  std::vector<float> out;
  if (!array.isArray()) return out;  // a square's or circle's ink list
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    if (item.isArray()) {
      // Nested lists are flattened with a mark after each: [[1 2] [3 4]] becomes 1 2 -1 3 4 -1.
      // Without the mark, the same numbers split into different strokes would compare equal.
      std::vector<float> inner = numbers(item);
      out.insert(out.end(), inner.begin(), inner.end());
      out.push_back(-1);  // between strokes
    } else {
      out.push_back(static_cast<float>(item.getNumericValue()));
    }
  }
  return out;
}

std::vector<Written> written(const testing::Loaded& out, int page) {
  std::vector<Written> all;
  for (QPDFObjectHandle annot : out.annots(page)) {
    // The normal appearance has to be a stream here, not a dictionary of states.
    std::shared_ptr<Buffer> data = annot.getKey("/AP").getKey("/N").getStreamData();
    all.push_back({numbers(annot.getKey("/Rect")), numbers(annot.getKey("/InkList")),
                   std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())});
  }
  return all;
}

// One drawing of a batch, owning the lists the batch borrows.
struct Drawn {
  int page;
  PathKind kind;
  std::vector<Point> points;
  std::vector<double> factors;  ///< variable-width ink when not empty
  StrokeStyle style;
  InkSmoothing smoothing = kSampled;
  TapePattern tape = TapePattern::none;
  std::optional<ShapeFill> fill;
};

// Hands out the addresses of the points and factors inside `drawn`, so that list must stay alive
// and unchanged until the batch has been added. Empty factors become a null pointer, which stands
// for a drawing of even width.
std::vector<Document::PathDrawing> batch(const std::vector<Drawn>& drawn) {
  std::vector<Document::PathDrawing> out;
  for (const Drawn& d : drawn)
    out.push_back(
        {d.page, d.kind, &d.points, d.factors.empty() ? nullptr : &d.factors, d.style, d.smoothing, d.tape, d.fill});
  return out;
}

// The reference for the batch tests: one call per drawing, in list order. Factors select the
// variable-width call, which takes neither tape nor fill, so a drawing with factors should leave
// those two at their defaults.
void oneByOne(Document& document, const std::vector<Drawn>& drawn) {
  for (const Drawn& d : drawn) {
    if (d.factors.empty())
      document.addPath(d.page, d.kind, d.points, d.style, d.smoothing, d.tape, d.fill);
    else
      document.addVariableInk(d.page, d.points, d.factors, d.style, d.smoothing);
  }
}

/// An annotation as another PDF tool sees it: every object it reaches, references followed, pages left out.
std::string resolved(QPDFObjectHandle object) {
  // Pages end the recursion, and /P is skipped below because it leads back to one. Visited objects
  // are not remembered, so any other loop of references would recurse without end.
  if (object.isPageObject()) return "page";
  if (object.isStream()) {
    std::shared_ptr<Buffer> data = object.getStreamData();
    return resolved(object.getDict()) + "stream " +
           std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  if (object.isArray()) {
    std::string out = "[";
    for (QPDFObjectHandle item : object.getArrayAsVector()) out += resolved(item) + " ";
    return out + "]";
  }
  if (object.isDictionary()) {
    std::string out = "<<";
    // getKeys returns a sorted set, so equal dictionaries give equal text whatever order the file
    // writes their entries in.
    for (const std::string& key : object.getKeys())
      if (key != "/P") out += key + " " + resolved(object.getKey(key));
    return out + ">>";
  }
  return object.unparse();
}

/// The indirect objects `object` reaches, pages left out.
void reached(QPDFObjectHandle object, std::set<QPDFObjGen>& out) {
  // An indirect object is recorded once and not entered again, which also ends loops. Direct
  // objects have no id of their own, so they are walked without being recorded.
  if (object.isIndirect() && (object.isPageObject() || !out.insert(object.getObjGen()).second)) return;
  if (object.isStream()) {
    reached(object.getDict(), out);
  } else if (object.isArray()) {
    for (QPDFObjectHandle item : object.getArrayAsVector()) reached(item, out);
  } else if (object.isDictionary()) {
    for (const std::string& key : object.getKeys())
      if (key != "/P") reached(object.getKey(key), out);
  }
}

TEST(PathAnnotations, AlikeDrawingsEachOwnWhatOtherToolsEditInPlace) {
  // Drawings twice alike on each of two pages of one size, a stroke that differs from them only in width, and
  // enough strokes of their own that ink lists are formatted on several threads.
  std::vector<Drawn> drawn;
  std::vector<Point> stroke{{0.1, 0.2}, {0.5, 0.3}, {0.9, 0.2}};
  for (int page : {0, 1}) {
    // Two rounds of four drawings and the single stroke after them make nine per page, the number
    // kAlike stands for.
    for (int twice = 0; twice < 2; ++twice) {
      drawn.push_back({page, PathKind::ink, stroke, {}, style(2)});
      drawn.push_back({page, PathKind::rectangle, {{0.1, 0.1}, {0.3, 0.5}}, {}, style(2)});
      drawn.push_back({page, PathKind::ink, stroke, {1, 0.5, 0.8}, style(3)});
      drawn.push_back({page, PathKind::arrow, {{0.1, 0.8}, {0.9, 0.8}}, {}, style(1)});
    }
    drawn.push_back({page, PathKind::ink, stroke, {}, style(3)});
  }
  constexpr std::size_t kAlike = 9;  // on each page, before the others
  for (int i = 0; i < 1500; ++i) {
    // A different y keeps these strokes apart from one another, and i % 2 sends 750 of them to
    // each page.
    double y = 0.1 + 0.8 * i / 1500;
    drawn.push_back({i % 2, PathKind::ink, {{0.1, y}, {0.5, y + 0.05}, {0.9, y}}, {}, style(1)});
  }
  Document document(testing::simpleDocument({{200, 100}, {200, 100}}), "");
  oneByOne(document, drawn);
  Bytes pdf = exported(document);
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(pdf, &report)) << report;

  // The same drawings written by PDFium itself, as it holds them once the pages were drawn.
  Document held(testing::simpleDocument({{200, 100}, {200, 100}}), "");
  oneByOne(held, drawn);
  // The pixels are thrown away; the pages are rendered for what that does to the document before
  // its export.
  for (int page : {0, 1}) (void)held.render(page, 1, std::nullopt, 0);
  testing::Loaded out = testing::load(pdf), expected = testing::load(exported(held));
  for (int page : {0, 1}) {
    std::vector<Written> ours = written(out, page), theirs = written(expected, page);
    ASSERT_EQ(ours.size(), kAlike + 750);
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_TRUE(ours[i] == theirs[i]) << "page " << page << ", " << i;
  }

  // No object is reached from two annotations.
  std::map<QPDFObjGen, std::string> owners;
  for (int page : {0, 1}) {
    std::vector<QPDFObjectHandle> annots = out.annots(page);
    for (std::size_t i = 0; i < annots.size(); ++i) {
      // One set per annotation, so an object reached twice within the same annotation is no
      // conflict.
      std::set<QPDFObjGen> objects;
      reached(annots[i], objects);
      std::string name = "page " + std::to_string(page) + ", " + std::to_string(i);
      for (QPDFObjGen object : objects) {
        // emplace leaves an existing entry alone, so `owner` names the annotation that reached the
        // object first.
        auto [owner, added] = owners.emplace(object, name);
        EXPECT_TRUE(added) << name << " shares " << object.unparse(' ') << " with " << owner->second;
      }
    }
  }

  // Each alike annotation edited alone in place, as other tools edit one, changes that annotation only. The
  // alike drawings by themselves make the file small enough to read again for every edit.
  Document alikeOnly(testing::simpleDocument({{200, 100}, {200, 100}}), "");
  // The nine alike drawings of both pages stand at the front of the list, 18 in all, which is why
  // they are added before the 1500 others.
  oneByOne(alikeOnly, {drawn.begin(), drawn.begin() + 2 * kAlike});
  Bytes small = exported(alikeOnly);
  struct Edit {
    const char* what;
    std::function<bool(QPDFObjectHandle)> apply;  ///< false when the annotation has nothing of the kind
  };
  // The order matters: the render check at the end picks the appearance edit by its index, 1.
  const std::vector<Edit> edits{
      {"a point of its ink list",
       [](QPDFObjectHandle a) {
         if (!a.hasKey("/InkList")) return false;
         // Changes the array in place and does not give the annotation a new one. If two
         // annotations referred to the same array, this would change both.
         a.getKey("/InkList").getArrayItem(0).setArrayItem(0, QPDFObjectHandle::newReal(1.5, 3));
         return true;
       }},
      {"its appearance",
       [](QPDFObjectHandle a) {
         // The null filter and parameters mean that these bytes are stored as plain, unencoded
         // content.
         a.getKey("/AP").getKey("/N").replaceStreamData("0 0 1 rg 0 0 200 100 re f", QPDFObjectHandle::newNull(),
                                                        QPDFObjectHandle::newNull());
         return true;
       }},
      {"its rectangle",
       [](QPDFObjectHandle a) {
         a.getKey("/Rect").setArrayItem(0, QPDFObjectHandle::newReal(0.5, 3));
         return true;
       }},
      {"its colour",
       [](QPDFObjectHandle a) {
         a.getKey("/C").setArrayItem(0, QPDFObjectHandle::newReal(0.25, 3));
         return true;
       }},
      {"its border",
       [](QPDFObjectHandle a) {
         // The third number of /Border is the line width.
         a.getKey("/Border").setArrayItem(2, QPDFObjectHandle::newInteger(9));
         return true;
       }},
      {"its appearance's bounding box",
       [](QPDFObjectHandle a) {
         a.getKey("/AP").getKey("/N").getDict().getKey("/BBox").setArrayItem(0, QPDFObjectHandle::newReal(0.5, 3));
         return true;
       }},
  };
  // Lists page 0's nine first and then page 1's, so entry 10 is annotation 1 on page 1. The
  // divisions and remainders by kAlike below turn an entry back into page and position.
  auto alike = [&](const testing::Loaded& loaded) {
    std::vector<std::string> all;
    for (int page : {0, 1}) {
      std::vector<QPDFObjectHandle> annots = loaded.annots(page);
      for (std::size_t i = 0; i < kAlike; ++i) all.push_back(resolved(annots[i]));
    }
    return all;
  };
  const std::vector<std::string> before = alike(testing::load(small));
  for (const Edit& edit : edits) {
    for (std::size_t target = 0; target < before.size(); ++target) {
      // A fresh copy for each target, so edits do not pile up and `before` stays the right
      // comparison.
      testing::Loaded edited = testing::load(small);
      // Rectangles have no ink list, for example, so the first edit passes them over.
      if (!edit.apply(edited.annots(int(target / kAlike)).at(target % kAlike))) continue;
      std::vector<std::string> after = alike(edited);
      // Checks both directions: the target has to differ afterwards and the others have to stay
      // equal, so an edit without any effect fails too.
      for (std::size_t other = 0; other < before.size(); ++other)
        EXPECT_EQ(after[other] == before[other], other != target)
            << edit.what << " of page " << target / kAlike << ", " << target % kAlike << " and page " << other / kAlike
            << ", " << other % kAlike;
    }
  }

  // The page a rewritten appearance is not on renders as before.
  testing::Loaded edited = testing::load(small);
  ASSERT_TRUE(edits[1].apply(edited.annots(0).at(0)));
  QPDFWriter writer(*edited.qpdf);
  // The memory buffer has to be chosen before write() and can be fetched after it.
  writer.setOutputMemory();
  writer.write();
  std::shared_ptr<Buffer> rewritten = writer.getBufferSharedPointer();
  Document original(small, ""),
      changed(Bytes(rewritten->getBuffer(), rewritten->getBuffer() + rewritten->getSize()), "");
  // Page 1 carries the same drawings and must keep its pixels. Page 0 has to change, which shows
  // that the new appearance is really drawn and the first comparison means something.
  EXPECT_TRUE(changed.render(1, 1, std::nullopt, 0).pixels == original.render(1, 1, std::nullopt, 0).pixels);
  EXPECT_FALSE(changed.render(0, 1, std::nullopt, 0).pixels == original.render(0, 1, std::nullopt, 0).pixels);
}

TEST(PathAnnotations, ABatchAddsWhatTheCallsInOrderWould) {
  // Every kind, markers among them (made in PDFium at once), on two pages, and enough drawings for several threads.
  std::vector<Drawn> drawn;
  StrokeStyle tape{1, 0.9, 0.2, 8, 1, 0, 0, 0, 0};
  // The kind follows i % 7 and the page i % 2. As 7 is odd, the kinds reach both pages: 50 of each
  // kind per page, 350 drawings on each.
  for (int i = 0; i < 700; ++i) {
    double y = 0.1 + 0.7 * i / 700;
    int page = i % 2;
    switch (i % 7) {
      case 0: drawn.push_back({page, PathKind::ink, {{0.1, y}, {0.5, y + 0.05}, {0.9, y}}, {}, style(1)}); break;
      case 1:
        drawn.push_back({page,
                         PathKind::rectangle,
                         {{0.1, y}, {0.3, y + 0.1}},
                         {},
                         style(2),
                         kSampled,
                         TapePattern::none,
                         ShapeFill{0, 1, 0}});
        break;
      case 2: drawn.push_back({page, PathKind::ellipse, {{0.5, y}, {0.7, y + 0.1}}, {}, style(1, 1, 0.5)}); break;
      case 3: drawn.push_back({page, PathKind::arrow, {{0.1, y}, {0.9, y}}, {}, style(1, 2)}); break;
      case 4: drawn.push_back({page, PathKind::marker, {{0.2, y}, {0.6, y}}, {}, style(6)}); break;
      case 5:
        drawn.push_back({page, PathKind::ink, {{0.2, y}, {0.4, y + 0.1}, {0.6, y}}, {1, 0.5, 0.8}, style(3)});
        break;
      default:
        drawn.push_back({page, PathKind::ink, {{0.1, y}, {0.9, y}}, {}, tape, kSampled, TapePattern::diagonalStripes});
    }
  }
  Document byCalls(testing::simpleDocument({{200, 100}, {200, 100}}), "");
  oneByOne(byCalls, drawn);
  Document batched(testing::simpleDocument({{200, 100}, {200, 100}}), "");
  // The list that batch() returns points into `drawn`, which lives to the end of the test.
  batched.addPaths(batch(drawn));
  testing::Loaded expected = testing::load(exported(byCalls)), out = testing::load(exported(batched));
  for (int page : {0, 1}) {
    std::vector<QPDFObjectHandle> ours = out.annots(page), theirs = expected.annots(page);
    ASSERT_EQ(ours.size(), 350u);
    ASSERT_EQ(theirs.size(), 350u);
    std::vector<Written> ourContent = written(out, page), theirContent = written(expected, page);
    for (std::size_t i = 0; i < ours.size(); ++i) {
      // For an indirect object unparse gives its reference, so the batch also has to number its
      // annotations as the single calls did.
      EXPECT_EQ(ours[i].unparse(), theirs[i].unparse()) << "page " << page << ", " << i;
      EXPECT_TRUE(ourContent[i] == theirContent[i]) << "page " << page << ", " << i;
    }
  }
}

TEST(PathAnnotations, ABatchStopsAtTheFirstFailureOfTheCallsInOrder) {
  std::vector<Point> two{{0.1, 0.1}, {0.5, 0.5}};
  Drawn good{0, PathKind::ink, two, {}, style(1)};
  Drawn marker{0, PathKind::marker, two, {}, style(4)};
  // A width of 0.2 is below the accepted range, whose lower end 0.25 passes in a later test.
  Drawn badStyle{0, PathKind::ink, two, {}, style(0.2)};
  Drawn offPage{9, PathKind::ink, two, {}, style(1)};
  // Two faults in one drawing settle which is reported: the style is checked before the page.
  Drawn badStyleOffPage{9, PathKind::ink, two, {}, style(0.2)};
  // Both ends are the same point, which leaves the line without a length.
  Drawn emptyLine{0, PathKind::line, {{0.1, 0.1}, {0.1, 0.1}}, {}, style(1)};
  // One factor for two points; variable ink needs them to match.
  Drawn badRibbon{0, PathKind::ink, two, {1}, style(1)};
  struct Case {
    std::vector<Drawn> drawn;
    const char* message;
    int added;  ///< annotations on page 0 afterwards
  };
  // What precedes the failing drawing stays, and what follows is not added. In the first case two
  // strokes go in and the third fails on its style, so the off-page drawing after it does not get
  // to report its own error.
  const std::vector<Case> cases{
      {{good, good, badStyle, offPage, good}, "Invalid annotation style", 2},
      {{good, offPage, badStyle}, "Page index out of range", 1},
      {{good, badStyleOffPage}, "Invalid annotation style", 1},
      {{good, marker, good, emptyLine, good}, "Empty line", 3},
      {{marker, badRibbon, marker}, "Invalid variable ink geometry", 1},
  };
  for (const Case& c : cases) {
    Document document(testing::simpleDocument({{200, 100}}), "");
    EXPECT_ERROR(document.addPaths(batch(c.drawn)), c.message);
    EXPECT_EQ(document.annotationCount(0), c.added) << c.message;
  }
  // Many drawings on threads, and a failure far into them.
  std::vector<Drawn> many(1000, good);
  // 777 good drawings precede this one and are the ones expected to remain, although 222 more good
  // ones follow it.
  many[777] = emptyLine;
  Document document(testing::simpleDocument({{200, 100}}), "");
  EXPECT_ERROR(document.addPaths(batch(many)), "Empty line");
  EXPECT_EQ(document.annotationCount(0), 777);
}

TEST(PathAnnotations, WritesTheStreamsOfEachShape) {
  Document document(testing::simpleDocument({{200, 100}}), "");
  ShapeFill fill{0, 1, 0};
  document.addPath(0, PathKind::rectangle, {{0.1, 0.1}, {0.3, 0.5}}, style(2), kSampled, TapePattern::none, fill);
  document.addPath(0, PathKind::rectangle, {{0.1, 0.1}, {0.3, 0.5}}, style(1, 1), kSampled, TapePattern::none, {});
  document.addPath(0, PathKind::ellipse, {{0.5, 0.1}, {0.7, 0.5}}, style(2, 0, 0.5), kSampled, TapePattern::none, {});
  // A single point still has to leave a mark: it is drawn as a filled dot, and its ink list holds
  // the point twice, hence four numbers.
  document.addPath(0, PathKind::ink, {{0.5, 0.5}}, style(4), kSampled, TapePattern::none, {});
  StrokeStyle dotted = style(1, 2);
  // The phase is written reduced, so 7 appears as 1.00000 in the dash operator.
  dotted.dashPhase = 7;
  document.addPath(0, PathKind::arrow, {{0.1, 0.8}, {0.9, 0.8}}, dotted, kSampled, TapePattern::none, {});
  document.addVariableInk(0, {{0.2, 0.2}, {0.4, 0.3}}, {1, 0.5}, style(4), kSampled);
  testing::Loaded out = testing::load(exported(document));
  std::vector<QPDFObjectHandle> annots = out.annots(0);
  ASSERT_EQ(annots.size(), 6u);
  EXPECT_EQ(annots[0].getKey("/Subtype").getName(), "/Square");
  // rfind with position 0 tests for a prefix: the stream has to begin with the colours, width,
  // caps and joins before any path.
  EXPECT_EQ(
      appearance(out, 0).rfind("q 0.00000 0.00000 1.00000 RG 0.00000 0.00000 1.00000 rg 2.00000 w 0 J 1 j 10 M\n", 0),
      0u);
  EXPECT_NE(appearance(out, 0).find("re\nh f Q\n"), std::string::npos);
  EXPECT_EQ(annots[0].getKey("/IC").unparse(), "[ 0 1 0 ]");
  EXPECT_EQ(annots[1].getKey("/Subtype").getName(), "/Ink") << "dashed shapes follow their outline";
  // For a width of 1 the dashes and gaps are 3 long, the same three widths as in the rendered line
  // of the first test.
  EXPECT_NE(appearance(out, 1).find("[3.00000 3.00000] 0.00000 d\n"), std::string::npos);
  EXPECT_EQ(annots[2].getKey("/Subtype").getName(), "/Circle");
  EXPECT_NE(appearance(out, 2).find("/GS gs\n"), std::string::npos);
  EXPECT_EQ(annots[3].getKey("/InkList").getArrayItem(0).getArrayNItems(), 4) << "a single point, twice";
  EXPECT_NE(appearance(out, 3).find("c h\nf\n"), std::string::npos);
  EXPECT_NE(appearance(out, 4).find("[0.00000 3.00000] 1.00000 d\n"), std::string::npos) << "7 modulo 6";
  EXPECT_EQ(annots[4].getKey("/InkList").getArrayNItems(), 2) << "line, then the head";
  EXPECT_NE(appearance(out, 5).find("f Q\n"), std::string::npos);
}

TEST(PathAnnotations, RefuseBadArguments) {
  Document document(testing::simpleDocument({{200, 100}}), "");
  std::vector<Point> two{{0.1, 0.1}, {0.5, 0.5}};
  // Page 9 does not exist either, so this also shows that the smoothing is checked before the
  // page.
  EXPECT_ERROR(document.addPath(9, PathKind::ink, two, style(1), InkSmoothing{3}, TapePattern::none, {}),
               "Invalid ink smoothing");
  EXPECT_ERROR(document.addPath(0, PathKind{7}, two, style(1), kSampled, TapePattern::none, {}),
               "Unknown annotation path kind");
  // Tape needs a known pattern, an ink stroke and full opacity; this call and the two after it
  // break one of these rules each.
  EXPECT_ERROR(document.addPath(0, PathKind::ink, two, style(1), kSampled, TapePattern{9}, {}),
               "Invalid patterned ink");
  EXPECT_ERROR(document.addPath(0, PathKind::ellipse, two, style(1), kSampled, TapePattern::dots, {}),
               "Invalid patterned ink");
  EXPECT_ERROR(document.addPath(0, PathKind::ink, two, style(1, 0, 0.9), kSampled, TapePattern::dots, {}),
               "Invalid patterned ink");
  EXPECT_ERROR(document.addPath(0, PathKind::polygon, two, style(1), kSampled, TapePattern::none, {}),
               "Polygon requires explicit cubic boundary");
  EXPECT_ERROR(document.addPath(0, PathKind::line, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}, style(1), kSampled,
                                TapePattern::none, {}),
               "Invalid annotation point count or mode");
  EXPECT_ERROR(document.addPath(0, PathKind::rectangle, {{0.1, 0.1}, {0.3, 0.3}, {0.3, 0.3}}, style(1, 1), kSampled,
                                TapePattern::none, {}),
               "Patterned shape requires two corners");
  // Width 40.5 is over the limit and 0.2 under it. The widths 40 and 0.25 pass further down, the
  // latter with an opacity of 0.05.
  EXPECT_ERROR(document.addPath(0, PathKind::ink, two, style(40.5), kSampled, TapePattern::none, {}),
               "Invalid annotation style");
  EXPECT_ERROR(document.addPath(0, PathKind::ink, two, style(0.2), kSampled, TapePattern::none, {}),
               "Invalid annotation style");
  document.addPath(0, PathKind::ink, two, style(40), kSampled, TapePattern::none, {});
  document.addPath(0, PathKind::ink, two, style(0.25, 0, 0.05), kSampled, TapePattern::none, {});
  EXPECT_ERROR(document.addPath(0, PathKind::line, two, style(1), kSampled, TapePattern::none, ShapeFill{}),
               "Invalid shape fill");
  EXPECT_ERROR(document.addPath(0, PathKind::line, {{0.1, 0.1}, {0.1, 0.1}}, style(1), kSampled, TapePattern::none, {}),
               "Empty line");
  EXPECT_ERROR(document.addVariableInk(0, two, {1}, style(1), kSampled), "Invalid variable ink geometry");
  EXPECT_ERROR(document.addVariableInk(0, two, {1, 1}, style(1, 1), kSampled), "Invalid variable ink style");
  // The two are the strokes with the accepted widths 40 and 0.25.
  EXPECT_EQ(document.annotationCount(0), 2) << "failed adds leave nothing";
  (void)kCubic;
}

}  // namespace
}  // namespace tolvo_pdf
