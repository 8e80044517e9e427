#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"
#include "core/drawing/Image.h"
#include "core/drawing/PageText.h"
#include "core/drawing/PaperAnnotation.h"
#include "core/drawing/Tile.h"
#include "core/pdf/Composition.h"
#include "core/pdf/ImageAnnotation.h"
#include "core/pdf/Outline.h"
#include "core/pdf/PageTransform.h"
#include "core/pdf/PencilAnnotation.h"
#include "core/pdf/TextMatch.h"

namespace tolvo_pdf {

/// Polled while a long request runs; returning true cancels it. Called with the engine lock held, so it must be
/// quick and must not call a `Document`. An empty function never cancels.
using Cancellation = std::function<bool()>;

/// An open PDF held by PDFium. Every operation that reaches PDFium holds the one process-wide engine lock for its
/// whole PDFium sequence, so a `Document` may be used from any thread; documents are shared through
/// `std::shared_ptr`. Operations that also run qpdf or touch files release the lock for that part. Every failure
/// throws `Error` (a wrong or missing password `PasswordError`) and leaves the document as it was.
///
/// Pages are indexed from 0. "Normalised page space" is the page as shown at display rotation 0, (0, 0) its
/// top-left and (1, 1) its bottom-right corner, y downward; every box returned is in it.
class Document {
 public:
  /// Selects the constructor that creates a new PDF without pages.
  struct EmptyDocument {};

  /// Opens PDF bytes (1 byte to 512 MiB). The bytes are moved into a shared buffer that PDFium reads while the
  /// document is open and that `ownedSourceBytes` hands out. An empty password is passed as none.
  Document(Bytes bytes, const std::string& password);
  /// Opens PDF bytes that the caller shares and never changes while the document lives; `ownedSourceBytes` hands
  /// out this very buffer. Refuses null as it refuses empty bytes.
  Document(std::shared_ptr<const Bytes> bytes, const std::string& password);
  /// Opens a file, read by PDFium.
  Document(const std::filesystem::path& path, const std::string& password);
  explicit Document(EmptyDocument);
  /// Closes the document under the engine lock, then releases its bytes.
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  int pageCount() const;
  /// The page's width and height in points as PDFium reports them, without loading the page.
  PageSize pageSize(int page) const;
  /// The page's visible box in PDF user space as PDFium bounds the page: its crop box clipped to its media box,
  /// both inherited through the page tree (the media box alone when there is no crop box, and PDFium's letter
  /// size when there is neither). `pageSize` is this box's width and height, exchanged for a quarter turn.
  Rect pageBoundingBox(int page) const;
  /// The very bytes this document was opened from, or null when it was opened from a path, created empty, or
  /// produced by the engine itself (composition, annotation writers). Takes no lock.
  std::shared_ptr<const Bytes> ownedSourceBytes() const;

  // ---- Rendering -------------------------------------------------------------------------------------------------

  /// The page, or one tile of its full raster, at `scale` pixels per point and `rotation` quarter turns clockwise
  /// (0..3) on top of the page's own rotation. Unpainted areas are opaque white. At most 128 MiB a call. The last
  /// two pages rendered stay loaded, so that the tiles of one page parse its content once.
  Image render(int page, double scale, std::optional<Tile> tile, int rotation) const;
  /// Adds quarter turns (any integer; -1 turns counter-clockwise) to the page's stored rotation. Nothing is saved.
  void rotatePage(int page, int quarterTurns);

  // ---- Text ------------------------------------------------------------------------------------------------------

  /// The page's text as UTF-8; a surrogate pair becomes one character and an unpaired half U+FFFD.
  std::string text(int page) const;
  /// One entry per text index, with normalised boxes. At most 200,000 characters.
  PageText textSnapshot(int page, const Cancellation& cancel) const;
  /// The normalised boxes covering `count` characters from `first`.
  std::vector<TextBox> textRangeBoxes(int page, int first, int count) const;
  /// Case-insensitive search for 1..256 UTF-16 units, at most `limit` (1..1000) visible matches. The document
  /// remembers which letters and digits each page searched so far holds: a page that lacks one of the query's is
  /// answered without being loaded again.
  PageMatches findText(int page, const std::u16string& query, std::size_t limit, const Cancellation& cancel) const;
  /// A pixel of the full raster of `render(page, scale, ·, rotation)` as a PDF page point, and back.
  Point deviceToPage(int page, double scale, Point device, int rotation) const;
  Point pageToDevice(int page, double scale, Point pagePoint, int rotation) const;

  /// The bookmark tree, bounded and cycle-safe. Cancellation is polled once a bookmark.
  DocumentOutline outline(const Cancellation& cancel) const;

  // ---- Annotations written through PDFium -----------------------------------------------------------------------
  // Each adder leaves exactly one new annotation, with its own appearance, at the end of the page's list, or
  // throws and leaves the page's annotations as they were. Arguments are checked before the page is loaded.

