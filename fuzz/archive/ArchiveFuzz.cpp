// The archive decoders: drawing sessions, page catalogs, annotation transport archives, text drafts, rich text and
// drawing clipboards. The first byte chooses the decoder; the checksum trailer of the formats that carry one is
// recomputed over the rest, so that every input reaches the fields behind it. An archive that decodes must encode
// again, and its encoding must be a fixed point: decoded and encoded once more, it gives the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/archive/clipboard/DrawingClipboard.h"
#include "core/archive/session/SessionArchive.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/store/snapshot/AnnotationSnapshot.h"
#include "core/store/snapshot/TextDraft.h"
#include "core/text/RichTextArchive.h"
#include "fuzz/support/FuzzSupport.h"

namespace tolvo_pdf::fuzz {
namespace {

using namespace tolvo_pdf::drawing;

enum class Format : std::uint8_t { session, catalog, snapshot, draft, richText, clipboard, count };

const std::string& source() {
  static const std::string digest = dataSHA256(asBytes(std::string("fuzzed source")));
  return digest;
}
const std::vector<PageSize> kPages{{612, 792}, {300.5, 200.25}};

Bytes withTrailer(ByteSpan body) {
  Bytes bytes(body.begin(), body.end());
  std::string trailer = dataSHA256(body);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  return bytes;
}

void decodeAs(Format format, ByteSpan body) {
  switch (format) {
    case Format::session:
      requireFixedPoint(
          withTrailer(body),
          [](ByteSpan b) { return decodeSession(b, source(), kPages, SourceGeometryPrecision::exact); },
          [](const Session& s) { return encodeSession(s); });
      break;
    case Format::catalog:
      requireFixedPoint(
          withTrailer(body), [](ByteSpan b) { return decodePageCatalog(b, kCatalogHistoryLimits); },
          [](const PageCatalog& c) { return encodePageCatalog(c); });
      break;
    case Format::snapshot:
      requireFixedPoint(
          withTrailer(body),
          [](ByteSpan b) { return decodeAnnotationSnapshot(b, source(), kPages, SourceGeometryPrecision::exact); },
          [](const AnnotationSnapshot& s) { return encodeAnnotationSnapshot(s, source(), kPages, true); });
      break;
    case Format::draft:
      requireFixedPoint(
          withTrailer(body), [](ByteSpan b) { return decodeTextDraft(b); },
          [](const TextDraft& d) { return encodeTextDraft(d); });
      break;
    case Format::richText:
      requireFixedPoint(
          body, [](ByteSpan b) { return text::decodeRichText(b); },
          [](const text::RichText& t) { return text::encodeRichText(t); });
      break;
    case Format::clipboard: try { decodeDrawingClipboard(body);
      } catch (const Error&) {
      }
      break;
    case Format::count: break;
  }
}

Mark stroke(Tool tool, std::vector<Point> points, std::uint8_t id, std::int32_t page = 0) {
  Mark mark;
  mark.tool = tool;
  mark.page = page;
  mark.points = std::move(points);
  mark.id.bytes.fill(id);
  return mark;
}

Session sampleSession() {
  Session session;
  session.source = source();
  session.pageSizes = kPages;
  session.marks.push_back(stroke(Tool::pen, {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.35}}, 1));
  Mark box = stroke(Tool::rectangle, {{0.2, 0.2}, {0.5, 0.6}}, 2, 1);
  box.fill = ShapeFill{0.1, 0.2, 0.9};
  session.marks.push_back(box);
  Mark note = stroke(Tool::note, {{0.3, 0.3}, {0.35, 0.36}}, 3);
  note.text = "a note";
  note.style = noteStyle();
  note.smoothing = InkSmoothing::straight;
  session.marks.push_back(note);
  return session;
}

void writeSeeds(auto seed) {
  auto body = [](const Bytes& bytes) { return Bytes(bytes.begin(), bytes.end() - 64); };
  auto withFormat = [](Format format, Bytes bytes) {
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(format));
    return bytes;
  };
  Session session = sampleSession();
  seed("session", withFormat(Format::session, body(encodeSession(session))));
  PageCatalog catalog = PageCatalog::fromSession(session, kCatalogHistoryLimits);
  seed("catalog", withFormat(Format::catalog, body(encodePageCatalog(catalog))));
  AnnotationSnapshot snapshot{catalog, std::nullopt, {}};
  snapshot.receipts.push_back(
      {stroke(Tool::pen, {}, 9).id, std::string(64, 'e'), catalog.page(0).id, session.marks[0].id});
  seed("snapshot", withFormat(Format::snapshot, body(encodeAnnotationSnapshot(snapshot, source(), kPages, true))));
  seed("clipboard",
       withFormat(Format::clipboard, encodeDrawingClipboard(std::span(session.marks).first(1), kPages[0])));
}

}  // namespace
}  // namespace tolvo_pdf::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tolvo_pdf::fuzz::writeSeedsIfAsked([](auto seed) { tolvo_pdf::fuzz::writeSeeds(seed); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tolvo_pdf::fuzz::Format;
  if (size == 0 || data[0] >= static_cast<std::uint8_t>(Format::count)) return -1;
  tolvo_pdf::fuzz::decodeAs(static_cast<Format>(data[0]), tolvo_pdf::ByteSpan(data + 1, size - 1));
  return 0;
}
