// The archive decoders: drawing sessions, page catalogs, annotation transport archives, text drafts, rich text and
// drawing clipboards. The first byte chooses the decoder; the checksum trailer of the formats that carry one is
// recomputed over the rest, so that every input reaches the fields behind it. An archive that decodes must encode
// again, and its encoding must be a fixed point: decoded and encoded once more, it gives the same bytes.
//
// Catalogs and transport archives hold other archives, each with a checksum and a binding of its own. An input of
// those two formats may therefore come in parts, split by `kPartSeparator`, which are put together here:
//
//   catalog   := pages [sep session [sep stories]]         the session is sealed and bound to the pages
//   snapshot  := head sep catalog-parts sep draft [sep receipts]
//
// `head` is the magic and the version; the source, the two lengths and every trailer are written here, and the
// draft is bound to the catalog it follows. An input without a separator is the body as it stands.

#include <algorithm>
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

constexpr std::uint8_t kPartSeparator[] = {0xC7, 0x5E, 0x9A, 0x3D};
constexpr std::size_t kDigestChars = 64;
// Where the bound digest lies: a session's source after its magic and version, a draft's catalog digest likewise.
constexpr std::size_t kBindingOffset = 12;

std::vector<ByteSpan> splitParts(ByteSpan input) {
  std::vector<ByteSpan> parts;
  ByteSpan separator(kPartSeparator, sizeof kPartSeparator);
  while (true) {
    auto found = std::search(input.begin(), input.end(), separator.begin(), separator.end());
    parts.push_back(ByteSpan(input.begin(), found));
    if (found == input.end()) return parts;
    input = ByteSpan(found + static_cast<std::ptrdiff_t>(separator.size()), input.end());
  }
}

void append(Bytes& out, ByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void appendU32(Bytes& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// `body` with the digest at the binding offset replaced by `digest` (when the body reaches that far), sealed.
Bytes boundAndSealed(ByteSpan body, const std::string& digest) {
  Bytes bytes(body.begin(), body.end());
  if (bytes.size() >= kBindingOffset + kDigestChars)
    std::copy(digest.begin(), digest.end(), bytes.begin() + kBindingOffset);
  return withTrailer(bytes);
}

// A catalog body from parts[first], parts[first + 1] and parts[first + 2] (the last two may be missing).
Bytes catalogBody(const std::vector<ByteSpan>& parts, std::size_t first) {
  Bytes body(parts[first].begin(), parts[first].end());
  if (parts.size() > first + 1) {
    Bytes session = boundAndSealed(parts[first + 1], dataSHA256(parts[first]));
    appendU32(body, session.size());
    append(body, session);
  }
  if (parts.size() > first + 2) append(body, parts[first + 2]);
  return body;
}

Bytes catalogInput(ByteSpan input) {
  std::vector<ByteSpan> parts = splitParts(input);
  return withTrailer(parts.size() == 1 ? Bytes(input.begin(), input.end()) : catalogBody(parts, 0));
}

Bytes snapshotInput(ByteSpan input) {
  std::vector<ByteSpan> parts = splitParts(input);
  if (parts.size() < 5) return withTrailer(input);
  Bytes catalog = withTrailer(catalogBody(parts, 1));
  Bytes draft = parts[4].empty() ? Bytes{} : boundAndSealed(parts[4], dataSHA256(catalog));
  Bytes body(parts[0].begin(), parts[0].end());
  append(body, asBytes(source()));
  appendU32(body, catalog.size());
  appendU32(body, draft.size());
  append(body, catalog);
  append(body, draft);
  for (std::size_t i = 5; i < parts.size(); ++i) append(body, parts[i]);
  return withTrailer(body);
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
          catalogInput(body), [](ByteSpan b) { return decodePageCatalog(b, kCatalogHistoryLimits); },
          [](const PageCatalog& c) { return encodePageCatalog(c); });
      break;
    case Format::snapshot:
      requireFixedPoint(
          snapshotInput(body),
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

text::RichText sampleText() {
  text::CharacterStyle bold;
  bold.bold = true;
  return text::RichText::fromParagraphs({text::Paragraph({}, {{"A draft ", {}}, {"in bold", bold}}),
                                         text::Paragraph({}, {{"and a second paragraph", {}}})});
}

std::uint32_t readU32(ByteSpan bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

ByteSpan withoutTrailer(ByteSpan bytes) { return bytes.first(bytes.size() - kDigestChars); }

// The parts of an encoded catalog: its pages, its session without trailer and its stories.
std::vector<ByteSpan> catalogParts(ByteSpan catalog) {
  ByteSpan body = withoutTrailer(catalog);
  const std::string_view magic = "TOLVOPDF";
  auto session = std::search(body.begin() + 8, body.end(), magic.begin(), magic.end());
  auto start = static_cast<std::size_t>(session - body.begin());
  std::size_t length = readU32(body, start - 4);
  return {body.first(start - 4), withoutTrailer(body.subspan(start, length)), body.subspan(start + length)};
}

// The parts of an encoded transport archive, as `snapshotInput` puts them together.
std::vector<ByteSpan> snapshotParts(ByteSpan transport) {
  ByteSpan body = withoutTrailer(transport);
  const std::size_t lengths = kBindingOffset + kDigestChars;
  std::size_t catalogLength = readU32(body, lengths);
  std::size_t draftLength = readU32(body, lengths + 4);
  ByteSpan catalog = body.subspan(lengths + 8, catalogLength);
  ByteSpan draft = body.subspan(lengths + 8 + catalogLength, draftLength);
  std::vector<ByteSpan> parts{body.first(kBindingOffset)};
  for (ByteSpan part : catalogParts(catalog)) parts.push_back(part);
  parts.push_back(draft.empty() ? draft : withoutTrailer(draft));
  parts.push_back(body.subspan(lengths + 8 + catalogLength + draftLength));
  return parts;
}

Bytes joinParts(const std::vector<ByteSpan>& parts) {
  Bytes out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) append(out, ByteSpan(kPartSeparator, sizeof kPartSeparator));
    append(out, parts[i]);
  }
  return out;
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
  Bytes transport = encodeAnnotationSnapshot(snapshot, source(), kPages, true);
  seed("snapshot", withFormat(Format::snapshot, body(transport)));
  seed("catalog-parts", withFormat(Format::catalog, joinParts(catalogParts(encodePageCatalog(catalog)))));

  TextDraft draft{dataSHA256(encodePageCatalog(catalog)),
                  PageTextDraft{std::nullopt, sampleText(), {{catalog.page(0).id, {40, 60, 300, 400}}}},
                  {2, 3}};
  Bytes encodedDraft = encodeTextDraft(draft);
  seed("draft", withFormat(Format::draft, body(encodedDraft)));
  seed("rich-text", withFormat(Format::richText, text::encodeRichText(sampleText())));
  snapshot.draft = draft;
  seed("snapshot-parts",
       withFormat(Format::snapshot,
                  joinParts(snapshotParts(encodeAnnotationSnapshot(snapshot, source(), kPages, true)))));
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
