#include "host/HostWindow.h"

#include <algorithm>
#include <cerrno>
#include <iostream>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "host/BookmarksMenu.h"
#include "host/ChannelCall.h"
#include "host/PageRecognition.h"
#include "host/RememberedPages.h"
#include "host/SpokenNotes.h"
#include "host/WindowMessages.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::host {

namespace {

namespace codec = macos::standard_codec;

constexpr char kEditorViewType[] = "tolvo_pdf/editor";
constexpr std::int64_t kFirstView = 1;
constexpr double kWidthLimit = 40;
constexpr double kMarkerWidthLimit = 8;
constexpr double kEraserRadius = 12;
// The first of the canvas's paper colours.
constexpr double kStickyYellow[] = {1.0, 0.94, 0.65};

// The editor's tool names, as the toolbar shows them.
constexpr std::pair<const char*, const char*> kTools[] = {
    {"pen", "Pen"},
    {"marker", "Marker"},
    {"tape", "Tape"},
    {"line", "Line"},
    {"arrow", "Arrow"},
    {"rectangle", "Rectangle"},
    {"ellipse", "Ellipse"},
    {"eraser", "Eraser"},
    {"select", "Select"},
    {"textBox", "Text box"},
    {"stickyNote", "Sticky note"},
    {"hand", "Hand"},
};

// The save states of the editor, as a person reads them.
constexpr std::pair<const char*, const char*> kSaveStates[] = {
    {"saved", "Saved"},      {"pending", "Changes not yet saved"}, {"saving", "Saving…"}, {"error", "Not saved"},
    {"loading", "Opening…"},
};

std::string sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

FlutterValue map(std::initializer_list<std::pair<const char*, FlutterValue>> entries) {
  FlutterValue::Map result;
  for (const auto& [key, value] : entries) result.emplace_back(FlutterValue(key), value);
  return FlutterValue(std::move(result));
}

FlutterValue rgb(double red, double green, double blue) {
  return FlutterValue(FlutterValue::List{FlutterValue(red), FlutterValue(green), FlutterValue(blue)});
}

bool flag(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_boolean() && state[key].get<bool>();
}

std::int64_t integer(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_number_integer() ? state[key].get<std::int64_t>() : 0;
}

QString text(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_string() ? QString::fromStdString(state[key].get<std::string>())
                                                       : QString();
}

bool wideTool(const std::string& name) { return name == "marker" || name == "tape"; }

std::string editorChannel(std::int64_t view) { return "tolvo_pdf/editor/" + std::to_string(view); }

QString fileName(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

}  // namespace

std::string samplePdfPath() {
  return (QCoreApplication::applicationDirPath() + QStringLiteral("/sample.pdf")).toStdString();
}

HostWindow::HostWindow(const Library& library, const HostFacts& facts, std::string pdfPath)
    : pdfPath_(std::move(pdfPath)),
      engine_(std::make_unique<Engine>(library, facts,
                                       [this](const std::string& channel, ByteSpan message, std::uint64_t token) {
                                         libraryCalled(channel, message, token);
                                       })),
      view_(kFirstView),
      nextView_(kFirstView + 1),
      memberId_(qEnvironmentVariable("USER", QStringLiteral("local")).toStdString()),
      rememberedPages_(std::make_unique<RememberedPages>()) {
  setWindowTitle(QStringLiteral("Tolvo PDF"));
  // A page at a readable size, but never taller or wider than the screen it opens on.
  QSize size(1000, 1200);
  if (QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize() * 0.9);
  resize(size);
  buildMenus();
  buildToolbar();
  buildMenuEntries();
  buildStatusBar();
  // The view belongs to the library: the window only lends it a place, and hands it back before it goes.
  setCentralWidget(engine_->createView(kEditorViewType, view_));
  // Presses on the view are looked at before the canvas gets them: the sticky-note tool places a note instead.
  qApp->installEventFilter(this);
  applyState(Json::object());
}

HostWindow::~HostWindow() {
  qApp->removeEventFilter(this);
  dropOpening();
  if (centralWidget() != nullptr) {
    takeCentralWidget();
    engine_->disposeView(view_);
  }
}

// Every control of the toolbar has a menu entry and a key as well; the toolbar's own actions are those entries.
void HostWindow::buildMenuEntries() {
  // File, Edit, View, Insert, as desktop applications order them.
  auto* edit = new QMenu(QStringLiteral("&Edit"), menuBar());
  menuBar()->insertMenu(viewMenu_->menuAction(), edit);
  undo_->setText(QStringLiteral("&Undo"));
  undo_->setIconText(QStringLiteral("Undo"));
  redo_->setText(QStringLiteral("&Redo"));
  redo_->setIconText(QStringLiteral("Redo"));
  edit->addAction(undo_);
  edit->addAction(redo_);
  edit->addSeparator();
  QAction* find = edit->addAction(QStringLiteral("&Find…"), this, [this] {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
  });
  find->setShortcut(QKeySequence::Find);
  nextHit_->setText(QStringLiteral("Find &Next"));
  nextHit_->setIconText(QStringLiteral("›"));
  nextHit_->setShortcut(QKeySequence::FindNext);
  previousHit_->setText(QStringLiteral("Find &Previous"));
  previousHit_->setIconText(QStringLiteral("‹"));
  previousHit_->setShortcut(QKeySequence::FindPrevious);
  edit->addAction(nextHit_);
  edit->addAction(previousHit_);

  QMenu* insert = menuBar()->addMenu(QStringLiteral("&Insert"));
  insertPage_->setText(QStringLiteral("&Paper Page"));
  insertPage_->setIconText(QStringLiteral("Paper page"));
  insertPage_->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
  insert->addAction(insertPage_);
  image_->setText(QStringLiteral("&Image…"));
  image_->setIconText(QStringLiteral("Image"));
  image_->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_I);
  insert->addAction(image_);
  insert->addSeparator();
  pageText_->setText(QStringLiteral("Page &Text"));
  pageText_->setIconText(QStringLiteral("Page text"));
  pageText_->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_T);
  insert->addAction(pageText_);
  bookmark_->setShortcut(Qt::CTRL | Qt::Key_D);
  insert->addAction(bookmark_);
  buildNoteEntries(insert);
}

