#pragma once

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

/// The sample document that the build writes beside the host.
std::string samplePdfPath();

/// The host's window: one editor view under a File menu and a plain toolbar, with the page, the save state and the
/// last message in a status bar below. Every control is one call on the editor's channel and is enabled from the
/// last "state" the editor published; the window keeps no document logic of its own. Opening another document, and
/// closing the window, close the open one first. Main thread only.
class HostWindow final : public QMainWindow {
 public:
  HostWindow(const Library& library, const HostFacts& facts, std::string pdfPath);
  ~HostWindow() override;

  /// Reads the PDF and opens it in the editor, its notes in the sealed object store.
  void start();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the "tool" call last told the editor, so that it is told again only when something changed: each call
  // ends whatever gesture the canvas is in.
  struct ToolChoice {
    std::string name;
    double red, green, blue, width;
    bool operator==(const ToolChoice&) const = default;
  };

  void buildMenus();
  void buildToolbar();
  void buildStatusBar();
  void call(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done = {},
            std::function<void(const Json&)> failed = {});
  void openFile(const std::string& path);
  void load(const std::string& path);
  void prepared(const std::string& path, const Json& preparation);
  void openFailed(const std::string& path, const QString& why);
  void closeDocument(std::function<void()> closed);
  void closeRefused(const QString& why);
  void chooseFile();
  void applyState(const Json& state);
  ToolChoice toolChoice() const;
  void toolChanged();
  void sendTool(bool always = false);
  void showColour();
  void chooseColour();
  void placeStickyNote();
  void insertPaperPage();
  void search();
  void showSearchResult(int step);
  void refreshBookmark();
  void showBookmark(bool bookmarked);
  void toggleBookmark();
  void insertImage();
  void showError(const QString& text);
  void showNotice(const QString& text);
  void clearError();
  void libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token);

  std::string pdfPath_;
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<const Bytes> pdf_;
  std::string documentId_;
  std::string memberId_;
  Json state_;
  bool opening_ = false;
  // Whether the status bar shows an error, which the next call that succeeds clears; a notice stays.
  bool messageIsError_ = false;
  QString stateError_;
  std::optional<ToolChoice> sentTool_;
  // The width the user chose, kept while a narrower tool shows less.
  double chosenWidth_ = 2;
  // The page and catalog revision whose bookmark the toolbar shows.
  std::optional<std::pair<std::int64_t, std::int64_t>> bookmarkShown_;
  bool bookmarked_ = false;
  // The release of a press that placed a sticky note: the canvas never saw its press.
  bool swallowRelease_ = false;
  // The last search: its token, how many hits it has, and the one shown.
  std::string searchToken_;
  int searchHits_ = 0;
  int searchIndex_ = 0;
  bool closing_ = false;
  bool closed_ = false;

  QAction* openChosen_ = nullptr;
  QAction* openSample_ = nullptr;
  QAction* closeDocument_ = nullptr;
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
  QLabel* message_ = nullptr;
  QLabel* page_ = nullptr;
  QLabel* saveState_ = nullptr;
  double red_ = 0.1, green_ = 0.2, blue_ = 0.7;
};

}  // namespace tolvo_pdf::host
