#pragma once

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>

#include "host/Engine.h"
#include "host/ScriptValues.h"

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tolvo_pdf::host {

/// The host's window: one editor view under a plain toolbar. Every control is one call on the editor's channel and
/// is enabled from the last "state" the editor published; the window keeps no document logic of its own. Closing
/// the window closes the document first. Main thread only.
class HostWindow final : public QMainWindow {
 public:
  HostWindow(const Library& library, const HostFacts& facts, std::string pdfPath);
  ~HostWindow() override;

  /// Reads the PDF and opens it in the editor, its notes in the sealed object store.
  void start();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildToolbar();
  void call(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done = {},
            std::function<void()> failed = {});
  void closeRefused();
  void prepared(const Json& preparation);
  void applyState(const Json& state);
  void sendTool();
  void chooseColour();
  void insertPaperPage();
  void search();
  void showSearchResult(int step);
  void toggleBookmark();
  void insertImage();
  void showError(const QString& text);
  void libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token);

  std::string pdfPath_;
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<const Bytes> pdf_;
  std::string documentId_;
  std::string memberId_;
  Json state_;
  // The last search: its token, how many hits it has, and the one shown.
  std::string searchToken_;
  int searchHits_ = 0;
  int searchIndex_ = 0;
  bool closing_ = false;
  bool closed_ = false;

  QComboBox* tool_ = nullptr;
  QToolButton* colour_ = nullptr;
  QDoubleSpinBox* width_ = nullptr;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QAction* insertPage_ = nullptr;
  QAction* bookmark_ = nullptr;
  QAction* pageText_ = nullptr;
  QAction* image_ = nullptr;
  QLineEdit* search_ = nullptr;
  QAction* previousHit_ = nullptr;
  QAction* nextHit_ = nullptr;
  QLabel* page_ = nullptr;
  QLabel* saveState_ = nullptr;
  QLabel* error_ = nullptr;
  double red_ = 0.1, green_ = 0.2, blue_ = 0.7;
};

}  // namespace tolvo_pdf::host