// Spoken notes and the text of the page under Insert, and the Bookmarks menu after it.
void HostWindow::buildNoteEntries(QMenu* insert) {
  ChannelCall editor = [this](const std::string& method, FlutterValue arguments, Answered done, Answered failed) {
    callQuietly(method, std::move(arguments), std::move(done), std::move(failed));
  };
  auto tell = [this](const QString& sentence, bool error) {
    if (error) {
      showError(sentence);
      return;
    }
    showNotice(sentence);
    std::cerr << "tolvo_host: " << sentence.toStdString() << '\n';
  };
  spokenNotes_ =
      new SpokenNotes(this,
                      {channelCall(*engine_, "tolvo_pdf/audio"), channelCall(*engine_, "tolvo_pdf/audio-store"),
                       channelCall(*engine_, "tolvo_pdf/audio-playback")},
                      tell);
  recognition_ = new PageRecognition(this, editor, channelCall(*engine_, "tolvo_pdf/ocr"), tell);
  insert->addSeparator();
  spokenNotes_->recordAction()->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
  insert->addAction(spokenNotes_->recordAction());
  spokenNotes_->playAction()->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
  insert->addAction(spokenNotes_->playAction());
  insert->addSeparator();
  recognition_->action()->setShortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
  insert->addAction(recognition_->action());
  bookmarksMenu_ = new BookmarksMenu(menuBar(), editor, bookmark_, [this] {
    if (centralWidget() != nullptr) centralWidget()->setFocus(Qt::OtherFocusReason);
  });
  menuBar()->addMenu(bookmarksMenu_);
}

void HostWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  openChosen_ = file->addAction(QStringLiteral("&Open…"), this, [this] { chooseFile(); });
  openChosen_->setShortcut(QKeySequence::Open);
  openSample_ =
      file->addAction(QStringLiteral("Open the &Sample Document"), this, [this] { openFile(samplePdfPath()); });
  file->addSeparator();
  closeDocument_ = file->addAction(QStringLiteral("&Close"), this, [this] { closeDocument({}); });
  closeDocument_->setShortcut(QKeySequence::Close);
  file->addSeparator();
  // Quitting goes the same way as the window's close button: the document is closed first.
  QAction* quit = file->addAction(QStringLiteral("&Quit"), this, [this] { close(); });
  quit->setShortcut(QKeySequence::Quit);

  // Zooming is the view's own, as its keys are: the entries hand the view their keys, wherever the focus is.
  QMenu* view = viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
  zoomIn_ = view->addAction(QStringLiteral("Zoom &In"), this, [this] { sendKeyToView(Qt::CTRL | Qt::Key_Plus); });
  zoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  zoomOut_ = view->addAction(QStringLiteral("Zoom &Out"), this, [this] { sendKeyToView(Qt::CTRL | Qt::Key_Minus); });
  zoomOut_->setShortcut(QKeySequence::ZoomOut);
  fitWidth_ = view->addAction(QStringLiteral("&Fit Width"), this, [this] { call("fit", FlutterValue()); });
  fitWidth_->setShortcut(Qt::CTRL | Qt::Key_0);
  view->addSeparator();
  goToPage_ = view->addAction(QStringLiteral("&Go to Page…"), this, [this] {
    page_->setFocus(Qt::ShortcutFocusReason);
    page_->selectAll();
  });
  goToPage_->setShortcut(Qt::CTRL | Qt::Key_G);
}

