#include "core/archive/export/SessionPDFExport.h"

#include <algorithm>
#include <future>
#include <map>

#include "core/archive/session/SessionFiles.h"
#include "core/base/Error.h"
#include "core/drawing/store/Store.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::size_t kMaxSourceBytes = 536870912;

void requireMode(TapeExportMode mode) {
  require(mode == TapeExportMode::omitTape || mode == TapeExportMode::drawTape, "Invalid Tape export mode");
}

std::optional<PathKind> pathKind(Tool tool) {
  switch (tool) {
    case Tool::pen: return PathKind::ink;
    case Tool::rectangle: return PathKind::rectangle;
    case Tool::ellipse: return PathKind::ellipse;
    case Tool::line: return PathKind::line;
    case Tool::arrow: return PathKind::arrow;
    case Tool::marker: return PathKind::marker;
    case Tool::polygon: return PathKind::polygon;
    default: return std::nullopt;
  }
}

std::array<Point, 4> corners(const Mark& mark) {
  return {mark.points[0], mark.points[1], mark.points[2], mark.points[3]};
}

// The first pass over the marks: what is added at once, and the records of the three deferred writers with the
// places where their annotations go.
class MarkWriter {
 public:
  explicit MarkWriter(Document& document) : document_(document) {}

  void add(const Mark& mark) {
    // Drawings are handed over in runs, which the engine works out on several threads; anything else first
    // has the drawings before it added, so that every failure and annotation count stays where it was.
    if (auto kind = pathKind(mark.tool); kind && !mark.pen) return drawings_.push_back(drawing(mark, *kind));
    flush();
    require(!mark.pen, "Profiled Pen PDF appearance is not integrated yet");
    switch (mark.tool) {
      case Tool::textHighlight: return addHighlight(mark);
      case Tool::note: return addNote(mark);
      case Tool::tape: return;
      case Tool::pencil: return addPencil(mark);
      case Tool::image: return addImage(mark);
      case Tool::stickyNote: return addPaper(mark);
      default: fail("Unsupported drawing export tool");
    }
  }

  /// Adds the drawings handed over so far.
  void flush() {
    document_.addPaths(drawings_);
    drawings_.clear();
  }

  std::shared_ptr<Document> finish(std::shared_ptr<Document> document) {
    flush();
    if (!pencils_.empty()) document = document->withPencilAnnotations(pencils_);
    if (!images_.empty()) document = document->withImageAnnotations(images_);
    if (!papers_.empty()) document = document->withPaperAnnotations(papers_);
    return document;
  }

 private:
  static Document::PathDrawing drawing(const Mark& mark, PathKind kind) {
    Document::PathDrawing d;
    d.page = mark.page;
    d.kind = kind;
    d.points = &mark.points.vector();
    if (!mark.widthFactors.empty()) d.widthFactors = &mark.widthFactors;
    d.style = mark.style;
    d.smoothing = mark.smoothing;
    d.fill = mark.fill;
    return d;
  }

  // A highlight is stored as one pair of corners a box; a note as the two corners of its icon. Marks that do not
  // have that shape are refused rather than read past their points.
  void addHighlight(const Mark& mark) {
    require(mark.points.size() % 2 == 0, "Invalid text highlight mark");
    std::vector<TextBox> boxes;
    boxes.reserve(mark.points.size() / 2);
    for (std::size_t k = 0; k < mark.points.size(); k += 2)
      boxes.push_back({mark.points[k].x, mark.points[k].y, mark.points[k + 1].x, mark.points[k + 1].y});
    document_.addTextHighlight(mark.page, boxes, mark.style);
  }

  void addNote(const Mark& mark) {
    require(mark.points.size() == 2, "Invalid note mark");
    const auto& p = mark.points;
    document_.addNote(mark.page, {p[0].x, p[0].y, p[1].x, p[1].y}, mark.text);
  }

  std::size_t annotationsNow(std::int32_t page) const {
    return static_cast<std::size_t>(document_.annotationCount(page));
  }

  void addPencil(const Mark& mark) {
    ++pencilsOnPage_[mark.page];
    require(mark.pencil.has_value(), "Missing Pencil material");
    PencilAnnotation record;
    record.page = mark.page;
    record.points = mark.points;
    record.style = mark.style;
    record.smoothing = mark.smoothing;
    record.pencil = *mark.pencil;
    record.insertionIndex = annotationsNow(mark.page);
    pencils_.push_back(std::move(record));
  }

  void addImage(const Mark& mark) {
    require(mark.image && mark.points.size() == 4, "Invalid image mark");
    ImageAnnotation record;
    record.page = mark.page;
    record.image = mark.image;
    record.corners = corners(mark);
    record.opacity = mark.style.opacity;
    record.insertionIndex = annotationsNow(mark.page) + pencilsOnPage_[mark.page];
    record.crop = mark.imageCrop;
    images_.push_back(std::move(record));
    ++imagesOnPage_[mark.page];
  }

