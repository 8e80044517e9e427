/*
 * Copies chosen pages out of a built PDF with Document::copyPages and reads the result back
 * through qpdf. Links, popups, replies and fields must point at the copied objects, and whatever
 * pointed at a page left behind is dropped and counted in `omissions`. Page numbers given to
 * copyPages are source indices, those given to Loaded are positions in the output. Annotations are
 * looked up by /Contents, so the ones that are looked up carry a text unique on their page.
 * Malformed sources must be refused with a set message.
 */
#include "StructureFixtures.h"
#include "core/pdf/Document.h"
#include "core/pdf/structure/Operations.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Tools.h"

namespace tolvo_pdf {
namespace {

using testing::LinkedDocument;

/// Four labelled pages with links forward, backward and by name, a note with its popup and a reply on another
/// page, and a text field.
LinkedDocument navigationDocument() {
  LinkedDocument pdf(4);
  pdf.object("toTwo", "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Contents (to two) /Dest [{page:2} /Fit] >>");
  pdf.object("toOne", "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /Contents (to one) /Dest [{page:1} /Fit] >>");
  // The destination is a name, (three), which the name tree in "dests" below resolves to page 3.
  pdf.object("named", "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /Contents (named) /Dest (three) >>");
  // The note lies on page 0, its popup and reply on page 2, so copying only one of these pages
  // parts them.
  pdf.object("note",
             "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (note) /P {page:0} /Popup {popup} >>");
  pdf.object("popup", "<< /Type /Annot /Subtype /Popup /Rect [40 20 90 60] /Contents (popup) /Parent {note} >>");
  pdf.object("reply", "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (reply) /IRT {note} >>");
  // Uses a GoTo action where the other links use /Dest, so both ways of giving a destination are
  // covered.
  pdf.object("toZero",
             "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Contents (to zero) /A << /S /GoTo /D [{page:0} /XYZ 0 "
             "0 0] >> >>");
  // Field and widget are one dictionary, so the entry in /Fields and the annotation on page 3 are
  // the same object.
  pdf.object("field",
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (value) /Rect [50 50 150 70] /Contents (field) /P "
             "{page:3} >>");
  pdf.object("dests", "<< /Names [(three) [{page:3} /Fit]] >>");
  // Page 1 has no annotations and serves only as a target.
  for (const char* name : {"toTwo", "toOne", "named", "note"}) pdf.annotate(0, name);
  for (const char* name : {"popup", "reply", "toZero"}) pdf.annotate(2, name);
  pdf.annotate(3, "field");
  pdf.catalogEntries("/Names << /Dests {dests} >> /AcroForm << /Fields [{field}] >>");
  return pdf;
}

/// Every destination of the document names one of its pages.
void expectDestinationsResolve(const testing::Loaded& out) {
  for (std::size_t p = 0; p < out.pages.size(); ++p)
    for (QPDFObjectHandle a : out.annots(int(p))) {
      // A missing key reads as null. An action replaces /Dest here, and annotations that end up
      // with neither, such as notes, are skipped.
      QPDFObjectHandle dest = a.getKey("/Dest");
      if (a.getKey("/A").isDictionary()) dest = a.getKey("/A").getKey("/D");
      if (dest.isNull()) continue;
      // A destination still given by name would be a string and fail here: copies must hold
      // explicit arrays.
      ASSERT_TRUE(dest.isArray());
      EXPECT_GE(out.indexOf(dest.getArrayItem(0)), 0) << "a destination of page " << p << " is not in the document";
    }
}

TEST(Transfer, CopiedPagesKeepTheirNavigationAnnotationsAndFields) {
  Bytes source = navigationDocument().build();
  // Source pages 0, 2 and 3 become output pages 0, 1 and 2, which are the indices used from here
  // on.
  PDFPageCopyResult result = Document::copyPages(source, {0, 2, 3}, "");
  std::string report;
  ASSERT_TRUE(testing::qpdfChecks(result.bytes, &report)) << report;
  // The first number counts lost destinations, the second lost ties between annotations. Nothing
  // of the second kind is lost, as pages 0 and 2 travel together.
  EXPECT_EQ(result.omissions, (PageTransferOmissions{1, 0})) << "the link to page 1 is dropped";

  testing::Loaded out = testing::load(result.bytes);
  ASSERT_EQ(out.pages.size(), 3u);
  expectDestinationsResolve(out);
  EXPECT_EQ(out.indexOf(out.annotation(0, "to two").getKey("/Dest").getArrayItem(0)), 1) << "forward";
  EXPECT_EQ(out.indexOf(out.annotation(1, "to zero").getKey("/A").getKey("/D").getArrayItem(0)), 0) << "backward";
  // The link annotation itself stays on the page; only its destination is removed.
  EXPECT_FALSE(out.annotation(0, "to one").hasKey("/Dest"));
  // The name leads to source page 3, which is output page 2.
  QPDFObjectHandle named = out.annotation(0, "named").getKey("/Dest");
  ASSERT_TRUE(named.isArray()) << "a named destination becomes explicit";
  EXPECT_EQ(out.indexOf(named.getArrayItem(0)), 2);

  QPDFObjectHandle note = out.annotation(0, "note"), popup = out.annotation(1, "popup");
  // Object numbers are compared, so a second copy of the popup with equal contents would not pass.
  EXPECT_EQ(note.getKey("/Popup").getObjGen(), popup.getObjGen());
  EXPECT_EQ(popup.getKey("/Parent").getObjGen(), note.getObjGen()) << "across pages of one batch";
  EXPECT_EQ(out.annotation(1, "reply").getKey("/IRT").getObjGen(), note.getObjGen());
  EXPECT_EQ(note.getKey("/P").getObjGen(), out.pages[0].getObjGen());

  QPDFObjectHandle fields = out.qpdf->getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_TRUE(fields.isArray());
  ASSERT_EQ(fields.getArrayNItems(), 1);
  // The form must list the very object that page 2 shows. A separate copy would leave the field
  // and its widget unconnected.
  EXPECT_EQ(fields.getArrayItem(0).getObjGen(), out.annotation(2, "field").getObjGen());

  // Another reader, poppler, must find the labels too, in case the result opens only with the
  // library used above.
  std::string text = testing::popplerText(result.bytes, 0) + testing::popplerText(result.bytes, 1) +
                     testing::popplerText(result.bytes, 2);
  for (const char* label : {"Page 0", "Page 2", "Page 3"}) EXPECT_NE(text.find(label), std::string::npos) << label;
  Document opened(result.bytes, "");
  for (int p = 0; p < 3; ++p) EXPECT_EQ(opened.text(p).find("Page 1"), std::string::npos);
}

TEST(Transfer, RelationshipsToPagesLeftBehindAreDroppedAndCounted) {
  Bytes source = navigationDocument().build();
  // Source page 2 becomes outputs 0 and 2, and source page 0 becomes output 1. Both copies of page
  // 2 keep their link to page 0, so only page 0 loses destinations.
  PDFPageCopyResult alone = Document::copyPages(source, {2, 0, 2}, "");
  testing::Loaded out = testing::load(alone.bytes);
  ASSERT_EQ(out.pages.size(), 3u);
  expectDestinationsResolve(out);
  // Page 0 loses its links to pages 1 and 3 (the named one), and page 2 is listed twice.
  EXPECT_EQ(alone.omissions, (PageTransferOmissions{2, 0}));
  EXPECT_NE(out.annotation(0, "popup").getObjGen(), out.annotation(2, "popup").getObjGen())
      << "each copy has its own annotations";
  // The second copy of the popup is tied to the one copy of its note, on output page 1.
  EXPECT_EQ(out.annotation(2, "popup").getKey("/Parent").getObjGen(), out.annotation(1, "note").getObjGen());

  // Page 2 alone loses the target of "to zero", the note its popup belongs to and the note its
  // reply answers.
  PDFPageCopyResult single = Document::copyPages(source, {2}, "");
  testing::Loaded two = testing::load(single.bytes);
  EXPECT_EQ(single.omissions, (PageTransferOmissions{1, 2})) << "link to page 0; popup parent and reply target";
  EXPECT_FALSE(two.annotation(0, "reply").hasKey("/IRT"));
  EXPECT_FALSE(two.annotation(0, "popup").hasKey("/Parent"));
  EXPECT_FALSE(two.annotation(0, "to zero").hasKey("/A"));
}

TEST(Transfer, RefusesBadRequests) {
  Bytes source = navigationDocument().build();
  // An empty list and one of 10,001 entries are refused for their length. Repeats are allowed, so
  // the long list can name page 0 throughout.
  EXPECT_ERROR(Document::copyPages(source, {}, ""), "Invalid transferred page count");
  EXPECT_ERROR(Document::copyPages(source, std::vector<int>(10'001, 0), ""), "Invalid transferred page count");
  EXPECT_ERROR(Document::copyPages({}, {0}, ""), "Invalid transfer source size");
  // The source has four pages, so 4 and -1 are the nearest indices outside 0 to 3.
  EXPECT_ERROR(Document::copyPages(source, {4}, ""), "Transfer source page out of range");
  EXPECT_ERROR(Document::copyPages(source, {-1}, ""), "Transfer source page out of range");
  // A wrong password raises its own error type, so callers can tell it from a damaged file; the
  // right one copies as usual.
  Bytes locked = testing::encrypted(source, "secret");
  EXPECT_THROW_MESSAGE(Document::copyPages(locked, {0}, "wrong"), PasswordError, "PDF password required or incorrect");
  EXPECT_EQ(testing::load(Document::copyPages(locked, {0}, "secret").bytes).pages.size(), 1u);
  // A damaged cross-reference table would need recovery: refused, not repaired.
  Bytes damaged = source;
  std::string text(damaged.begin(), damaged.end());
  // "startxref" and its newline are ten characters, so `at` is the first digit of the last
  // cross-reference offset. Changing 9 to 1, or another digit to 9, always alters the offset and
  // keeps the file length.
  std::size_t at = text.rfind("startxref\n") + 10;
  damaged[at] = damaged[at] == '9' ? '1' : '9';
  EXPECT_THROW(Document::copyPages(damaged, {0}, ""), Error);
}

TEST(Transfer, MalformedStructuresEndWithTheirMessage) {
  // `build` adds one defect to an empty two-page document. The lambdas capture nothing, so they
  // convert to plain function pointers.
  struct Case {
    const char* message;
    void (*build)(LinkedDocument&);
  };
  const Case cases[] = {
      {"Cyclic PDF action chain",
       [](LinkedDocument& d) {
         // The action names itself as its successor, the shortest possible cycle.
         d.object("loop", "<< /S /URI /URI (x) /Next {loop} >>");
         d.object("link", "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A {loop} >>");
         d.annotate(0, "link");
       }},
      {"Cyclic destination name tree",
       [](LinkedDocument& d) {
         d.object("leaf", "<< /Names [(a) [{page:0} /Fit]] >>");
         // The same leaf is listed twice. That is no true cycle, but reaching a node a second time
         // is refused with the same message.
         d.object("root", "<< /Kids [{leaf} {leaf}] >>");
         d.catalogEntries("/Names << /Dests {root} >>");
       }},
      {"Malformed local destination",
       [](LinkedDocument& d) {
         // /XYZ takes three numbers, left, top and zoom; five are given.
         d.object("link", "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest [{page:0} /XYZ 0 0 0 0 0] >>");
         d.annotate(0, "link");
       }},
      {"Page transfer of field-targeting actions requires field-target remapping",
       [](LinkedDocument& d) {
         // Refused even though this action lists no fields.
         d.object("link", "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /ResetForm >> >>");
         d.annotate(0, "link");
       }},
      {"Cyclic or shared form field tree",
       [](LinkedDocument& d) {
         // Both entries of /Kids are the same field, so the tree reaches it twice although its
         // /Parent is right.
         d.object("kid", "<< /T (k) /Parent {a} >>");
         d.object("a", "<< /T (a) /Kids [{kid} {kid}] >>");
         d.catalogEntries("/AcroForm << /Fields [{a}] >>");
       }},
      {"Inconsistent form field parent",
       [](LinkedDocument& d) {
         // "a" lists the kid, but the kid names "b" as its parent. Both are fields of the form, so
         // only the disagreement is wrong.
         d.object("kid", "<< /T (k) /Parent {b} >>");
         d.object("a", "<< /T (a) /Kids [{kid}] >>");
         d.object("b", "<< /T (b) >>");
         d.catalogEntries("/AcroForm << /Fields [{a} {b}] >>");
       }},
      {"Malformed or deeply nested form field",
       [](LinkedDocument& d) {
         // Makes f0 to f129, each the only kid of the one before, so the last lies 129 levels
         // below the root field. Only f0 has no parent and only f129 has no kids.
         for (int depth = 0; depth <= 129; ++depth)
           d.object("f" + std::to_string(depth),
                    "<< /T (f) " + (depth > 0 ? "/Parent {f" + std::to_string(depth - 1) + "} " : std::string()) +
                        (depth < 129 ? "/Kids [{f" + std::to_string(depth + 1) + "}]" : std::string()) + " >>");
         d.catalogEntries("/AcroForm << /Fields [{f0}] >>");
       }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as all cases share the lines below.
    SCOPED_TRACE(c.message);
    LinkedDocument document(2);
    c.build(document);
    EXPECT_ERROR(Document::copyPages(document.build(), {0}, ""), c.message);
  }
}

// f0 to f128 is 129 fields with 128 steps between them. This is the deepest chain that passes; the
// case above goes one level further and is refused.
TEST(Transfer, FieldTreesOf128LevelsPass) {
  LinkedDocument document(1);
  for (int depth = 0; depth <= 128; ++depth)
    document.object("f" + std::to_string(depth),
                    "<< /T (f) " + (depth > 0 ? "/Parent {f" + std::to_string(depth - 1) + "} " : std::string()) +
                        (depth < 128 ? "/Kids [{f" + std::to_string(depth + 1) + "}]" : std::string()) + " >>");
  document.catalogEntries("/AcroForm << /Fields [{f0}] >>");
  EXPECT_EQ(testing::load(Document::copyPages(document.build(), {0}, "").bytes).pages.size(), 1u);
}

// Page 1 is not copied, so each GoTo to it goes, but the actions that would have run after it must
// stay, in the same order.
TEST(Transfer, DroppedGoToActionsLeaveTheirSuccessors) {
  LinkedDocument document(2);
  document.object("a1", "<< /S /URI /URI (a1) >>");
  document.object("a", "<< /S /URI /URI (a) /Next {a1} >>");
  document.object("b", "<< /S /URI /URI (b) >>");
  // Runs as GoTo, then a, a1 and b: the successors of `a` come before its sibling `b`.
  document.object("link",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Contents (chain) /A << /S /GoTo /D [{page:1} /Fit] "
                  "/Next [{a} {b}] >> >>");
  // A GoTo followed only by another GoTo to the same lost page, so nothing remains to run.
  document.object("gone",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Contents (gone) /A << /S /GoTo /D [{page:1} /Fit] "
                  "/Next << /S /GoTo /D [{page:1} /Fit] >> >> >>");
  document.annotate(0, "link");
  document.annotate(0, "gone");
  PDFPageCopyResult result = Document::copyPages(document.build(), {0}, "");
  // One destination from the first link and two from the second: a dropped action counts wherever
  // it stands in the chain.
  EXPECT_EQ(result.omissions.destinations, 3u);
  testing::Loaded out = testing::load(result.bytes);
  QPDFObjectHandle action = out.annotation(0, "chain").getKey("/A");
  EXPECT_EQ(action.getKey("/URI").getStringValue(), "a");
  // `a` moves up into the link, and its own successor a1 is joined with the left-over `b` into one
  // array, which keeps the order a, a1, b.
  QPDFObjectHandle next = action.getKey("/Next");
  ASSERT_TRUE(next.isArray());
  ASSERT_EQ(next.getArrayNItems(), 2);
  EXPECT_EQ(next.getArrayItem(0).getKey("/URI").getStringValue(), "a1");
  EXPECT_EQ(next.getArrayItem(1).getKey("/URI").getStringValue(), "b");
  // With no action left the key itself is removed, not left empty.
  EXPECT_FALSE(out.annotation(0, "gone").hasKey("/A"));
}

}  // namespace
}  // namespace tolvo_pdf