// The view takes `key` as if it were pressed on the page.
void HostWindow::sendKeyToView(QKeyCombination key) {
  QWidget* view = centralWidget();
  // A key that the view does not claim comes back as this shortcut: it is not sent again.
  if (view == nullptr || sendingKey_) return;
  const QScopedValueRollback<bool> sending(sendingKey_, true);
  view->setFocus(Qt::ShortcutFocusReason);
  QWidget* target = view->focusWidget() != nullptr ? view->focusWidget() : view;
  QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
  QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

void HostWindow::buildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("Tools"));
  bar->setMovable(false);
  tool_ = new QComboBox(bar);
  for (const auto& [name, label] : kTools) tool_->addItem(QString::fromUtf8(label), QString::fromUtf8(name));
  // Chosen, not merely shown: choosing the tool the list already shows makes it the canvas's again.
  connect(tool_, &QComboBox::activated, this, [this] { toolChosen(); });
  bar->addWidget(tool_);
  colour_ = new QToolButton(bar);
  colour_->setText(QStringLiteral("Colour"));
  colour_->setToolTip(QStringLiteral("Ink colour"));
  colour_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(colour_, &QToolButton::clicked, this, [this] { chooseColour(); });
  bar->addWidget(colour_);
  showColour();
  width_ = new QDoubleSpinBox(bar);
  width_->setRange(0.5, kWidthLimit);
  width_->setSingleStep(0.5);
  width_->setValue(chosenWidth_);
  width_->setPrefix(QStringLiteral("Width "));
  // Each value goes out as it is typed. Leaving the box then tells the editor nothing new: a "tool" call ends the
  // canvas's gesture, and would take the stroke that the press on the page begins.
  connect(width_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    chosenWidth_ = value;
    sendTool();
  });
  bar->addWidget(width_);
  bar->addSeparator();
  undo_ = bar->addAction(QStringLiteral("Undo"), this, [this] { call("undo", FlutterValue()); });
  undo_->setShortcut(QKeySequence::Undo);
  redo_ = bar->addAction(QStringLiteral("Redo"), this, [this] { call("redo", FlutterValue()); });
  redo_->setShortcut(QKeySequence::Redo);
  bar->addSeparator();
  insertPage_ = bar->addAction(QStringLiteral("Paper page"), this, [this] { insertPaperPage(); });
  insertPage_->setToolTip(QStringLiteral("Insert a ruled paper page after this one"));
  bookmark_ = bar->addAction(QStringLiteral("Bookmark"), this, [this] { toggleBookmark(); });
  bookmark_->setCheckable(true);
  // Page text writes flowing text on the page; otherwise the text tool writes boxes.
  pageText_ = bar->addAction(QStringLiteral("Page text"));
  pageText_->setCheckable(true);
  pageText_->setToolTip(QStringLiteral("The text tool writes flowing page text instead of text boxes"));
  connect(pageText_, &QAction::toggled, this,
          [this](bool on) { call("textInputMode", FlutterValue(on ? "page" : "textBox")); });
  image_ = bar->addAction(QStringLiteral("Image"), this, [this] { insertImage(); });
  bar->addSeparator();
  search_ = new QLineEdit(bar);
  search_->setPlaceholderText(QStringLiteral("Search"));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(160);
  // Return finds the query, or the next match of the query found; Shift+Return the previous match.
  search_->installEventFilter(this);
  bar->addWidget(search_);
  previousHit_ = bar->addAction(QStringLiteral("‹"), this, [this] { showSearchResult(-1); });
  nextHit_ = bar->addAction(QStringLiteral("›"), this, [this] { showSearchResult(1); });
  previousHit_->setToolTip(QStringLiteral("Previous match"));
  nextHit_->setToolTip(QStringLiteral("Next match"));
  // Beside the search, where it leaves the status bar's message in sight.
  searchCount_ = new QLabel(bar);
  searchCount_->setContentsMargins(4, 0, 4, 0);
  bar->addWidget(searchCount_);
}

// Messages on the left, where they stay in sight; the page and the save state on the right.
void HostWindow::buildStatusBar() {
  message_ = new QLabel(this);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->addWidget(message_, 1);
  // The page in view, which a number typed there changes; the keys then go back to the page.
  page_ = new QSpinBox(this);
  page_->setPrefix(QStringLiteral("Page "));
  page_->setKeyboardTracking(false);
  page_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  page_->setAlignment(Qt::AlignRight);
  page_->setToolTip(QStringLiteral("Type a page number to go there"));
  connect(page_, &QSpinBox::valueChanged, this, [this](int page) {
    if (page == integer(state_, "pageInView")) return;
    call("page", FlutterValue(std::int64_t{page}));
  });
  connect(page_, &QSpinBox::editingFinished, this, [this] {
    if (page_->hasFocus() && centralWidget() != nullptr) centralWidget()->setFocus(Qt::OtherFocusReason);
  });
  statusBar()->addPermanentWidget(page_);
  saveState_ = new QLabel(this);
  statusBar()->addPermanentWidget(saveState_);
}

void HostWindow::start() { openFile(pdfPath_); }

void HostWindow::openFile(const std::string& path) {
  if (opening_) return;
  QString why;
  std::optional<Bytes> bytes = readDocument(path, why);
  if (!bytes) {
    openFailed(path, why);
    return;
  }
  Opening opening{view_, nullptr, path, std::make_shared<const Bytes>(std::move(*bytes)), {}};
  // The document is known by its contents: the same file opened from elsewhere shows the same notes.
  opening.documentId = sha256Hex(QByteArray::fromRawData(reinterpret_cast<const char*>(opening.pdf->data()),
                                                         static_cast<qsizetype>(opening.pdf->size())));
  const bool open = flag(state_, "isOpen");
  if (open && opening.documentId == documentId_ && !flag(state_, "readOnlyPreview")) {
    // The same contents are open already, with their notes.
    pdfPath_ = path;
    showTitle();
    return;
  }
  if (open) {
    opening.view = nextView_++;
    opening.widget = engine_->createView(kEditorViewType, opening.view);
    // Laid out for the place it will take.
    opening.widget->resize(centralWidget()->size());
  }
  opening_ = std::move(opening);
  showNotice(QString());
  applyState(state_);
  prepare();
}

