/*
 * Builds the sample marks and small helpers that the selection tests share. The gallery drives one
 * local Store through begin, extend and commit for the drawn kinds and copies the newest mark
 * after each commit. The image and text box are assembled by hand and inserted, and the sticky
 * note goes straight into the list. Looking a mark up by name builds the gallery afresh, so a test
 * may change what it gets.
 */
#pragma once

// One mark of every rotatable kind, drawn through a Store as the canvas would, for the selection tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/drawing/Mark.h"
#include "core/drawing/StickyNote.h"
#include "core/drawing/geometry/PencilTexture.h"
#include "core/drawing/store/Store.h"
#include "core/text/RichText.h"

namespace tolvo_pdf::drawing::testing {

inline constexpr PageSize kLetter{612, 792};

/// Expects `run` to throw the core's `Error` with exactly `message`.
template <typename Run>
void expectError(const char* message, Run&& run) {
  // An exception of a type other than Error is not caught here and ends the calling test. Both
  // failures recorded here are non-fatal, so the caller runs on.
  try {
    run();
    ADD_FAILURE() << "no error; expected \"" << message << "\"";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

struct NamedMark {
  std::string name;
  Mark mark;
};

// Call it after the begin and extend calls of one mark: it reads the end of the store's list, so
// it relies on commit having appended that mark.
inline Mark committed(Store& store) {
  store.commit();
  return store.marks().back();
}

/// A mark stored as two points (a line, arrow, or a shape by its corners), with the box of the two as bounds.
inline Mark twoPoint(Tool tool, Point a, Point b) {
  Mark mark;
  mark.tool = tool;
  mark.smoothing = InkSmoothing::straight;
  mark.points = {a, b};
  mark.bounds = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  return mark;
}

// Stores four outline corners in the order a, across, b, down. Unlike twoPoint it takes the bounds
// from a and b unsorted, so a must be the upper-left corner.
inline Mark corners(Tool tool, Point a, Point b) {
  Mark mark;
  mark.tool = tool;
  mark.smoothing = InkSmoothing::straight;
  mark.style = {.red = 0, .green = 0, .blue = 0, .width = 1, .opacity = 1};
  mark.points = {a, {b.x, a.y}, b, {a.x, b.y}};
  mark.bounds = {a.x, a.y, b.x, b.y};
  return mark;
}

/// Every kind of mark that a selection can rotate, each in the middle region of page 0, as a Store holds it.
inline std::vector<NamedMark> markGallery() {
  Store store(DrawingAdmission::complete);
  std::vector<NamedMark> out;
  auto drawn = [&](std::string name, Tool tool, std::vector<Point> points, InkSmoothing smoothing) {
    store.begin(tool, 0, StrokeStyle{}, points[0], smoothing, TapePattern::none, std::nullopt);
    // The first point already went into begin, so extending starts at index 1; the list must not
    // be empty.
    for (std::size_t i = 1; i < points.size(); ++i) store.extend(points[i]);
    out.push_back({std::move(name), committed(store)});
  };
  std::vector<Point> wave{{0.31, 0.42}, {0.37, 0.35}, {0.45, 0.47}, {0.52, 0.33}, {0.61, 0.44}, {0.7, 0.39}};
  drawn("pen", Tool::pen, wave, InkSmoothing::smoothed);
  drawn("straight pen", Tool::pen, wave, InkSmoothing::straight);
  drawn("marker", Tool::marker, wave, InkSmoothing::smoothed);
  drawn("rectangle", Tool::rectangle, {{0.3, 0.3}, {0.7, 0.6}}, InkSmoothing::smoothed);
  // Starts at the right and ends at the left, so x runs backwards from 0.7 to 0.3.
  drawn("ellipse", Tool::ellipse, {{0.7, 0.3}, {0.3, 0.6}}, InkSmoothing::smoothed);
  drawn("line", Tool::line, {{0.3, 0.6}, {0.7, 0.3}}, InkSmoothing::straight);
  drawn("arrow", Tool::arrow, {{0.3, 0.3}, {0.7, 0.6}}, InkSmoothing::straight);

  store.begin(Tool::tape, 0, StrokeStyle{}, {0.3, 0.45}, InkSmoothing::smoothed, TapePattern::none, std::nullopt);
  store.extendTapeLine({0.7, 0.55});
  out.push_back({"tape", committed(store)});

  store.beginPolygon(0, StrokeStyle{}, {0.3, 0.3}, 7, ShapeFill{0.1, 0.2, 0.3});
  store.extend({0.7, 0.6});
  out.push_back({"polygon", committed(store)});

  store.beginVariablePen(0, StrokeStyle{}, wave[0], 0.5, InkSmoothing::smoothed);
  // The second argument varies along the stroke: 0.5 at the start, then 0.25, 0.4, 0.55, 0.7 and
  // 0.85.
  for (std::size_t i = 1; i < wave.size(); ++i) store.extend(wave[i], 0.1 + 0.15 * static_cast<double>(i));
  out.push_back({"variable pen", committed(store)});

  PencilStrokeData pencil{{}, pencilTextureFrame(kLetter, wave[0])};
  store.beginPencil(0, StrokeStyle{}, wave[0], pencil, InkSmoothing::smoothed);
  for (std::size_t i = 1; i < wave.size(); ++i) store.extend(wave[i]);
  out.push_back({"pencil", committed(store)});

  // Four bytes for each of 4 by 4 pixels, 64 in all.
  std::vector<std::uint8_t> pixels(4 * 4 * 4, 0x80);
  Mark image = corners(Tool::image, {0.3, 0.3}, {0.7, 0.6});
  image.image = ImageAsset::fromRGBA(4, 4, pixels, ImageBlendMode::normal);
  Mark textBox = corners(Tool::textBox, {0.3, 0.3}, {0.7, 0.6});
  textBox.richText = std::make_shared<const text::RichText>();
  store.insert({image, textBox}, 1);
  // The two were inserted together, so the text box is last and the image just before it.
  out.push_back({"image", store.marks()[store.marks().size() - 2]});
  out.push_back({"text box", store.marks().back()});

  StickyNoteData paper{.paper = {.kind = 0, .spacing = 24, .margin = 0, .lineWidth = 1}, .width = 200, .height = 180};
  out.push_back({"sticky note", makeStickyNote(0, {0.3, 0.3, 0.7, 0.6}, paper)});
  return out;
}

/// The gallery's mark called `name`.
inline Mark galleryMark(const std::string& name) {
  for (auto& entry : markGallery())
    if (entry.name == name) return entry.mark;
  throw std::invalid_argument(name);
}

}  // namespace tolvo_pdf::drawing::testing
