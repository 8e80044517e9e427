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
class QMenu;
class QSpinBox;
class QToolButton;

namespace tolvo_pdf::host {

class BookmarksMenu;
class PageRecognition;
class RememberedPages;
class SpokenNotes;

/// The sample document that the build writes beside the host.
std::string samplePdfPath();

/// The host's window: one editor view under the File, Edit, View and Insert menus and a plain toolbar, with the page,
/// the save state and the last message in a status bar below. Every control is one call on the editor's channel and is
/// enabled from the last "state" the editor published; the window keeps no document logic of its own. Another document
/// opens in an editor view of its own while the open one stays in sight: only once it has opened is the open one
/// closed, its notes saved, and the new view put in its place, so a file that cannot be opened costs nothing. Closing
/// the window closes the open document first. Main thread only.
class HostWindow final : public QMainWindow {
 public:
  HostWindow(const Library& library, const HostFacts& facts, std::string pdfPath);
  ~HostWindow() override;

  /// Reads the PDF and opens it in the editor, its notes in the sealed object store.
  void start();
  /// Ends the application without a question, as a logout does: the open document saves first, and a save that fails
  /// is told on standard error and in the exit status (1), those changes lost.
  void quitWithoutAsking();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ToolChoice {
    std::string name;
    double red, green, blue, width;
    bool operator==(const ToolChoice&) const = default;
  };

  void buildMenus();
  void buildMenuEntries();
  void buildNoteEntries(QMenu* insert);
  void followState();
  std::int64_t openingPage(const std::string& document) const;
  void goToOpeningPage();
  void buildToolbar();
  void buildStatusBar();
  void sendKeyToView(QKeyCombination key);
  // A document on its way into an editor view: the shown one when it holds no document, else a view of its own.
  struct Opening {
    std::int64_t view = 0;
    QWidget* widget = nullptr;  // the view's widget while it is not the shown one
    std::string path;
    std::shared_ptr<const Bytes> pdf;
    std::string documentId;
    // Why its notes are left out, when it opens as a read-only preview.
    QString withoutNotes;
    QString withoutNotesDetail;
  };

  void call(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done = {},
            std::function<void(const Json&)> failed = {});
  void callQuietly(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done,
                   std::function<void(const Json&)> failed);
  void callView(std::int64_t view, const std::string& method, FlutterValue arguments,
                std::function<void(const Json&)> done, std::function<void(const Json&)> failed);
  void openFile(const std::string& path);
  void prepare();
  void prepared(const Json& preparation);
  void preparationFailed(const Json& answer);
  QString describeOpenFailure(const std::string& method, const Json& answer) const;
  void opened(const Json& state);
  void showOpened(const Json& state);
  void openFailed(std::string path, const QString& why);
  void dropOpening();
  void closeDocument(std::function<void()> closed);
  void saveBeforeClosing(std::function<void()> saved, std::function<void(const QString&)> refused, int attempt = 0);
  void replaceShown(std::int64_t view, const Json& state);
  void closeAfterSave(std::function<void()> closed);
  void closeThenQuit();
  void quitNow();
  void closeRefused(const QString& why);
  void showTitle();
  void chooseFile();
  void applyState(const Json& state);
  ToolChoice toolChoice() const;
  void showToolLimits();
  void toolChosen();
  void showCanvasTool(const Json& state);
  void sendTool(bool always = false);
  void showColour();
  void chooseColour();
  void placeStickyNote();
  void afterTextEdit(std::function<void()> then);
  void insertPaperPage();
  void insertPaperPageNow();
  void search();
  void showSearchResult(int step);
  void endSearch();
  void refreshBookmark();
  void showBookmark(bool bookmarked);
  void toggleBookmark();
  void insertImage();
  void showError(const QString& text, const QString& detail = {});
  void showSaveError(const QString& text);
  void showNotice(const QString& text);
  void clearError();
  void showStanding();
  void libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token);

  std::string pdfPath_;
  std::unique_ptr<Engine> engine_;
  // The editor view in the window, and the next one to make.
  std::int64_t view_;
  std::int64_t nextView_;
  std::optional<Opening> opening_;
  std::shared_ptr<const Bytes> pdf_;
  std::string documentId_;
  std::string memberId_;
  Json state_;
  // Whether the status bar shows an error, which the next call that succeeds clears; a notice stays.
  bool messageIsError_ = false;
  QString stateError_;
  // Why the open document is a read-only preview, shown whenever no other message is; empty when it is not one.
  QString readOnlyWhy_;
  QString readOnlyDetail_;
  // A failed save's error in sight, and whether a state has shown the notes unsaved since.
  enum class SaveError { none, shown, unsaved };
  SaveError saveError_ = SaveError::none;
  // What the canvas was last told or last reported: a "tool" call ends whatever gesture the canvas is in, so a style
  // change that leaves it as it is tells it nothing.
  std::optional<ToolChoice> sentTool_;
  // The width the user chose, kept while a narrower tool shows less.
  double chosenWidth_ = 2;
  // The page and catalog revision whose bookmark the toolbar shows.
  std::optional<std::pair<std::int64_t, std::int64_t>> bookmarkShown_;
  bool bookmarked_ = false;
  // The release of a press that placed a sticky note: the canvas never saw its press.
  bool swallowRelease_ = false;
  // The last search: its token, how many hits it has, and the one shown.
  QString searchedQuery_;
  std::string searchToken_;
  int searchHits_ = 0;
  int searchIndex_ = 0;
  bool sendingKey_ = false;
  bool closing_ = false;
  bool closed_ = false;

  QMenu* viewMenu_ = nullptr;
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
  QLabel* searchCount_ = nullptr;
  QLabel* message_ = nullptr;
  QAction* zoomIn_ = nullptr;
  QAction* zoomOut_ = nullptr;
  QAction* fitWidth_ = nullptr;
  QAction* goToPage_ = nullptr;
  QSpinBox* page_ = nullptr;
  QLabel* saveState_ = nullptr;
  double red_ = 0.1, green_ = 0.2, blue_ = 0.7;

  // The page each document was left at, the Bookmarks menu, spoken notes and the text of a page.
  std::unique_ptr<RememberedPages> rememberedPages_;
  BookmarksMenu* bookmarksMenu_ = nullptr;
  SpokenNotes* spokenNotes_ = nullptr;
  PageRecognition* recognition_ = nullptr;
};

}  // namespace tolvo_pdf::host