void HostWindow::prepare() {
  const Opening& opening = *opening_;
  FlutterValue scope = map({{"document", FlutterValue(sha256Hex(QByteArray("document:") + opening.documentId.c_str()))},
                            {"source", FlutterValue(opening.documentId)},
                            {"legacy", FlutterValue(sha256Hex(QByteArray("legacy:") + opening.documentId.c_str()))}});
  const std::int64_t view = opening.view;
  callView(
      view, "prepareAnnotationObjects",
      map({{"bytes", FlutterValue::bytes(opening.pdf)},
           {"memberId", FlutterValue(memberId_)},
           {"documentId", FlutterValue(opening.documentId)},
           {"scope", scope}}),
      [this, view](const Json& preparation) {
        if (opening_ && opening_->view == view) prepared(preparation);
      },
      [this, view](const Json& answer) {
        if (opening_ && opening_->view == view) preparationFailed(answer);
      });
}

QString HostWindow::describeOpenFailure(const std::string& method, const Json& answer) const {
  const QString message = answer.contains("error") ? text(answer["error"], "message") : QString();
  const QString unreadable = describeUnreadable(message, *opening_->pdf);
  return unreadable.isEmpty() ? describeFailure(method, answer) : unreadable;
}

// Without a key from the keyring the notes can be neither read nor kept, but the document can still be shown as a
// read-only preview, which stores nothing.
void HostWindow::preparationFailed(const Json& answer) {
  const Json details =
      answer.contains("error") && answer["error"].contains("details") ? answer["error"]["details"] : Json();
  if (text(details, "reason") != QStringLiteral("local_key")) {
    openFailed(opening_->path, describeOpenFailure("prepareAnnotationObjects", answer));
    return;
  }
  opening_->withoutNotes = describeFailure("prepareAnnotationObjects", answer, &opening_->withoutNotesDetail);
  const std::int64_t view = opening_->view;
  callView(
      view, "open",
      map({{"bytes", FlutterValue::bytes(opening_->pdf)},
           {"memberId", FlutterValue(memberId_)},
           {"documentId", FlutterValue(opening_->documentId)},
           {"readOnlyPreview", FlutterValue(true)},
           {"screenCaptureAllowed", FlutterValue(true)},
           {"initialPage", FlutterValue(openingPage(opening_->documentId))}}),
      [this, view](const Json& state) {
        if (opening_ && opening_->view == view) opened(state);
      },
      [this, view](const Json& failure) {
        if (opening_ && opening_->view == view) openFailed(opening_->path, describeOpenFailure("open", failure));
      });
}

void HostWindow::prepared(const Json& preparation) {
  const Opening& opening = *opening_;
  FlutterValue objects =
      map({{"token", valueFromJson(preparation["token"])}, {"scope", valueFromJson(preparation["scope"])}});
  FlutterValue::Map arguments = map({{"bytes", FlutterValue::bytes(opening.pdf)},
                                     {"memberId", FlutterValue(memberId_)},
                                     {"documentId", FlutterValue(opening.documentId)},
                                     {"annotationObjects", objects},
                                     {"screenCaptureAllowed", FlutterValue(true)},
                                     // The page it was left at shows, with its notes, while the rest load.
                                     {"progressiveOpening", FlutterValue(true)},
                                     {"initialPage", FlutterValue(openingPage(opening.documentId))}})
                                    .map();
  if (preparation.contains("root") && preparation["root"].is_object()) {
    arguments.emplace_back(FlutterValue("initialObjectRoot"), valueFromJson(preparation["root"]));
  }
  const std::int64_t view = opening.view;
  callView(
      view, "open", FlutterValue(std::move(arguments)),
      [this, view](const Json& state) {
        if (opening_ && opening_->view == view) opened(state);
      },
      [this, view](const Json& answer) {
        if (opening_ && opening_->view == view) openFailed(opening_->path, describeOpenFailure("open", answer));
      });
}

// The new document is open. In a view of its own it takes the shown one's place once that one has closed, its
// notes saved; a save that fails keeps the shown document, and the new one goes.
void HostWindow::opened(const Json& state) {
  if (opening_->view == view_) {
    showOpened(state);
    return;
  }
  const std::int64_t view = opening_->view;
  saveBeforeClosing([this, view, state] { replaceShown(view, state); },
                    [this](const QString& why) {
                      dropOpening();
                      applyState(state_);
                      showSaveError(why);
                    });
}

void HostWindow::replaceShown(std::int64_t view, const Json& state) {
  if (!opening_ || opening_->view != view) return;
  call(
      "close", FlutterValue(),
      [this, view, state](const Json&) {
        if (!opening_ || opening_->view != view) return;
        QWidget* shown = takeCentralWidget();
        const std::int64_t closed = std::exchange(view_, view);
        setCentralWidget(std::exchange(opening_->widget, nullptr));
        if (shown != nullptr) engine_->disposeView(closed);
        showOpened(state);
      },
      [this](const Json& answer) {
        const QString why = describeFailure("close", answer);
        dropOpening();
        applyState(state_);
        showSaveError(why);
      });
}

