/*
 * Exports sessions of marks onto small PDFs built in memory and judges the files from outside:
 * qpdf reads their structure, poppler and PDFium draw them. sourceWith ties a session to its bytes
 * by their SHA-256 digest, which the export checks, so the two travel together in a Source. probes
 * feeds the first test, which looks for ink at each mark, and one case of the last, which compares
 * an export with PDFium's own save through expectSame. The refusal tests between them compare
 * messages and what was written; errorOf yields an empty string when a call succeeds.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <set>

#include "SessionFixtures.h"
#include "core/archive/export/SessionPDFExport.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf::drawing {
namespace {

using namespace testing;
using tolvo_pdf::testing::popplerRender;
using tolvo_pdf::testing::qpdfChecks;
using tolvo_pdf::testing::readFile;
using tolvo_pdf::testing::ScratchDirectory;

// annotationCentres divides by this size, so a page built with another one would give wrong
// normalised centres.
constexpr PageSize kPage{612, 792};

// A mark and a point of it (normalised units) where it leaves ink.
struct Probe {
  Mark mark;
  // Has to be a spot that is really painted, not just inside the bounds: an outline shape is white
  // in its middle.
  Point ink;
};

// The mark is taken by value, so a fixture can be styled without changing the caller's copy. Any
// id set earlier is overwritten.
Mark styled(Mark m, double width, std::uint8_t id) {
  m.style.width = width;
  m.id = markId(id);
  return m;
}

// Marks of every kind that has a PDF form, interleaved on page 0, in separate places; two shapes on page 1.
std::vector<Probe> probes() {
  Mark line = stroke(Tool::pen, {{0.05, 0.05}, {0.15, 0.08}, {0.25, 0.05}});
  Mark mark = highlight();
  mark.points = {{0.3, 0.03}, {0.6, 0.08}};
  Mark graphite = pencil();
  graphite.points = {{0.7, 0.05}, {0.8, 0.08}, {0.9, 0.05}};
  // The frame is computed from the first point, so the points must be assigned before this line.
  graphite.pencil->frame = pencilTextureFrame(kPage, graphite.points[0]);
  graphite.pencil->appearance.texture.baseOpacity = 1;
  Mark comment = note();
  comment.points = {{0.05, 0.2}, {0.08, 0.24}};
  Mark picture = image(imageAsset(200));
  picture.points = framePoints(0.3, 0.2, 0.5, 0.3);
  picture.imageCrop = {};
  // The id 40 occurs three times: here, as the stickyParent of the held stroke, and in the styled
  // call below. styled replaces the id, so all three must stay equal or the stroke loses its
  // parent.
  Mark paper = stickyNote(markId(40));
  paper.points = framePoints(0.6, 0.2, 0.9, 0.4);
  // Lies inside the paper's frame, but away from the paper's own probe at (0.85, 0.25), so each of
  // the two is tested for its own ink.
  Mark held = stroke(Tool::pen, {{0.65, 0.35}, {0.7, 0.37}});
  held.stickyParent = markId(40);
  Mark filled = shape(Tool::rectangle);
  filled.points = {{0.05, 0.5}, {0.25, 0.6}};
  filled.fill = ShapeFill{0.1, 0.2, 0.9};
  Mark strip = tape(TapePattern::hearts);
  strip.points = {{0.3, 0.55}, {0.6, 0.55}};
  // polygonCubicPath turns the three corners into the points of a cubic path, which is why the
  // smoothing is set to cubic next. The probe sits on the corner (0.7, 0.6).
  Mark triangle = stroke(Tool::polygon, polygonCubicPath(std::vector<Point>{{0.7, 0.5}, {0.9, 0.6}, {0.7, 0.6}}));
  triangle.smoothing = InkSmoothing::cubic;
  Mark variable = stroke(Tool::pen, {{0.05, 0.8}, {0.3, 0.8}});
  variable.smoothing = InkSmoothing::straight;
  // One factor for each of the two points. The probe at x 0.175 is the middle of the stroke, (0.05
  // + 0.3) / 2.
  variable.widthFactors = {1, 0.8};
  Mark diagonal = shape(Tool::line);
  diagonal.page = 1;
  diagonal.points = {{0.1, 0.1}, {0.5, 0.5}};
  Mark oval = shape(Tool::ellipse);
  oval.page = 1;
  // Without a fill only the outline has ink, so the probe (0.6, 0.7) is the leftmost point of the
  // ellipse: the left edge at half height between 0.6 and 0.8.
  oval.points = {{0.6, 0.6}, {0.9, 0.8}};
  // The order of this table is the mark order that the first test expects in /Annots. The tape
  // stands ninth of the eleven marks on page 0, with two marks after it, so moving it to the end
  // is a visible change of order.
  return {
      {styled(line, 6, 1), {0.05, 0.05}},      {styled(mark, 2, 2), {0.45, 0.055}},
      {styled(graphite, 8, 3), {0.7, 0.05}},   {styled(comment, 1, 4), {0.065, 0.22}},
      {styled(picture, 1, 5), {0.4, 0.25}},    {styled(paper, 1, 40), {0.85, 0.25}},
      {styled(held, 6, 6), {0.65, 0.35}},      {styled(filled, 2, 7), {0.15, 0.55}},
      {styled(strip, 10, 8), {0.45, 0.55}},    {styled(triangle, 6, 9), {0.7, 0.6}},
      {styled(variable, 8, 10), {0.175, 0.8}}, {styled(diagonal, 6, 11), {0.3, 0.3}},
      {styled(oval, 6, 12), {0.6, 0.7}},
  };
}

// session.source must be the digest of bytes. A test that alters one of them on a copy gets the
// refusal for a changed source.
struct Source {
  Bytes bytes;
  Session session;
};

Source sourceWith(std::vector<Mark> marks) {
  Source source;
  source.bytes = tolvo_pdf::testing::simpleDocument(
      {{kPage.width, kPage.height, "", "", {}}, {kPage.width, kPage.height, "", "", {}}});
  // This assignment replaces the whole session, so the digest has to be stored after it.
  source.session = sessionOf(std::move(marks));
  source.session.source = dataSHA256(source.bytes);
  return source;
}

// The centre of each annotation's /Rect of each page, in normalised units, in the order of /Annots.
std::vector<std::vector<Point>> annotationCentres(const Bytes& pdf) {
  QPDF qpdf;
  // qpdf reads from the caller's buffer without copying it, so pdf has to outlive the QPDF object.
  qpdf.processMemoryFile("export", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<std::vector<Point>> out;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(qpdf).getAllPages()) {
    // A page without annotations still gets its empty list, which keeps the outer index equal to
    // the page number.
    std::vector<Point>& centres = out.emplace_back();
    QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
    // getKey gives a null object when the page has no /Annots; the isArray test then ends the loop
    // before the first step.
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle::Rectangle r = annots.getArrayItem(i).getKey("/Rect").getArrayAsRectangle();
      // PDF heights grow upwards and normalised ones downwards, hence the 1 minus. A /Rect from
      // 700 to 720 has its centre at 710, and 1 - 710 / 792 is about 0.104 from the top.
      centres.push_back({(r.llx + r.urx) / 2 / kPage.width, 1 - (r.lly + r.ury) / 2 / kPage.height});
    }
  }
  return out;
}

// Samples a single pixel: on a raster 1224 wide, x 0.3 reads column 367. Coordinates must stay
// below 1, since 1 itself would land one past the last column or row.
bool inked(const tolvo_pdf::testing::Raster& raster, Point at) {
  int x = static_cast<int>(at.x * raster.width);
  int y = static_cast<int>(at.y * raster.height);
  const std::uint8_t* p = raster.at(x, y);
  // One darker channel is enough, so light colours count as ink too: pure yellow has full red and
  // green but no blue. Near-white values from 235 up count as paper.
  return p[0] < 235 || p[1] < 235 || p[2] < 235;
}

TEST(SessionPDFExport, InterleavedKindsBecomeAnnotationsInMarkOrderWithInkWhereTheMarksLie) {
  std::vector<Probe> all = probes();
  std::vector<Mark> marks;
  for (const Probe& probe : all) marks.push_back(probe.mark);
  Source source = sourceWith(marks);
  ScratchDirectory scratch;
  // The checks below work on the file read back from disk, so the writing of the file is tested
  // along with its content.
  exportSessionPDF(source.bytes, scratch / "out.pdf", source.session, "", TapeExportMode::drawTape);
  Bytes pdf = readFile(scratch / "out.pdf");
  std::string report;
  EXPECT_TRUE(qpdfChecks(pdf, &report)) << report;

  // Mark order on each page, Tape after everything else.
  std::vector<std::vector<const Probe*>> expected(2);
  // Two passes over the same list, first without tape and then with tape alone, keep the mark
  // order within each group. The pointers refer into all, which must not change after this. The
  // page is used as an index, so probes may lie on pages 0 and 1 only.
  for (const Probe& probe : all)
    if (probe.mark.tool != Tool::tape) expected[probe.mark.page].push_back(&probe);
  for (const Probe& probe : all)
    if (probe.mark.tool == Tool::tape) expected[probe.mark.page].push_back(&probe);
  std::vector<std::vector<Point>> centres = annotationCentres(pdf);
  ASSERT_EQ(centres.size(), 2u);
  for (std::size_t page = 0; page < 2; ++page) {
    // An assertion rather than an expectation, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(centres[page].size(), expected[page].size()) << "page " << page;
    for (std::size_t i = 0; i < centres[page].size(); ++i) {
      // Each annotation lies about its own mark, nearer to it than to any other mark of the page.
      const Probe& own = *expected[page][i];
      // Starts inside out, so the first point sets all four sides. This works because the points
      // lie between 0 and 1.
      TextBox box{1, 1, 0, 0};
      for (const Point& p : own.mark.points)
        box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
      Point centre = centres[page][i];
      // The slack of 0.03 is about 18 points across and 24 points down. It leaves room for a /Rect
      // whose centre is not exactly that of the mark's points.
      EXPECT_TRUE(centre.x >= box.left - 0.03 && centre.x <= box.right + 0.03 && centre.y >= box.top - 0.03 &&
                  centre.y <= box.bottom + 0.03)
          << "page " << page << " annotation " << i << " at " << centre.x << ", " << centre.y;
    }
  }

  for (int page = 0; page < 2; ++page) {
    tolvo_pdf::testing::Raster raster = popplerRender(pdf, page, 144);
    for (const Probe& probe : all) {
      if (probe.mark.page == page) {
        EXPECT_TRUE(inked(raster, probe.ink)) << "mark " << static_cast<int>(probe.mark.id.bytes[0]);
      }
    }
    // No probe on either page reaches this corner. Without the check, a page painted dark all over
    // would pass every ink test above.
    EXPECT_FALSE(inked(raster, {0.95, 0.95})) << "paper stays white";
  }
}

TEST(SessionPDFExport, SourceAndModeChecks) {
  Source source = sourceWith({styled(pen(), 2, 1)});
  // The bytes come in by value and are moved on, so source.bytes can be used again by the next
  // call.
  auto prepare = [&](Bytes bytes, const Session& session, TapeExportMode mode) {
    return errorOf([&] { prepareSessionPDF(std::move(bytes), session, "", mode); });
  };
  // The unchanged input has to pass first; otherwise the refusals below could come from the
  // fixture itself.
  EXPECT_EQ(prepare(source.bytes, source.session, TapeExportMode::omitTape), "");
  EXPECT_EQ(prepare(source.bytes, source.session, static_cast<TapeExportMode>(2)), "Invalid Tape export mode");
  EXPECT_EQ(prepare({}, source.session, TapeExportMode::omitTape), "Invalid PDF source snapshot size");
  Bytes changed = source.bytes;
  // One flipped bit leaves the length as it was, so only the digest can tell the difference.
  changed[changed.size() / 2] ^= 1;
  EXPECT_EQ(prepare(changed, source.session, TapeExportMode::omitTape), "PDF source changed — export cancelled");
  Session bigger = source.session;
  // Half a point on the second page is enough for a refusal, and the first page still matches. The
  // digest is untouched, so the geometry check is the one that answers.
  bigger.pageSizes[1].width = 612.5;
  EXPECT_EQ(prepare(source.bytes, bigger, TapeExportMode::omitTape), "PDF page geometry mismatch");
  Session more = source.session;
  more.pageSizes.push_back(kPage);
  EXPECT_EQ(prepare(source.bytes, more, TapeExportMode::omitTape), "PDF page count mismatch");

  ScratchDirectory scratch;
  tolvo_pdf::testing::writeFile(scratch / "source.pdf", source.bytes);
  // This overload takes a path and reads the source itself. The one pen mark gives one annotation
  // on page 0.
  EXPECT_EQ(prepareSessionPDF(scratch / "source.pdf", source.session, "", TapeExportMode::omitTape)->annotationCount(0),
            1);
  EXPECT_EQ(errorOf([&] { prepareSessionPDF(scratch / "missing.pdf", source.session, "", TapeExportMode::omitTape); }),
            "Cannot access session or source file");

  // An existing destination is refused and left as it was.
  tolvo_pdf::testing::writeFile(scratch / "taken.pdf", Bytes{1, 2, 3});
  // Only some error is asked for, not a certain text. The bytes read back afterwards show that the
  // file was not truncated or replaced.
  EXPECT_NE(errorOf([&] {
              exportSessionPDF(source.bytes, scratch / "taken.pdf", source.session, "", TapeExportMode::omitTape);
            }),
            "");
  EXPECT_EQ(readFile(scratch / "taken.pdf"), (Bytes{1, 2, 3}));
}

TEST(SessionPDFExport, AnInvalidSessionIsReportedBeforeAnythingElse) {
  // Marks that the drawing store refuses but the engine would write, or refuse with a message of its own.
  Mark twin = styled(pen(), 2, 1);
  Mark offPage = styled(pen(), 2, 2);
  // The id 2 is not used by the other mark, so the page number is the only thing wrong with this
  // one.
  offPage.page = 5;
  Source source = sourceWith({styled(pen(), 2, 1), twin});
  Source stray = sourceWith({styled(pen(), 2, 1), offPage});
  Bytes changed = source.bytes;
  changed[changed.size() / 2] ^= 1;
  auto prepare = [](Bytes bytes, const Session& session) {
    return errorOf([&] { prepareSessionPDF(std::move(bytes), session, "", TapeExportMode::omitTape); });
  };
  EXPECT_EQ(prepare(source.bytes, source.session), "Duplicate drawing identity");
  // Both the digest and the session are wrong here, and the session's error is the one reported.
  EXPECT_EQ(prepare(changed, source.session), "Duplicate drawing identity");
  EXPECT_EQ(prepare(stray.bytes, stray.session), "Invalid drawing record") << "not the engine's page error";

  ScratchDirectory scratch;
  // The file does not exist either, so this message shows that the session is judged before the
  // source is opened.
  EXPECT_EQ(errorOf([&] { prepareSessionPDF(scratch / "missing.pdf", source.session, "", TapeExportMode::omitTape); }),
            "Duplicate drawing identity");
  EXPECT_EQ(
      errorOf([&] { exportSessionPDF(stray.bytes, scratch / "out.pdf", stray.session, "", TapeExportMode::omitTape); }),
      "Invalid drawing record");
  // The refusal must come before the destination is created.
  EXPECT_FALSE(std::filesystem::exists(scratch / "out.pdf"));
}

TEST(SessionPDFExport, MarksThatHaveNoPDFFormFailBeforeOrWhileWriting) {
  Source source = sourceWith({});
  // Each call opens a new Document, so annotations written by one case cannot change the count in
  // another.
  auto document = [&] { return std::make_shared<Document>(source.bytes, ""); };
  // Calls the writer directly with bare marks and no session, so malformed marks meet the writer's
  // own checks instead of the session's.
  auto apply = [&](const std::shared_ptr<Document>& target, std::vector<Mark> marks,
                   TapeExportMode mode = TapeExportMode::omitTape) {
    return errorOf([&] { detail::applyPDFMarks(target, marks, mode); });
  };

  auto untouched = document();
  // The text box stands last, behind two marks that could be written. The count of 0 below
  // therefore shows that the whole list is checked before the first annotation is made.
  EXPECT_EQ(apply(untouched, {pen(), shape(Tool::line), textBox()}), "Rich text PDF export is not integrated yet");
  EXPECT_EQ(untouched->annotationCount(0), 0) << "refused before anything is written";

  Mark profiled = pen();
  profiled.pen = PenStrokeData{1, PenStyle{}, {0.5, 0.5, 0.5}};
  EXPECT_EQ(apply(document(), {profiled}), "Profiled Pen PDF appearance is not integrated yet");
  Mark bare = pencil();
  // The tool remains a pencil, so the mark is still sent to the pencil writer, but without the
  // data that the writer needs.
  bare.pencil.reset();
  EXPECT_EQ(apply(document(), {bare}), "Missing Pencil material");
  Mark noAsset = image(nullptr);
  EXPECT_EQ(apply(document(), {noAsset}), "Invalid image mark");
  Mark noPaper = stickyNote(markId(3));
  noPaper.sticky.reset();
  EXPECT_EQ(apply(document(), {noPaper}), "Invalid sticky paper mark");
  Mark selecting = pen();
  // The points are still those of a pen stroke; the tool alone makes the mark unwritable.
  selecting.tool = Tool::select;
  EXPECT_EQ(apply(document(), {selecting}), "Unsupported drawing export tool");

  // Malformed highlights and notes are refused instead of being read past their points.
  Mark odd = highlight();
  odd.points.pop_back();
  EXPECT_EQ(apply(document(), {odd}), "Invalid text highlight mark");
  Mark lonely = note();
  lonely.points.pop_back();
  EXPECT_EQ(apply(document(), {lonely}), "Invalid note mark");

  // Tape: nothing with omitTape, after everything else with drawTape.
  auto omitted =
      detail::applyPDFMarks(document(), std::vector<Mark>{tape(TapePattern::grid)}, TapeExportMode::omitTape);
  EXPECT_EQ(omitted->annotationCount(0), 0);
  auto drawn =
      detail::applyPDFMarks(document(), std::vector<Mark>{tape(TapePattern::grid), pen()}, TapeExportMode::drawTape);
  // Counts the tape and the pen but says nothing of their order, which the first test checks by
  // position.
  EXPECT_EQ(drawn->annotationCount(0), 2);
  // The mode is refused even with no marks to write, so the check does not depend on meeting a
  // tape.
  EXPECT_EQ(apply(document(), {}, static_cast<TapeExportMode>(2)), "Invalid Tape export mode");
}

// Two exports compared object by object: numbers as the floats PDFium keeps, streams by their decoded bytes.
void expectSame(QPDFObjectHandle a, QPDFObjectHandle b, const std::string& where, int depth = 0) {
  // Object graphs in a PDF can contain cycles, and this bound turns an endless descent into a
  // failure. A failed assertion leaves only the current call; the callers go on with their next
  // entry.
  ASSERT_LT(depth, 24) << where;
  // Stands before the type comparison because an integer 1 and a real 1.0 have different type
  // codes but mean the same. As floats, 0.1 and 0.10000000149 are equal too.
  if (a.isNumber() && b.isNumber()) {
    EXPECT_EQ(static_cast<float>(a.getNumericValue()), static_cast<float>(b.getNumericValue())) << where;
    return;
  }
  // From here both sides have the same type, so the branches test only a. Two nulls match by type
  // alone, which lets a key absent from both sides pass.
  ASSERT_EQ(a.getTypeCode(), b.getTypeCode()) << where;
  if (a.isName()) {
    EXPECT_EQ(a.getName(), b.getName()) << where;
  } else if (a.isString()) {
    EXPECT_EQ(a.getStringValue(), b.getStringValue()) << where;
  } else if (a.isBool()) {
    EXPECT_EQ(a.getBoolValue(), b.getBoolValue()) << where;
  } else if (a.isArray()) {
    ASSERT_EQ(a.getArrayNItems(), b.getArrayNItems()) << where;
    for (int i = 0; i < a.getArrayNItems(); ++i)
      expectSame(a.getArrayItem(i), b.getArrayItem(i), where + "[" + std::to_string(i) + "]", depth + 1);
  } else if (a.isDictionary() || a.isStream()) {
    QPDFObjectHandle da = a.isStream() ? a.getDict() : a, db = b.isStream() ? b.getDict() : b;
    // How a stream is stored, and the page an annotation names, are not what it shows.
    const std::set<std::string> skipped{"/Length", "/Filter", "/DecodeParms", "/P", "/Parent"};
    std::set<std::string> ka, kb;
    for (const std::string& k : da.getKeys())
      if (!skipped.count(k)) ka.insert(k);
    for (const std::string& k : db.getKeys())
      if (!skipped.count(k)) kb.insert(k);
    // Must be an assertion: the loop below looks up every key of a in b.
    ASSERT_EQ(ka, kb) << where;
    // Keys carry their own slash, so the trail in a message reads like page 0[2]/AP/N.
    for (const std::string& k : ka) expectSame(da.getKey(k), db.getKey(k), where + k, depth + 1);
    if (a.isStream()) {
      auto decoded = [](QPDFObjectHandle s) {
        // Decoding first makes two streams equal when they differ only in how they were
        // compressed.
        std::shared_ptr<Buffer> data = s.getStreamData(qpdf_dl_generalized);
        // The size is passed explicitly because stream data may contain zero bytes, which would
        // otherwise end the string early.
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      };
      EXPECT_EQ(decoded(a), decoded(b)) << where;
    }
  }
}

// The name appears in the trace of every failure of its case.
struct ExportCase {
  const char* name;
  std::vector<Mark> marks;
};

std::vector<ExportCase> exportCases() {
  // Halves the mark and then shifts it: with dx 0.5 and dy 0.25 the point (0.2, 0.4) moves to
  // (0.6, 0.45). Offsets up to 0.5 keep any point of the page on the page; larger ones suit only
  // marks that stay clear of the far edge.
  auto at = [](Mark m, std::int32_t page, double dx, double dy) {
    m.page = page;
    for (Point& p : m.points.edit()) p = {p.x * 0.5 + dx, p.y * 0.5 + dy};
    return m;
  };
  Mark translucent = pen();
  translucent.style.opacity = 0.5;
  Mark dashed = shape(Tool::rectangle);
  dashed.style.pattern = 1;
  Mark dotted = shape(Tool::ellipse);
  dotted.style.pattern = 2;
  Mark filled = shape(Tool::rectangle);
  filled.fill = ShapeFill{0.1, 0.6, 0.3};
  filled.style.opacity = 0.7;
  Mark roundFill = shape(Tool::ellipse);
  roundFill.fill = ShapeFill{0.9, 0.6, 0.3};
  Mark mitered = shape(Tool::rectangle);
  mitered.style.join = 1;
  Mark butt = shape(Tool::line);
  butt.style.cap = 1;
  Mark filledPolygon = polygon();
  filledPolygon.fill = ShapeFill{0.2, 0.2, 0.8};
  Mark dottedArrow = shape(Tool::arrow);
  dottedArrow.style.pattern = 2;
  Mark variable = pen();
  variable.smoothing = InkSmoothing::straight;
  variable.widthFactors = {1, 0.8, 0.6};
  // A stroke of one point has no length, an edge case for bounds and for drawing.
  Mark dot = stroke(Tool::pen, {{0.3, 0.3}});
  Mark strip = tape(TapePattern::hearts);
  strip.style.width = 10;

  // Both pages get marks, so neither lacks an /Annots array when the last test reads it.
  std::vector<Mark> inPlace = {
      at(pen(), 0, 0, 0),
      at(translucent, 0, 0.5, 0),
      at(variable, 0, 0, 0.5),
      at(shape(Tool::line), 0, 0.5, 0.5),
      at(shape(Tool::arrow), 0, 0.25, 0.25),
      at(highlight(), 0, 0.1, 0.1),
      at(dashed, 0, 0.3, 0.1),
      at(shape(Tool::marker), 0, 0.4, 0.4),
      at(pen(), 0, 0.2, 0.4),
      at(note(), 0, 0.2, 0.2),
      at(dot, 0, 0.1, 0.6),
      at(strip, 0, 0.1, 0.3),
      at(dotted, 1, 0, 0),
      at(filled, 1, 0.5, 0),
      at(roundFill, 1, 0, 0.5),
      at(mitered, 1, 0.5, 0.5),
      at(dottedArrow, 1, 0.25, 0.25),
      at(shape(Tool::marker), 1, 0.1, 0.6),
      at(filledPolygon, 1, 0.6, 0.1),
      at(mitered, 1, 0.3, 0.5),
      at(butt, 1, 0.5, 0.3),
  };
  // Brings in the pencil, image and sticky note marks, which the list above does not have.
  std::vector<Mark> mixed;
  for (const Probe& probe : probes()) mixed.push_back(probe.mark);
  std::vector<Mark> pens;
  // Even numbers go to page 0 and odd ones to page 1, twenty each, every stroke shifted a little
  // further than the last.
  for (int i = 0; i < 40; ++i) pens.push_back(at(pen(), i % 2, 0.01 * i, 0.01 * i));
  // Identical strokes, on one page and across pages: each is written with an appearance and ink list of its own.
  for (int i = 0; i < 4; ++i) pens.push_back(at(translucent, i % 2, 0.3, 0.3));
  // All three arrows go to page 0, which then holds 20 + 2 + 3 = 25 marks against 22 on page 1.
  for (int i = 0; i < 3; ++i) pens.push_back(at(shape(Tool::arrow), 0, 0.1, 0.5));
  return {{"every kind written in place", inPlace}, {"with the deferred writers", mixed}, {"pens only", pens}};
}

TEST(SessionPDFExport, AnExportHoldsWhatPDFiumWouldHaveWrittenAndDrawsTheSamePixels) {
  // Page 1 brings annotations of its own, which keep their place before the marks.
  Bytes bytes = tolvo_pdf::testing::simpleDocument(
      {{kPage.width, kPage.height, tolvo_pdf::testing::textContent("Marked page", 50, 700), "", {}},
       {kPage.width,
        kPage.height,
        "",
        "",
        {"<</Type/Annot/Subtype/Square/Rect[10 10 200 200]/C[0 0 1]/P PAGE/F 4>>",
         "<</Type/Annot/Subtype/Text/Rect[300 300 320 320]/Contents(own)/F 4>>"}}});
  for (const ExportCase& c : exportCases()) {
    SCOPED_TRACE(c.name);
    Session session = sessionOf(c.marks);
    session.source = dataSHA256(bytes);
    // Made anew for each case, since the export refuses a destination that already exists.
    ScratchDirectory scratch;
    exportSessionPDF(bytes, scratch / "ours.pdf", session, "", TapeExportMode::drawTape);
    // The reference: a snapshot taken first (a page background here) makes PDFium hold every annotation, so that
    // the export is PDFium's own save of the whole document.
    auto reference = prepareSessionPDF(bytes, session, "", TapeExportMode::drawTape);
    (void)reference->fixedPageBackground(0, kPage);
    // Has to follow the background call above: without that snapshot, this file would not be the
    // PDFium save that serves as the reference.
    reference->exportCopy(scratch / "reference.pdf");
    Bytes ours = readFile(scratch / "ours.pdf"), theirs = readFile(scratch / "reference.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(ours, &report)) << report;

    // Both objects read from ours and theirs without copying. Declared after the buffers, they are
    // destroyed before them.
    QPDF a, b;
    a.processMemoryFile("ours", reinterpret_cast<const char*>(ours.data()), ours.size());
    b.processMemoryFile("reference", reinterpret_cast<const char*>(theirs.data()), theirs.size());
    std::vector<QPDFPageObjectHelper> pa = QPDFPageDocumentHelper(a).getAllPages(),
                                      pb = QPDFPageDocumentHelper(b).getAllPages();
    ASSERT_EQ(pa.size(), pb.size());
    Document reopened(ours, ""), expected(theirs, "");
    for (std::size_t page = 0; page < pa.size(); ++page) {
      std::string where = "page " + std::to_string(page);
      QPDFObjectHandle annots = pa[page].getObjectHandle().getKey("/Annots");
      // Compares the number that qpdf reads in the file with the number that PDFium sees on
      // reopening, so an annotation PDFium does not load shows up here.
      EXPECT_EQ(annots.getArrayNItems(), reopened.annotationCount(static_cast<int>(page))) << where;
      expectSame(annots, pb[page].getObjectHandle().getKey("/Annots"), where);
      // When neither page has the key, both lookups give null and compare equal.
      expectSame(pa[page].getObjectHandle().getKey("/Rotate"), pb[page].getObjectHandle().getKey("/Rotate"), where);
      Image mine = reopened.render(static_cast<int>(page), 1, std::nullopt, 0);
      Image other = expected.render(static_cast<int>(page), 1, std::nullopt, 0);
      EXPECT_TRUE(mine.pixels == other.pixels) << where << ": PDFium draws the same";
      // A second renderer that shares no code with PDFium, so agreement does not rest on how
      // PDFium alone reads the two files.
      EXPECT_TRUE(popplerRender(ours, static_cast<int>(page)).rgb == popplerRender(theirs, static_cast<int>(page)).rgb)
          << where << ": so does poppler";
    }
  }
}

}  // namespace
}  // namespace tolvo_pdf::drawing
