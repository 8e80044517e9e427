/*
 * Builds sample marks and sessions for the archive tests and serialises them independently of the
 * program's encoder. The mark builders start from `stroke` or `framed` and then set what their
 * tool needs, so their results can be changed freely before `sessionOf` gathers them.
 * `LegacyWriter` writes the header, pages, images, marks, page ids and bookmarks in order, leaves
 * out what its version does not have yet, and seals the result with a digest. Its `canonical` form
 * turns one mark into bytes, so that tests can compare marks field by field.
 */
#pragma once

// Marks of every kind and a small writer of drawing-session archives of any version, written from the layout
// tables rather than from the program's own writer, so that versions that nothing writes any more are read.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/session/Session.h"
#include "core/base/Bytes.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/drawing/ImageAsset.h"
#include "core/drawing/Mark.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/geometry/Polygon.h"
#include "core/text/RichText.h"
#include "core/text/RichTextArchive.h"
#include "tests/support/ExpectError.h"

namespace tolvo_pdf::drawing::testing {

// Has the length of a hexadecimal SHA-256. The archive stores the source without a length, so a
// replacement must also have 64 characters.
inline const std::string kSource(64, 'a');

inline MarkId markId(std::uint8_t seed) {
  MarkId id;
  // Every byte is the seed, so different seeds give different ids, and seed 0 would give the zero
  // id that `isZero` reports.
  id.bytes.fill(seed);
  return id;
}

inline PageId pageId(std::uint8_t seed) {
  PageId id;
  id.bytes.fill(seed);
  return id;
}

using testing_support::errorOf;

inline Session sessionOf(std::vector<Mark> marks, std::size_t pages = 2) {
  Session session;
  session.source = kSource;
  session.pageSizes.assign(pages, PageSize{612, 792});
  session.marks = std::move(marks);
  return session;
}

// The id is left unset, so a test that needs distinct ids has to assign them. Smoothing is set to
// `smoothed`, which builders of straight or cubic marks must override.
inline Mark stroke(Tool tool, std::vector<Point> points, std::int32_t page = 0) {
  Mark m;
  m.tool = tool;
  m.page = page;
  m.points = std::move(points);
  m.smoothing = InkSmoothing::smoothed;
  return m;
}

inline Mark pen(std::int32_t page = 0) { return stroke(Tool::pen, {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.35}}, page); }

inline Mark shape(Tool tool) {
  Mark m = stroke(tool, {{0.2, 0.2}, {0.5, 0.6}});
  m.smoothing = InkSmoothing::straight;
  return m;
}

inline Mark highlight() {
  // Taken in pairs, the points are opposite corners of two bars, one from y 0.1 to 0.12 and a
  // shorter one from 0.15 to 0.17, like two lines of text.
  Mark m = stroke(Tool::textHighlight, {{0.1, 0.1}, {0.5, 0.12}, {0.1, 0.15}, {0.3, 0.17}});
  m.smoothing = InkSmoothing::straight;
  m.style.opacity = 0.4;
  return m;
}

inline Mark note() {
  Mark m = stroke(Tool::note, {{0.6, 0.6}, {0.63, 0.64}});
  m.smoothing = InkSmoothing::straight;
  m.style = noteStyle();
  m.text = "Check this";
  return m;
}

inline Mark tape(TapePattern pattern) {
  Mark m = stroke(Tool::tape, {{0.1, 0.8}, {0.7, 0.8}});
  m.tapePattern = pattern;
  m.tapeRevealed = true;
  return m;
}

inline Mark pencil() {
  Mark m = stroke(Tool::pencil, {{0.3, 0.3}, {0.35, 0.4}, {0.5, 0.45}});
  PencilStrokeData data;
  data.appearance.texture.seed = 7;
  data.appearance.texture.baseOpacity = 0.5;
  data.appearance.texture.grainOpacity = 0.25;
  data.appearance.edgeSoftness = 0.3;
  // The frame is made for the page size that `sessionOf` uses and for the first point of this
  // stroke; changing either alone would leave them out of step.
  data.frame = pencilTextureFrame(PageSize{612, 792}, {0.3, 0.3});
  m.pencil = data;
  return m;
}