void HostWindow::showOpened(const Json& state) {
  Opening opening = std::move(*opening_);
  const QString withoutNotes = std::move(opening.withoutNotes);
  const QString detail = opening.withoutNotesDetail.isEmpty() ? withoutNotes : opening.withoutNotesDetail;
  opening_.reset();
  pdfPath_ = opening.path;
  pdf_ = std::move(opening.pdf);
  documentId_ = std::move(opening.documentId);
  sentTool_.reset();
  bookmarkShown_.reset();
  searchToken_.clear();
  searchHits_ = 0;
  search_->clear();
  searchCount_->clear();
  stateError_.clear();
  applyState(state);
  showTitle();
  // The toolbar shows a tool from the start: the editor draws with that one, not one of its own choosing.
  sendTool(true);
  centralWidget()->setFocus(Qt::OtherFocusReason);
  goToOpeningPage();
  // The status bar says "Read-only" beside it; the whole story goes to the tooltip and to standard error. It stays
  // while the document is open, behind the messages that come and go.
  readOnlyWhy_ = withoutNotes;
  readOnlyDetail_.clear();
  if (!withoutNotes.isEmpty()) {
    readOnlyDetail_ =
        QStringLiteral("%1 Until then the document is shown read-only, and no notes can be kept.").arg(detail);
    showError(readOnlyWhy_, readOnlyDetail_);
  }
}

// The document that was open stays open.
void HostWindow::openFailed(std::string path, const QString& why) {
  dropOpening();
  showError(QStringLiteral("Could not open %1. %2").arg(fileName(path), why));
  applyState(state_);
}

void HostWindow::dropOpening() {
  if (!opening_) return;
  const Opening opening = std::move(*opening_);
  opening_.reset();
  if (opening.view != view_) engine_->disposeView(opening.view);
}

// The document is closed, and its notes saved, before `closed` runs; a failed save keeps it open.
void HostWindow::closeDocument(std::function<void()> closed) {
  if (!flag(state_, "isOpen")) {
    if (closed) closed();
    return;
  }
  saveBeforeClosing([this, closed = std::move(closed)] { closeAfterSave(closed); },
                    [this](const QString& why) { showSaveError(why); });
}

void HostWindow::closeAfterSave(std::function<void()> closed) {
  call(
      "close", FlutterValue(),
      [this, closed = std::move(closed)](const Json&) {
        pdf_.reset();
        documentId_.clear();
        showTitle();
        searchToken_.clear();
        searchHits_ = 0;
        search_->clear();
        bookmarkShown_.reset();
        searchCount_->clear();
        readOnlyWhy_.clear();
        readOnlyDetail_.clear();
        showNotice(QString());
        if (closed) closed();
      },
      [this](const Json& answer) { showSaveError(describeFailure("close", answer)); });
}

// The title names the open file.
void HostWindow::showTitle() {
  const QString application = QStringLiteral("Tolvo PDF");
  setWindowTitle(pdf_ ? QStringLiteral("%1 — %2").arg(fileName(pdfPath_), application) : application);
}

void HostWindow::chooseFile() {
  auto* dialog = new QFileDialog(this, QStringLiteral("Open a PDF"),
                                 pdf_ ? QFileInfo(QString::fromStdString(pdfPath_)).absolutePath() : QDir::homePath(),
                                 QStringLiteral("PDF documents (*.pdf);;All files (*)"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) { openFile(chosen.toStdString()); });
  dialog->open();
}

void HostWindow::call(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done,
                      std::function<void(const Json&)> failed) {
  callView(view_, method, std::move(arguments), std::move(done), std::move(failed));
}

// The reply of a call to `view`: a state that it carries is shown while that view is the window's.
void HostWindow::callView(std::int64_t view, const std::string& method, FlutterValue arguments,
                          std::function<void(const Json&)> done, std::function<void(const Json&)> failed) {
  Bytes message = codec::encodeMethodCall({method, std::move(arguments)});
  engine_->send(editorChannel(view), message,
                [this, view, method, done = std::move(done), failed = std::move(failed)](std::optional<Bytes> reply) {
                  Json answer =
                      jsonFromReply(reply ? codec::decodeReply(ByteSpan(*reply)) : codec::decodeReply(std::nullopt));
                  if (answer.contains("error") || answer.contains("notImplemented")) {
                    if (failed) {
                      failed(answer);
                    } else {
                      showError(describeFailure(method, answer));
                    }
                    return;
                  }
                  if (!opening_) clearError();
                  const Json& result = answer["result"];
                  if (view == view_ && result.is_object() && result.contains("isOpen")) applyState(result);
                  if (done) done(result);
                });
}

