#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "core/archive/catalog/PageCatalog.h"
#include "platform/canvas/text/RichTextHost.h"

namespace tolvo_pdf::macos::testing {

/// The page catalog of a shown canvas and the owner's side of its page-text hooks, as the catalog controller does
/// it: a synchronous commit adopts the new presentation before it returns; a continuation commit runs later on
/// the main queue, inserts the papers, shows the longer document again and then reports.
class TextCatalogOwner {
 public:
  TextCatalogOwner(PDFCanvas& canvas, drawing::DrawingAdmission admission);
  /// Installs the hooks and the presentation of the current catalog.
  void attach();
  /// Builds the presentation of the catalog (reusing the canvas's) and adopts it.
  void present();
  /// Shows a document with the catalog's pages and the catalog's marks, then presents.
  void reshow();

  drawing::PageCatalog catalog;
  int syncCommits = 0;
  int continuationCommits = 0;
  /// When set, continuation commits are held here instead of running.
  bool holdContinuations = false;
  std::vector<drawing::PageTextCommit> commits;
  std::vector<PageTextCommitDone> heldDone;

 private:
  PDFCanvas& canvas_;
  std::shared_ptr<Document> document_;
};

/// A shown, visible canvas with a catalog owner attached, and helpers to write text with real key events.
class TextCanvasTest : public EditingTest {
 protected:
  void TearDown() override;
  void showWithCatalog(int pages, drawing::DrawingAdmission admission = drawing::DrawingAdmission::standard);
  /// Types with real key events into the open editor.
  void type(const QString& text);
  /// The widget that takes the open editor's keys.
  QWidget* editorSurface() const;
  /// Runs queued main-queue work (reflows) until idle.
  static void settle();

  std::unique_ptr<TextCatalogOwner> owner;
};

/// Counts the calls of a completion.
struct CompletionLog {
  std::vector<bool> calls;
  RichTextCompletion completion() {
    return [this](bool ok) { calls.push_back(ok); };
  }
};

}  // namespace tolvo_pdf::macos::testing