// Corners run left top, right top, right bottom, left bottom. `framed` thus gets (0.1, 0.5), (0.4,
// 0.5), (0.4, 0.7) and (0.1, 0.7).
inline std::vector<Point> framePoints(double left, double top, double right, double bottom) {
  return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
}

inline Mark framed(Tool tool) {
  Mark m = stroke(tool, framePoints(0.1, 0.5, 0.4, 0.7));
  m.smoothing = InkSmoothing::straight;
  m.style = StrokeStyle{};
  m.style.red = m.style.green = m.style.blue = 0;
  m.style.width = 1;
  return m;
}

inline std::shared_ptr<const ImageAsset> imageAsset(std::uint8_t shade) {
  // Four channels for 3 by 2 pixels make 24 bytes. The shade fills the alpha channel too, and
  // different shades give images with different pixels.
  std::vector<std::uint8_t> rgba(4 * 3 * 2, shade);
  return ImageAsset::fromRGBA(3, 2, rgba, ImageBlendMode::normal);
}

inline Mark image(std::shared_ptr<const ImageAsset> asset) {
  Mark m = framed(Tool::image);
  m.image = std::move(asset);
  m.imageCrop = {0.1, 0, 1, 0.9};
  m.locked = true;
  return m;
}

inline std::shared_ptr<const text::RichText> richText(const std::string& words) {
  std::vector<text::Paragraph> paragraphs;
  paragraphs.emplace_back(text::ParagraphStyle{}, std::vector<text::Run>{{words, {}}});
  return std::make_shared<const text::RichText>(text::RichText::fromParagraphs(std::move(paragraphs)));
}

inline Mark textBox() {
  Mark m = framed(Tool::textBox);
  m.richText = richText("Boxed words");
  m.textMode = 1;
  return m;
}

inline Mark polygon() {
  std::vector<Point> vertices{{0.5, 0.1}, {0.7, 0.4}, {0.3, 0.4}};
  // The mark stores the cubic path made from the three vertices, not the vertices themselves, so
  // its smoothing has to be `cubic` for the points to be read that way.
  Mark m = stroke(Tool::polygon, polygonCubicPath(vertices));
  m.smoothing = InkSmoothing::cubic;
  return m;
}

// Takes its id from the caller, unlike the other builders, so the note has a known id that
// `stickyParent` of another mark can hold.
inline Mark stickyNote(MarkId id) {
  Mark m = framed(Tool::stickyNote);
  m.id = id;
  StickyNoteData data;
  data.width = 200;
  data.height = 160;
  data.paper.kind = 1;
  data.paper.spacing = 20;
  data.paper.margin = 10;
  data.paper.lineWidth = 0.5;
  data.paper.background = {1, 0.95, 0.6};
  data.paper.line = {0.4, 0.4, 0.8};
  m.sticky = data;
  return m;
}

/// The shape of the version-1 record and what each later version adds, as the layout tables give them.
class LegacyWriter {
 public:
  // The version is not checked. Versions 4, 7, 9, 10, 21 and 26 have no branch of their own, so
  // they write the same fields as the version before them and differ only in the number in the
  // header.
  explicit LegacyWriter(std::uint32_t version) : version_(version) {}