void HostWindow::applyState(const Json& state) {
  state_ = state;
  const bool open = flag(state, "isOpen");
  const bool editable = open && !opening_ && !flag(state, "readOnlyPreview") && !flag(state, "accessSuspended");
  for (QWidget* control :
       {static_cast<QWidget*>(tool_), static_cast<QWidget*>(colour_), static_cast<QWidget*>(width_)}) {
    control->setEnabled(editable);
  }
  openChosen_->setEnabled(!opening_);
  openSample_->setEnabled(!opening_);
  closeDocument_->setEnabled(open && !opening_);
  undo_->setEnabled(editable && flag(state, "canUndo"));
  redo_->setEnabled(editable && flag(state, "canRedo"));
  insertPage_->setEnabled(editable && flag(state, "supportsPageInsertion"));
  bookmark_->setEnabled(editable && flag(state, "supportsBookmarks"));
  pageText_->setEnabled(editable && flag(state, "supportsPageText"));
  {
    QSignalBlocker quiet(pageText_);
    pageText_->setChecked(text(state, "textInputMode") == QStringLiteral("page"));
  }
  image_->setEnabled(editable && flag(state, "supportsPhotoImport"));
  search_->setEnabled(open && flag(state, "supportsSearch"));
  previousHit_->setEnabled(search_->isEnabled() && searchHits_ > 1);
  nextHit_->setEnabled(search_->isEnabled() && searchHits_ > 1);
  page_->setVisible(open);
  page_->setEnabled(open && !opening_);
  zoomIn_->setEnabled(open && !opening_);
  zoomOut_->setEnabled(open && !opening_);
  fitWidth_->setEnabled(open && !opening_);
  goToPage_->setEnabled(open && !opening_);
  if (open && !page_->hasFocus()) {
    QSignalBlocker quiet(page_);
    page_->setRange(1, static_cast<int>(std::max<std::int64_t>(integer(state, "pages"), 1)));
    page_->setSuffix(QStringLiteral(" of %1").arg(integer(state, "pages")));
    page_->setValue(static_cast<int>(integer(state, "pageInView")));
  }
  // "loading" is also what an editor without a document says: only an open in flight is shown as opening.
  QString saveState = open ? text(state, "saveState") : QString();
  for (const auto& [word, words] : kSaveStates) {
    if (saveState == QString::fromUtf8(word)) saveState = QString::fromUtf8(words);
  }
  if (open && flag(state, "readOnlyPreview")) saveState = QStringLiteral("Read-only");
  saveState_->setText(opening_ ? QStringLiteral("Opening…") : open ? saveState : QStringLiteral("No document"));
  // The editor's own error is shown once, when it appears, and goes when its cause has gone.
  QString error = text(state, "error");
  if (error != stateError_) {
    if (!error.isEmpty()) {
      showError(error);
    } else if (messageIsError_ && message_->text() == stateError_) {
      showStanding();
    }
  }
  stateError_ = error;
  // A save error shown goes with the first "saved" after a state that was not: that save was a later one.
  if (saveError_ != SaveError::none && messageIsError_) {
    const bool saved = open && text(state, "saveState") == QStringLiteral("saved");
    if (!saved) {
      saveError_ = SaveError::unsaved;
    } else if (saveError_ == SaveError::unsaved) {
      showNotice(QString());
    }
  }
  if (open) showCanvasTool(state);
  if (!open) {
    showBookmark(false);
  } else if (editable) {
    refreshBookmark();
  }
  followState();
}

// What follows the document in view: its bookmarks, its spoken notes, its text and the page it is left at.
void HostWindow::followState() {
  if (bookmarksMenu_ == nullptr) return;
  // While another document opens, the one in view stays what these follow.
  const bool open = flag(state_, "isOpen");
  const bool editable = open && !flag(state_, "readOnlyPreview") && !flag(state_, "accessSuspended");
  bookmarksMenu_->follow(state_, open ? documentId_ : std::string());
  spokenNotes_->follow(memberId_, open ? documentId_ : std::string(), editable);
  recognition_->follow(state_);
  if (open && !documentId_.empty()) rememberedPages_->remember(documentId_, integer(state_, "page"));
}

std::int64_t HostWindow::openingPage(const std::string& document) const { return rememberedPages_->page(document); }

// A document opens at the top of the page it was left at, or of its first page. The view that shows it may have
// taken its place just now: it is laid out at its size first, so that the page's top is where the person looks.
void HostWindow::goToOpeningPage() {
  const std::int64_t pages = integer(state_, "pages");
  std::int64_t page = openingPage(documentId_);
  if (page > pages) page = 1;
  if (QLayout* frame = layout()) frame->activate();
  callQuietly("page", FlutterValue(page), {}, {});
}

// A call of the window's own, not of the person: its success takes no message away, and the state that it changes
// comes as the editor publishes it.
void HostWindow::callQuietly(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done,
                             std::function<void(const Json&)> failed) {
  if (!failed) failed = [this, method](const Json& answer) { showError(describeFailure(method, answer)); };
  channelCall(*engine_, editorChannel(view_))(method, std::move(arguments), std::move(done), std::move(failed));
}

HostWindow::ToolChoice HostWindow::toolChoice() const {
  return {tool_->currentData().toString().toStdString(), red_, green_, blue_, width_->value()};
}

// Marker and Tape are drawn five times wider and allow at most 8: the width box shows the width they draw with,
// and goes back to the width the user chose when another tool allows it.
void HostWindow::showToolLimits() {
  const bool wide = wideTool(toolChoice().name);
  QSignalBlocker quiet(width_);
  width_->setMaximum(wide ? kMarkerWidthLimit : kWidthLimit);
  width_->setValue(chosenWidth_);
  width_->setToolTip(wide ? QStringLiteral("Marker and Tape are at most %1 wide").arg(kMarkerWidthLimit)
                          : QStringLiteral("Width in points"));
}

// The chosen tool becomes the canvas's, also when the list showed it already, and the keys go back to the page.
void HostWindow::toolChosen() {
  showToolLimits();
  if (wideTool(toolChoice().name) && chosenWidth_ > kMarkerWidthLimit) {
    showNotice(QStringLiteral("%1 draws at most %2 wide").arg(tool_->currentText()).arg(kMarkerWidthLimit));
  } else if (!messageIsError_) {
    message_->clear();
  }
  sendTool(true);
  if (flag(state_, "isOpen")) centralWidget()->setFocus(Qt::OtherFocusReason);
}

// The canvas takes the select tool by itself after an insertion or a paste: the list shows the tool it has.
void HostWindow::showCanvasTool(const Json& state) {
  const QString name = text(state, "tool");
  const int index = tool_->findData(name);
  if (index < 0) return;
  if (index != tool_->currentIndex()) {
    QSignalBlocker quiet(tool_);
    tool_->setCurrentIndex(index);
    showToolLimits();
  }
  if (sentTool_) sentTool_->name = name.toStdString();
}