  void addPaper(const Mark& mark) {
    require(mark.sticky.has_value() && mark.points.size() == 4, "Invalid sticky paper mark");
    PaperAnnotation record;
    record.page = mark.page;
    record.paper = mark.sticky->paper;
    record.width = mark.sticky->width;
    record.height = mark.sticky->height;
    record.corners = corners(mark);
    record.opacity = mark.style.opacity;
    record.insertionIndex = annotationsNow(mark.page) + pencilsOnPage_[mark.page] + imagesOnPage_[mark.page];
    papers_.push_back(std::move(record));
  }

  Document& document_;
  std::vector<Document::PathDrawing> drawings_;
  std::vector<PencilAnnotation> pencils_;
  std::vector<ImageAnnotation> images_;
  std::vector<PaperAnnotation> papers_;
  std::map<std::int32_t, std::uint64_t> pencilsOnPage_;
  std::map<std::int32_t, std::uint64_t> imagesOnPage_;
};

}  // namespace

namespace detail {

std::shared_ptr<Document> applyPDFMarks(std::shared_ptr<Document> document, std::span<const Mark> marks,
                                        TapeExportMode mode) {
  requireMode(mode);
  require(std::none_of(marks.begin(), marks.end(), [](const Mark& m) { return m.richText != nullptr; }),
          "Rich text PDF export is not integrated yet");
  MarkWriter writer(*document);
  for (const Mark& mark : marks) writer.add(mark);
  writer.flush();
  if (mode == TapeExportMode::drawTape) {
    std::vector<Document::PathDrawing> tapes;
    for (const Mark& mark : marks) {
      if (mark.tool != Tool::tape) continue;
      Document::PathDrawing& d = tapes.emplace_back();
      d.page = mark.page;
      d.points = &mark.points.vector();
      d.style = mark.style;
      d.smoothing = mark.smoothing;
      d.tape = mark.tapePattern;
    }
    document->addPaths(tapes);
  }
  return writer.finish(std::move(document));
}

}  // namespace detail

namespace {

/// Within the drawing store's session limits, a session costs its export no more work whether or not its marks
/// then pass validation.
bool withinSessionLimits(const Session& session) {
  if (session.marks.size() > Store::kMaxMarks) return false;
  std::uint64_t points = 0;
  for (const Mark& mark : session.marks) points += mark.points.size();
  return points <= Store::kMaxPoints;
}

/// `prepare()` with the session validated first, as far as anyone can tell: the validation rebuilds every mark in a
/// drawing store, so it runs beside `prepare` when that costs no more than a valid session's export, and its
/// failure is still the one reported, before any of `prepare`'s and in place of its result.
template <typename Prepare>
std::shared_ptr<Document> validatedFirst(const Session& session, const Prepare& prepare) {
  if (!withinSessionLimits(session)) {
    detail::validateSession(session);
    return prepare();
  }
  std::future<void> validation = std::async(std::launch::async, [&session] { detail::validateSession(session); });
  std::shared_ptr<Document> document;
  try {
    document = prepare();
  } catch (...) {
    validation.get();
    throw;
  }
  validation.get();
  return document;
}

/// `prepareSessionPDF` from bytes after the session's validation.
std::shared_ptr<Document> prepareValidated(std::vector<std::uint8_t> sourceBytes, const Session& session,
                                           const std::string& password, TapeExportMode mode) {
  requireMode(mode);
  require(!sourceBytes.empty() && sourceBytes.size() <= kMaxSourceBytes, "Invalid PDF source snapshot size");
  require(dataSHA256(sourceBytes) == session.source, "PDF source changed — export cancelled");
  auto document = std::make_shared<Document>(std::move(sourceBytes), password);
  require(static_cast<std::size_t>(document->pageCount()) == session.pageSizes.size(), "PDF page count mismatch");
  for (std::size_t i = 0; i < session.pageSizes.size(); ++i) {
    PageSize size = document->pageSize(static_cast<int>(i));
    require(size.width == session.pageSizes[i].width && size.height == session.pageSizes[i].height,
            "PDF page geometry mismatch");
  }
  return detail::applyPDFMarks(std::move(document), session.marks, mode);
}

}  // namespace

std::shared_ptr<Document> prepareSessionPDF(std::vector<std::uint8_t> sourceBytes, const Session& session,
                                            const std::string& password, TapeExportMode mode) {
  return validatedFirst(session, [&] { return prepareValidated(std::move(sourceBytes), session, password, mode); });
}

// The bytes read are checked against the same session, which a second validation would find valid again.
std::shared_ptr<Document> prepareSessionPDF(const std::filesystem::path& source, const Session& session,
                                            const std::string& password, TapeExportMode mode) {
  return validatedFirst(session,
                        [&] { return prepareValidated(detail::readPDFSourceFile(source), session, password, mode); });
}

void exportSessionPDF(std::vector<std::uint8_t> sourceBytes, const std::filesystem::path& destination,
                      const Session& session, const std::string& password, TapeExportMode mode) {
  prepareSessionPDF(std::move(sourceBytes), session, password, mode)->exportCopy(destination);
}

void exportSessionPDF(const std::filesystem::path& source, const std::filesystem::path& destination,
                      const Session& session, const std::string& password, TapeExportMode mode) {
  prepareSessionPDF(source, session, password, mode)->exportCopy(destination);
}

}  // namespace tolvo_pdf::drawing