  // `assets` has to hold the image of each mark that has one: an image not found there is written
  // as reference 0, the same as no image. Before version 18 neither the list nor the references
  // are written.
  Bytes archive(const Session& session, const std::vector<std::shared_ptr<const ImageAsset>>& assets = {}) {
    ByteWriter out;
    out.bytes(std::string_view("TOLVOPDF"));
    out.u32(version_);
    // Written without a length, so the header is always 8 + 4 + 64 = 76 bytes for a 64-character
    // source, and the page count follows at offset 76.
    out.bytes(session.source);
    out.u32(static_cast<std::uint32_t>(session.pageSizes.size()));
    for (PageSize size : session.pageSizes) {
      out.f64(size.width);
      out.f64(size.height);
    }
    if (version_ >= 18) {
      out.u32(static_cast<std::uint32_t>(assets.size()));
      for (const auto& asset : assets) out.string(std::string(asset->encoded.begin(), asset->encoded.end()));
    }
    out.u32(static_cast<std::uint32_t>(session.marks.size()));
    for (const Mark& mark : session.marks) record(out, mark, assets);
    // Page ids carry no count of their own, because the page count near the start already gives
    // it; the bookmarks after them do need one.
    if (version_ >= 11)
      for (const PageId& id : sessionPageIds(session)) out.bytes(id.bytes);
    if (version_ >= 14) {
      out.u32(static_cast<std::uint32_t>(session.bookmarks.size()));
      for (const PageId& id : session.bookmarks) out.bytes(id.bytes);
    }
    return sealed(out.take());
  }

  /// Appends the SHA-256 trailer.
  static Bytes sealed(Bytes body) {
    // The digest is taken before anything is appended, so it covers every byte ahead of it, magic
    // and version included. It is stored as 64 characters of text, not as 32 raw bytes.
    std::string trailer = dataSHA256(body);
    body.insert(body.end(), trailer.begin(), trailer.end());
    return body;
  }

  /// Every stored field of `mark` as the latest version writes it, its image by content: what a test compares.
  static Bytes canonical(const Mark& mark) {
    ByteWriter out;
    std::vector<std::shared_ptr<const ImageAsset>> assets;
    if (mark.image) assets.push_back(mark.image);
    LegacyWriter(28).record(out, mark, assets);
    if (mark.image) out.bytes(mark.image->encoded);
    return out.take();
  }