void HostWindow::sendTool(bool always) {
  if (!flag(state_, "isOpen") || opening_ || flag(state_, "readOnlyPreview")) return;
  ToolChoice choice = toolChoice();
  if (!always && sentTool_ == choice) return;
  sentTool_ = choice;
  call("tool",
       map({{"tool", FlutterValue(choice.name)},
            {"color", rgb(choice.red, choice.green, choice.blue)},
            {"width", FlutterValue(choice.width)},
            {"strokePattern", FlutterValue(0)},
            {"tapePattern", FlutterValue(0)},
            {"eraserRadius", FlutterValue(kEraserRadius)}}),
       {}, [this](const Json& answer) {
         // Told nothing: the next change tells the editor everything again.
         sentTool_.reset();
         showError(describeFailure("tool", answer));
       });
}

void HostWindow::showColour() {
  QPixmap swatch(16, 16);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(0, 0, 0, 90));
  painter.setBrush(QColor::fromRgbF(static_cast<float>(red_), static_cast<float>(green_), static_cast<float>(blue_)));
  painter.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  painter.end();
  colour_->setIcon(QIcon(swatch));
}

void HostWindow::chooseColour() {
  auto* dialog = new QColorDialog(
      QColor::fromRgbF(static_cast<float>(red_), static_cast<float>(green_), static_cast<float>(blue_)), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
    red_ = chosen.redF();
    green_ = chosen.greenF();
    blue_ = chosen.blueF();
    showColour();
    sendTool();
  });
  dialog->open();
}

// A yellow sticky note on the page in view, opened for typing. Without a page, the editor puts it whole in sight on
// the page that fills the view. The canvas selects the new note and takes the select tool; the toolbar follows it
// without telling the editor again, which would end the typing.
void HostWindow::placeStickyNote() {
  call("stickyNote", map({{"color", rgb(kStickyYellow[0], kStickyYellow[1], kStickyYellow[2])}}),
       [this](const Json&) { call("editSelectedText", FlutterValue()); });
}

// A page edit waits for no text edit: the text being written is kept first, as a click on the page would keep it,
// and a new box left empty goes. The last state may not show an edit that the click before has just opened, so the
// editor is always asked; without an edit its answer is the state alone.
void HostWindow::afterTextEdit(std::function<void()> then) {
  call("textAction", FlutterValue("commit"), [then = std::move(then)](const Json&) { then(); });
}

// A ruled paper page after the page in view.
void HostWindow::insertPaperPage() {
  afterTextEdit([this] { insertPaperPageNow(); });
}

void HostWindow::insertPaperPageNow() {
  FlutterValue paper = map({{"kind", FlutterValue(1)},
                            {"spacing", FlutterValue(24.0)},
                            {"margin", FlutterValue(36.0)},
                            {"lineWidth", FlutterValue(0.5)},
                            {"background", rgb(1, 1, 1)},
                            {"line", rgb(0.65, 0.75, 0.9)}});
  call("insertPage", map({{"afterPage", FlutterValue(integer(state_, "pageInView"))},
                          {"expectedRevision", FlutterValue(integer(state_, "revision"))},
                          {"paper", paper}}));
}

void HostWindow::search() {
  QString query = search_->text();
  if (query.isEmpty()) {
    searchToken_.clear();
    searchHits_ = 0;
    searchCount_->clear();
    call("clearSearch", FlutterValue());
    return;
  }
  call("search", FlutterValue(query.toStdString()), [this, query](const Json& found) {
    searchedQuery_ = query;
    searchToken_ = found.value("token", std::string());
    searchHits_ = found.contains("matches") && found["matches"].is_array() ? int(found["matches"].size()) : 0;
    searchIndex_ = 0;
    if (searchHits_ == 0) {
      searchCount_->setText(QStringLiteral("Not found"));
      applyState(state_);
      return;
    }
    showSearchResult(0);
  });
}

void HostWindow::showSearchResult(int step) {
  if (searchHits_ == 0) return;
  searchIndex_ = (searchIndex_ + step + searchHits_) % searchHits_;
  call("showSearchResult",
       map({{"token", FlutterValue(searchToken_)}, {"index", FlutterValue(std::int64_t{searchIndex_})}}),
       [this](const Json&) {
         searchCount_->setText(QStringLiteral("%1 of %2").arg(searchIndex_ + 1).arg(searchHits_));
       });
}

// Escape in the search box: the matches go, and the keys go back to the page, where the search has left the view.
void HostWindow::endSearch() {
  const bool searched = !searchToken_.empty() || searchHits_ > 0;
  searchToken_.clear();
  searchedQuery_.clear();
  searchHits_ = 0;
  searchCount_->clear();
  if (!flag(state_, "isOpen") || opening_) return;
  if (searched) call("clearSearch", FlutterValue());
  applyState(state_);
  centralWidget()->setFocus(Qt::OtherFocusReason);
}

// The bookmark button shows whether the page in view is bookmarked, asked again when the page or the page list
// changes.
void HostWindow::refreshBookmark() {
  std::pair<std::int64_t, std::int64_t> shown{integer(state_, "pageInView"), integer(state_, "revision")};
  if (bookmarkShown_ == shown) return;
  bookmarkShown_ = shown;
  call("bookmarks", FlutterValue(), [this, shown](const Json& bookmarks) {
    if (bookmarkShown_ != shown) return;
    showBookmark(bookmarks.is_array() &&
                 std::find(bookmarks.begin(), bookmarks.end(), Json(shown.first)) != bookmarks.end());
  });
}

