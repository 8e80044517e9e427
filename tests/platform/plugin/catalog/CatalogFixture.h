#pragma once

// A real canvas over a real PDF with the page catalog controller that owns its page list, and the means to hold
// the worker queue so that a test can disturb an edit at each of its stages.

#include <gtest/gtest.h>

#include <QApplication>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/archive/catalog/OwnedPageDocument.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/base/Bytes.h"
#include "core/pdf/Document.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/plugin/catalog/PDFCatalogController.h"
#include "platform/system/clipboard/Pasteboard.h"
#include "platform/system/dispatch/Dispatch.h"

namespace tolvo_pdf::macos::testing {

inline constexpr PageSize kPdfPage{300, 400};
inline constexpr PageSize kPaperPage{400, 300};

/// A PDF of `pages` pages of 300 × 400 points, each with "Page n" and a blue rectangle whose height tells it apart.
Bytes samplePdf(int pages, const std::string& label = "Page");
PaperTemplate ruledPaper(std::uint8_t kind = 1);
/// One catalog page for each page of `pdf`.
std::vector<drawing::CatalogPage> pdfPages(const Bytes& pdf);
drawing::PageCatalog catalogOf(std::vector<drawing::CatalogPage> pages);

/// Blocks a serial queue until released: the jobs behind it wait.
class QueueHold {
 public:
  explicit QueueHold(SerialQueue& queue);
  ~QueueHold();
  void release();

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_;
};

/// Runs the main loop until `done` holds or five seconds pass; answers `done()`.
bool runUntil(const std::function<bool()>& done);
/// Waits until every job queued on `queue` so far has run.
void drain(SerialQueue& queue);

/// Every call of an edit's completion.
struct Completions {
  std::vector<std::optional<std::string>> calls;
  CatalogFinished block() {
    return [this](const std::optional<std::string>& message) { calls.push_back(message); };
  }
};

/// A pasteboard in memory that can refuse writes, and change behind a copy's back.
class MemoryPasteboard : public Pasteboard {
 public:
  using Item = std::map<std::string, Bytes, std::less<>>;
  bool offers(std::string_view type) const override { return item_.find(type) != item_.end(); }
  std::optional<Bytes> data(std::string_view type, std::size_t limit) const override {
    const auto found = item_.find(type);
    if (found == item_.end() || found->second.size() > limit) return std::nullopt;
    return found->second;
  }
  /// A refused write leaves the pasteboard cleared, as a system pasteboard that failed after clearing does.
  WriteResult writeItem(std::string_view type, ByteSpan data) override {
    if (refuseItem) return WriteResult::refused;
    item_.clear();
    ++count_;
    if (refuseWrites) return WriteResult::failed;
    item_.emplace(std::string(type), Bytes(data.begin(), data.end()));
    ++count_;
    return WriteResult::written;
  }
  void writeStringItem(const std::string& text, std::span<const Representation> alongside) override {
    item_ = {{"text", Bytes(text.begin(), text.end())}};
    for (const Representation& representation : alongside) {
      item_.emplace(std::string(representation.type), Bytes(representation.data.begin(), representation.data.end()));
    }
    ++count_;
  }
  std::uint64_t changeCount() const override { return count_; }
  std::optional<Bytes> dataForType(std::string_view type) const { return data(type, SIZE_MAX); }
  const Item& item() const { return item_; }
  /// Another program writes.
  void replaceBehindTheBack() {
    item_ = {{"text", Bytes{'x'}}};
    ++count_;
  }
  bool refuseWrites = false;
  /// The item does not take the data: the pasteboard is left as it was.
  bool refuseItem = false;

 private:
  Item item_;
  std::uint64_t count_ = 0;
};

/// One document open in a canvas with its controller.
struct OpenDocument {
  std::shared_ptr<SerialQueue> worker;
  std::unique_ptr<PDFCanvas> canvas;
  std::shared_ptr<PDFCatalogController> controller;
  /// The background shown, as the editor keeps it.
  std::shared_ptr<const Document> background;
  int changes = 0;
  /// The canvas's drawing admission, set before the document is shown.
  std::uint32_t canvasAdmission = 0;

  /// Shows `catalog` over the PDF `source` (catalog state) and makes the controller.
  void open(const drawing::PageCatalog& catalog, const Bytes& source);
  /// Shows the owned document and makes an owned controller.
  void openOwned(const drawing::OwnedPageDocument& document);
  /// Draws a pen stroke on `page` through the canvas's drawing input.
  void stroke(int page, double y = 0.3);
  /// Waits until the edit in flight has been published.
  bool settle();
  /// The strip point of a unit point of `page`.
  Point at(int page, Point unit) const;

 private:
  void showCatalog(const drawing::PageCatalog& catalog, std::shared_ptr<const Document> document);
  void wire();
};

class CatalogTest : public ::testing::Test {
 protected:
  CatalogTest();
  ~CatalogTest() override;

  int argc_ = 1;
  char name_[16] = "test_plugin";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

}  // namespace tolvo_pdf::macos::testing