 private:
  // Fields have no tags, so their order is the format. Smoothing, opacity and text were slotted in
  // before the points, while everything after the points follows in rising version order. A
  // three-point mark takes 4 + 4 + 32 + 4 + 48 = 92 bytes in version 1 and 104 in version 3, which
  // has 4 for smoothing and 8 for opacity.
  void record(ByteWriter& out, const Mark& m, const std::vector<std::shared_ptr<const ImageAsset>>& assets) {
    out.u32(static_cast<std::uint32_t>(m.tool));
    out.u32(static_cast<std::uint32_t>(m.page));
    if (version_ >= 2) out.u32(static_cast<std::uint32_t>(m.smoothing));
    out.f64(m.style.red);
    out.f64(m.style.green);
    out.f64(m.style.blue);
    out.f64(m.style.width);
    if (version_ >= 3) out.f64(m.style.opacity);
    if (version_ >= 5) out.string(m.text);
    out.u32(static_cast<std::uint32_t>(m.points.size()));
    for (Point p : m.points) {
      out.f64(p.x);
      out.f64(p.y);
    }
    if (version_ >= 6) out.bytes(m.id.bytes);
    if (version_ >= 8) out.bytes(m.groupId.bytes);
    if (version_ >= 12) out.u8(m.tapeRevealed);
    if (version_ >= 13) out.u8(static_cast<std::uint8_t>(m.tapePattern));
    if (version_ >= 15) {
      out.u8(static_cast<std::uint8_t>(m.style.pattern));
      out.f64(m.style.dashPhase);
    }
    if (version_ >= 16) {
      // Has its own count, so a mark without width factors writes just a zero.
      out.u32(static_cast<std::uint32_t>(m.widthFactors.size()));
      for (double f : m.widthFactors) out.f64(f);
    }
    if (version_ >= 17) {
      // Optional parts start with a presence byte and write nothing more when absent. A pencil
      // adds two 32-bit values and ten doubles, 88 bytes, in exactly this order.
      out.u8(m.pencil.has_value());
      if (m.pencil) {
        const auto& t = m.pencil->appearance.texture;
        out.u32(t.version);
        out.u32(t.seed);
        for (double v : {t.scale, t.baseOpacity, t.grainOpacity, m.pencil->appearance.edgeSoftness,
                         m.pencil->frame.origin.x, m.pencil->frame.origin.y, m.pencil->frame.xAxis.x,
                         m.pencil->frame.xAxis.y, m.pencil->frame.yAxis.x, m.pencil->frame.yAxis.y})
          out.f64(v);
      }
    }
    if (version_ >= 18) {
      // References count from 1, leaving 0 for no image. Images are matched by encoded bytes, not
      // by pointer, and the last match wins: with the list A, B, A, a mark showing A gets 3.
      std::uint32_t reference = 0;
      for (std::size_t i = 0; i < assets.size(); ++i)
        if (m.image && equalBytes(assets[i]->encoded, m.image->encoded)) reference = static_cast<std::uint32_t>(i + 1);
      out.u32(reference);
      for (double v : {m.imageCrop.left, m.imageCrop.top, m.imageCrop.right, m.imageCrop.bottom}) out.f64(v);
      out.u8(m.locked);
    }
    if (version_ >= 19) {
      out.u32(static_cast<std::uint32_t>(m.textMode));
      // A mark without rich text writes an empty string, so the field is present for every tool.
      Bytes rich = m.richText ? text::encodeRichText(*m.richText) : Bytes{};
      out.string(std::string(rich.begin(), rich.end()));
    }
    if (version_ >= 20) {
      out.u8(m.fill.has_value());
      if (m.fill)
        for (double v : {m.fill->red, m.fill->green, m.fill->blue}) out.f64(v);
    }
    if (version_ >= 22) {
      out.u8(m.sticky.has_value());
      if (m.sticky) {
        const PaperTemplate& p = m.sticky->paper;
        out.u8(p.kind);
        for (double v : {m.sticky->width, m.sticky->height, p.spacing, p.margin, p.lineWidth, p.background.red,
                         p.background.green, p.background.blue, p.line.red, p.line.green, p.line.blue})
          out.f64(v);
      }
      // Stands outside the presence check, because marks without sticky data of their own also
      // store a parent.
      out.bytes(m.stickyParent.bytes);
    }
    if (version_ >= 23) {
      // Only these five keys are stored, in this order, and any other key is dropped. Metadata
      // with just the title "Margin" gives the flags 0, 1, 0, 0, 0 with the text after the second.
      // The flag also keeps an empty value apart from a missing one.
      for (const char* key : {"name", "title", "subject", "date", "creationdate"}) {
        auto entry = m.legacyMetadata.find(key);
        out.u8(entry != m.legacyMetadata.end());
        if (entry != m.legacyMetadata.end()) out.string(entry->second);
      }
    }
    if (version_ >= 24) out.u8(static_cast<std::uint8_t>(m.style.cap));
    if (version_ >= 25) out.u8(static_cast<std::uint8_t>(m.style.join));
    if (version_ >= 27) {
      out.u8(m.sourceAnchor.has_value());
      if (m.sourceAnchor) {
        out.u32(m.sourceAnchor->first);
        out.u32(m.sourceAnchor->count);
        // Written without a length, like the source, so the digest has to have the fixed length
        // that the reader expects.
        out.bytes(m.sourceAnchor->pageTextDigest);
      }
    }
    if (version_ >= 28) {
      out.u8(m.pen.has_value());
      if (m.pen) {
        out.u32(m.pen->version);
        out.u8(static_cast<std::uint8_t>(m.pen->style.kind));
        out.u8(static_cast<std::uint8_t>(m.pen->style.taper));
        out.u8(m.pen->style.simulatePressure);
        out.f64(m.pen->style.sensitivity);
        out.f64(m.pen->style.tipSharpness);
        // The pressures carry their own count, and nothing here compares it with the number of
        // points, so a mismatched profile is written as it stands.
        out.u32(static_cast<std::uint32_t>(m.pen->pressures.size()));
        for (double p : m.pen->pressures) out.f64(p);
      }
    }
  }

  std::uint32_t version_;
};

}  // namespace tolvo_pdf::drawing::testing