void HostWindow::showBookmark(bool bookmarked) {
  bookmarked_ = bookmarked;
  QSignalBlocker quiet(bookmark_);
  bookmark_->setChecked(bookmarked);
  bookmark_->setText(bookmarked ? QStringLiteral("Bookmarked") : QStringLiteral("Bookmark"));
  bookmark_->setToolTip(bookmarked ? QStringLiteral("Remove the bookmark of this page")
                                   : QStringLiteral("Bookmark this page"));
}

void HostWindow::toggleBookmark() {
  // The button shows what the editor lists until the change is answered.
  {
    QSignalBlocker quiet(bookmark_);
    bookmark_->setChecked(bookmarked_);
  }
  afterTextEdit([this] {
    call("setBookmark",
         map({{"page", FlutterValue(integer(state_, "pageInView"))}, {"enabled", FlutterValue(!bookmarked_)}}));
  });
}

// The editor's own chooser picks the file; its bytes go back to the editor for the page in view (the state's page
// may be a strip above it), where the picture lands whole.
void HostWindow::insertImage() {
  std::int64_t page = integer(state_, "pageInView");
  call("chooseImage", FlutterValue(), [this, page](const Json& chosen) {
    if (!chosen.is_object() || !chosen.contains("$hex")) return;
    call("insertImage", map({{"bytes", valueFromJson(chosen)}, {"page", FlutterValue(page)}}));
  });
}

// Messages also go to standard error, where a person who started the window from a terminal finds them, with
// their `detail` when they have one; the status bar shows the detail as the message's tooltip.
void HostWindow::showError(const QString& message, const QString& detail) {
  messageIsError_ = true;
  saveError_ = SaveError::none;
  message_->setStyleSheet(QStringLiteral("color: #b00020"));
  message_->setText(message);
  message_->setToolTip(detail);
  std::cerr << "tolvo_host: " << (detail.isEmpty() ? message : detail).toStdString() << '\n';
}

// A call that went well takes its predecessor's error away; the editor's own error stays while its state holds one.
void HostWindow::clearError() {
  if (!messageIsError_) return;
  const QString standing = text(state_, "error");
  if (standing.isEmpty()) {
    showStanding();
  } else {
    message_->setText(standing);
    message_->setToolTip(QString());
  }
}

// What stays in the status bar when no other message is there: why a read-only document is read-only, for as long as
// it is open; otherwise nothing.
void HostWindow::showStanding() {
  if (readOnlyWhy_.isEmpty()) {
    showNotice(QString());
    return;
  }
  messageIsError_ = true;
  message_->setStyleSheet(QStringLiteral("color: #b00020"));
  message_->setText(readOnlyWhy_);
  message_->setToolTip(readOnlyDetail_);
}

// A close that could not save its notes: the message goes once a later save, the autosave too, has kept them.
void HostWindow::showSaveError(const QString& message) {
  showError(message);
  saveError_ = SaveError::shown;
}

void HostWindow::showNotice(const QString& message) {
  messageIsError_ = false;
  message_->setStyleSheet(QString());
  message_->setText(message);
  message_->setToolTip(QString());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == search_ && type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      endSearch();
      return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return QMainWindow::eventFilter(watched, event);
    const bool found = searchHits_ > 0 && search_->text() == searchedQuery_;
    if (!found) {
      search();
    } else {
      showSearchResult(key->modifiers().testFlag(Qt::ShiftModifier) ? -1 : 1);
    }
    return true;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) {
    return QMainWindow::eventFilter(watched, event);
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  QWidget* view = centralWidget();
  // The scroll bars are the view's but not the page's: a press there places nothing.
  if (widget == nullptr || view == nullptr || (widget != view && !view->isAncestorOf(widget)) ||
      qobject_cast<QScrollBar*>(widget) != nullptr || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
    return QMainWindow::eventFilter(watched, event);
  }
  if (type == QEvent::MouseButtonRelease) {
    const bool swallowed = swallowRelease_;
    swallowRelease_ = false;
    return swallowed || QMainWindow::eventFilter(watched, event);
  }
  if (tool_->isEnabled() && toolChoice().name == "stickyNote") {
    swallowRelease_ = true;
    placeStickyNote();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (closed_ || (!flag(state_, "isOpen") && !opening_)) {
    event->accept();
    return;
  }
  event->ignore();
  if (closing_) return;
  closing_ = true;
  // The document is saved and closed before the window goes; a failed save keeps it open unless the user lets the
  // notes go.
  saveBeforeClosing([this] { closeThenQuit(); }, [this](const QString& why) { closeRefused(why); });
}

void HostWindow::libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token) {
  std::optional<Bytes> reply;
  try {
    macos::FlutterMethodCall call = codec::decodeMethodCall(message);
    if (channel == editorChannel(view_) && call.method == "state") applyState(jsonFromValue(call.arguments));
    reply = codec::encodeSuccess(FlutterValue());
  } catch (const std::exception& error) {
    showError(QString::fromUtf8(error.what()));
  }
  // Answered from the event loop: never inside the library's own send.
  QTimer::singleShot(0, this, [this, token, reply = std::move(reply)] { engine_->reply(token, reply); });
}

}  // namespace tolvo_pdf::host