  /// An ink annotation through `points` (PDF user space), stroked at `width` points (up to 1000).
  void addInk(int page, const std::vector<Point>& points, double width);
  /// A square annotation whose stroke stays inside `rect` (PDF user space).
  void addRectangle(int page, Rect rect, double width);
  /// A translucent yellow highlight of `rect` (PDF user space).
  void addHighlight(int page, Rect rect);
  /// One highlight over normalised `boxes` in the style's colour composited over white; PDFium draws it.
  void addTextHighlight(int page, const std::vector<TextBox>& boxes, StrokeStyle style);
  /// A note annotation in the normalised `box`, with `text` as its contents and a drawn note icon.
  void addNote(int page, TextBox box, const std::string& text);
  /// One drawing in normalised page space as an annotation: freehand ink, rectangle, ellipse, line, arrow, marker
  /// or polygon (`kind` 0..6), optionally dashed or dotted, filled (shapes and polygons), or a Tape strip with a
  /// decorative pattern. Corner-given rectangles and ellipses become square and circle annotations, everything
  /// else ink; markers are drawn by PDFium with multiply.
  void addPath(int page, PathKind kind, const std::vector<Point>& points, StrokeStyle style, InkSmoothing smoothing,
               TapePattern tape, std::optional<ShapeFill> fill);
  /// A freehand stroke whose width is its factor times the style's width at each point, as one filled ribbon.
  void addVariableInk(int page, const std::vector<Point>& points, const std::vector<double>& widthFactors,
                      StrokeStyle style, InkSmoothing smoothing);
  /// The arguments of one `addPath`, or of one `addVariableInk` when `widthFactors` is given. The lists are
  /// borrowed for the call that takes them.
  struct PathDrawing {
    int page = 0;
    PathKind kind = PathKind::ink;
    const std::vector<Point>* points = nullptr;
    const std::vector<double>* widthFactors = nullptr;
    StrokeStyle style;
    InkSmoothing smoothing = InkSmoothing::straight;
    TapePattern tape = TapePattern::none;
    std::optional<ShapeFill> fill;
  };
  /// The drawings in order, exactly as one `addPath` or `addVariableInk` after the other would add them; their
  /// geometry and appearances are worked out on helper threads. A failure is the one the calls in order would
  /// have met first: the drawings before it are added, none after it.
  void addPaths(std::span<const PathDrawing> drawings);
  /// The number of annotations on the page, as PDFium reports it.
  int annotationCount(int page) const;

  // ---- Output ----------------------------------------------------------------------------------------------------

  /// Writes a complete copy to `destination` and publishes it with a hard link, so that nothing is ever
  /// replaced: an existing file, directory or link at the destination is refused. On failure no file is left.
  void exportCopy(const std::filesystem::path& destination) const;
  /// One page, with its visible annotations flattened, drawn as a form XObject on a new one-page PDF of `size`,
  /// scaled to fit and centred. The PDF bytes are returned.
  Bytes fixedPageBackground(int page, PageSize size) const;

  // ---- Composition -----------------------------------------------------------------------------------------------

  /// A new document whose pages are, in placement order, the placed pages of `bytes` (any page any number of
  /// times; repeats get their own annotations and form fields) and paper pages drawn from their templates. Source
  /// pages that no placement names are left out; every page keeps its size, rotation and resources. Empty `bytes`
  /// allow only paper. At most 10,000 placements and pages, and 1,000,000 path elements of paper. The result is
  /// unshared and owns no source bytes.
  static std::shared_ptr<Document> compose(Bytes bytes, const std::vector<PDFPagePlacement>& placements,
                                           const std::string& password);
  /// A document composed from placed pages of several sources and paper: the primary source (if any) is kept in
  /// place, the others' pages are copied in with their annotations, forms and surviving navigation. Every source
  /// but the primary must be used; together they hold at most 512 MiB.
  static PDFCompositionResult composeSources(const std::vector<PDFCompositionSource>& sources,
                                             const std::vector<PDFSourcePlacement>& placements,
                                             std::optional<std::size_t> primary);

  // ---- Page transfer ---------------------------------------------------------------------------------------------

  /// A new PDF of the given source pages in order (repeats allowed), each with its own annotations and form
  /// fields; navigation to pages left behind is dropped and counted. Runs in qpdf only and takes no lock.
  static PDFPageCopyResult copyPages(const Bytes& bytes, const std::vector<int>& pages, const std::string& password);

  // ---- Annotations written through qpdf --------------------------------------------------------------------------
  // These return a new document with this one's pages and the annotations added, each at its insertion index
  // among its page's annotations (absent: at the end); this document is not changed. The new document owns no
  // source bytes.

  /// Sticky sheets of ruled, grid or dotted paper as "/Stamp" annotations.
  std::shared_ptr<Document> withPaperAnnotations(const std::vector<PaperAnnotation>& annotations) const;
  /// Images as "/Stamp" annotations drawing the cropped image into its parallelogram; an asset shared by several
  /// annotations is written once, with a soft mask when it has transparency.
  std::shared_ptr<Document> withImageAnnotations(const std::vector<ImageAnnotation>& annotations) const;
  /// Pencil strokes as "/Ink" annotations painted with a graphite tiling pattern and a soft edge.
  std::shared_ptr<Document> withPencilAnnotations(const std::vector<PencilAnnotation>& annotations) const;

  struct Impl;

 private:
  /// Where an annotation writer puts one annotation.
  struct WriterTarget {
    int page;
    std::optional<std::size_t> insertionIndex;
  };
  /// What PDFium measured on a target page.
  struct PageProbe {
    pdfium::PageTransform transform;
    std::size_t annotationCount;
  };
  /// The messages of one writer's checks under the engine lock.
  struct WriterTexts {
    const char* countFailure;
    const char* indexFailure;
    const char* snapshotFailure;
  };
  using AnnotationWriter = std::function<Bytes(const Bytes& snapshot, const std::vector<PageProbe>& probes)>;
  /// The sequence of every qpdf annotation writer: measure the targets and save a snapshot under the lock, add
  /// the annotations with `write` outside it, and open the result as a new document. `check`, when given, checks
  /// target i just before its page is measured.
  std::shared_ptr<Document> annotatedCopy(const std::vector<WriterTarget>& targets, const WriterTexts& texts,
                                          const AnnotationWriter& write,
                                          const std::function<void(std::size_t)>& check = {}) const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvo_pdf
