#include "host/HostWindow.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "host/DocumentFile.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::host {

namespace {

namespace codec = macos::standard_codec;

constexpr char kEditorViewType[] = "tolvo_pdf/editor";
constexpr char kEditorChannel[] = "tolvo_pdf/editor/1";
constexpr std::int64_t kEditorView = 1;
constexpr double kMarkerWidthLimit = 8;
constexpr double kEraserRadius = 12;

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

}  // namespace

HostWindow::HostWindow(const Library& library, const HostFacts& facts, std::string pdfPath)
    : pdfPath_(std::move(pdfPath)),
      engine_(std::make_unique<Engine>(library, facts,
                                       [this](const std::string& channel, ByteSpan message, std::uint64_t token) {
                                         libraryCalled(channel, message, token);
                                       })),
      memberId_(qEnvironmentVariable("USER", QStringLiteral("local")).toStdString()) {
  setWindowTitle(QStringLiteral("Tolvo PDF"));
  // A page at a readable size, but never taller or wider than the screen it opens on.
  QSize size(1000, 1200);
  if (QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableSize() * 0.9);
  resize(size);
  buildToolbar();
  // The view belongs to the library: the window only lends it a place, and hands it back before it goes.
  setCentralWidget(engine_->createView(kEditorViewType, kEditorView));
  applyState(Json::object());
}

HostWindow::~HostWindow() {
  if (centralWidget() != nullptr) {
    takeCentralWidget();
    engine_->disposeView(kEditorView);
  }
}

void HostWindow::buildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("Tools"));
  bar->setMovable(false);
  tool_ = new QComboBox(bar);
  for (const auto& [name, label] : kTools) tool_->addItem(QString::fromUtf8(label), QString::fromUtf8(name));
  connect(tool_, &QComboBox::currentIndexChanged, this, [this] { sendTool(); });
  bar->addWidget(tool_);
  colour_ = new QToolButton(bar);
  colour_->setText(QStringLiteral("Colour"));
  connect(colour_, &QToolButton::clicked, this, [this] { chooseColour(); });
  bar->addWidget(colour_);
  width_ = new QDoubleSpinBox(bar);
  width_->setRange(0.5, 40);
  width_->setSingleStep(0.5);
  width_->setValue(2);
  width_->setPrefix(QStringLiteral("Width "));
  connect(width_, &QDoubleSpinBox::editingFinished, this, [this] { sendTool(); });
  bar->addWidget(width_);
  bar->addSeparator();
  // Closing from the keyboard goes the same way as the window's close button: the document is closed first.
  auto* closeWindow = new QAction(QStringLiteral("Close"), this);
  closeWindow->setShortcuts({QKeySequence::Close, QKeySequence::Quit});
  closeWindow->setShortcutContext(Qt::WindowShortcut);
  connect(closeWindow, &QAction::triggered, this, [this] { close(); });
  addAction(closeWindow);
  undo_ = bar->addAction(QStringLiteral("Undo"), this, [this] { call("undo", FlutterValue()); });
  undo_->setShortcut(QKeySequence::Undo);
  redo_ = bar->addAction(QStringLiteral("Redo"), this, [this] { call("redo", FlutterValue()); });
  redo_->setShortcut(QKeySequence::Redo);
  bar->addSeparator();
  page_ = new QLabel(bar);
  bar->addWidget(page_);
  insertPage_ = bar->addAction(QStringLiteral("Insert paper page"), this, [this] { insertPaperPage(); });
  bookmark_ = bar->addAction(QStringLiteral("Bookmark"), this, [this] { toggleBookmark(); });
  bar->addSeparator();
  // Page text writes flowing text on the page; otherwise the text tool writes boxes.
  pageText_ = bar->addAction(QStringLiteral("Page text"));
  pageText_->setCheckable(true);
  connect(pageText_, &QAction::toggled, this,
          [this](bool on) { call("textInputMode", FlutterValue(on ? "page" : "textBox")); });
  image_ = bar->addAction(QStringLiteral("Image"), this, [this] { insertImage(); });
  bar->addSeparator();
  search_ = new QLineEdit(bar);
  search_->setPlaceholderText(QStringLiteral("Search"));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(180);
  connect(search_, &QLineEdit::returnPressed, this, [this] { search(); });
  bar->addWidget(search_);
  previousHit_ = bar->addAction(QStringLiteral("Previous"), this, [this] { showSearchResult(-1); });
  nextHit_ = bar->addAction(QStringLiteral("Next"), this, [this] { showSearchResult(1); });
  bar->addSeparator();
  saveState_ = new QLabel(bar);
  bar->addWidget(saveState_);
  error_ = new QLabel(bar);
  error_->setStyleSheet(QStringLiteral("color: #b00020"));
  bar->addWidget(error_);
}

void HostWindow::start() {
  try {
    pdf_ = std::make_shared<const Bytes>(readDocumentFile(pdfPath_));
  } catch (const std::runtime_error& error) {
    showError(QString::fromUtf8(error.what()));
    return;
  }
  // The document is known by its contents: the same file opened from elsewhere shows the same notes.
  documentId_ = sha256Hex(
      QByteArray::fromRawData(reinterpret_cast<const char*>(pdf_->data()), static_cast<qsizetype>(pdf_->size())));
  FlutterValue scope = map({{"document", FlutterValue(sha256Hex(QByteArray("document:") + documentId_.c_str()))},
                            {"source", FlutterValue(documentId_)},
                            {"legacy", FlutterValue(sha256Hex(QByteArray("legacy:") + documentId_.c_str()))}});
  call("prepareAnnotationObjects",
       map({{"bytes", FlutterValue::bytes(pdf_)},
            {"memberId", FlutterValue(memberId_)},
            {"documentId", FlutterValue(documentId_)},
            {"scope", scope}}),
       [this](const Json& preparation) { prepared(preparation); });
}

void HostWindow::prepared(const Json& preparation) {
  FlutterValue objects =
      map({{"token", valueFromJson(preparation["token"])}, {"scope", valueFromJson(preparation["scope"])}});
  FlutterValue::Map arguments = map({{"bytes", FlutterValue::bytes(pdf_)},
                                     {"memberId", FlutterValue(memberId_)},
                                     {"documentId", FlutterValue(documentId_)},
                                     {"annotationObjects", objects},
                                     {"screenCaptureAllowed", FlutterValue(true)}})
                                    .map();
  if (preparation.contains("root") && preparation["root"].is_object()) {
    arguments.emplace_back(FlutterValue("initialObjectRoot"), valueFromJson(preparation["root"]));
  }
  // The toolbar shows a tool from the start: the editor draws with that one, not one of its own choosing.
  call("open", FlutterValue(std::move(arguments)), [this](const Json&) { sendTool(); });
}

void HostWindow::call(const std::string& method, FlutterValue arguments, std::function<void(const Json&)> done,
                      std::function<void()> failed) {
  Bytes message = codec::encodeMethodCall({method, std::move(arguments)});
  engine_->send(kEditorChannel, message,
                [this, method, done = std::move(done), failed = std::move(failed)](std::optional<Bytes> reply) {
                  Json answer =
                      jsonFromReply(reply ? codec::decodeReply(ByteSpan(*reply)) : codec::decodeReply(std::nullopt));
                  if (answer.contains("error") || answer.contains("notImplemented")) {
                    showError(answer.contains("error")
                                  ? QString::fromStdString(
                                        answer["error"].value("message", std::string("The editor refused ") + method))
                                  : QStringLiteral("This editor cannot %1").arg(QString::fromStdString(method)));
                    if (failed) failed();
                    return;
                  }
                  error_->clear();
                  const Json& result = answer["result"];
                  if (result.is_object() && result.contains("isOpen")) applyState(result);
                  if (done) done(result);
                });
}

void HostWindow::applyState(const Json& state) {
  state_ = state;
  bool editable = flag(state, "isOpen") && !flag(state, "readOnlyPreview") && !flag(state, "accessSuspended");
  for (QWidget* control :
       {static_cast<QWidget*>(tool_), static_cast<QWidget*>(colour_), static_cast<QWidget*>(width_)}) {
    control->setEnabled(editable);
  }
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
  search_->setEnabled(flag(state, "isOpen") && flag(state, "supportsSearch"));
  previousHit_->setEnabled(search_->isEnabled() && searchHits_ > 1);
  nextHit_->setEnabled(search_->isEnabled() && searchHits_ > 1);
  page_->setText(flag(state, "isOpen")
                     ? QStringLiteral("Page %1 of %2").arg(integer(state, "page")).arg(integer(state, "pages"))
                     : QString());
  saveState_->setText(text(state, "saveState"));
  QString error = text(state, "error");
  if (!error.isEmpty()) error_->setText(error);
}

void HostWindow::sendTool() {
  std::string name = tool_->currentData().toString().toStdString();
  double width = width_->value();
  if (name == "marker" || name == "tape") width = std::min(width, kMarkerWidthLimit);
  call("tool", map({{"tool", FlutterValue(name)},
                    {"color", rgb(red_, green_, blue_)},
                    {"width", FlutterValue(width)},
                    {"strokePattern", FlutterValue(0)},
                    {"tapePattern", FlutterValue(0)},
                    {"eraserRadius", FlutterValue(kEraserRadius)}}));
}

void HostWindow::chooseColour() {
  QColor chosen = QColorDialog::getColor(QColor::fromRgbF(red_, green_, blue_), this);
  if (!chosen.isValid()) return;
  red_ = chosen.redF();
  green_ = chosen.greenF();
  blue_ = chosen.blueF();
  sendTool();
}

// A ruled paper page after the page in view.
void HostWindow::insertPaperPage() {
  FlutterValue paper = map({{"kind", FlutterValue(1)},
                            {"spacing", FlutterValue(24.0)},
                            {"margin", FlutterValue(36.0)},
                            {"lineWidth", FlutterValue(0.5)},
                            {"background", rgb(1, 1, 1)},
                            {"line", rgb(0.65, 0.75, 0.9)}});
  call("insertPage", map({{"afterPage", FlutterValue(integer(state_, "page"))},
                          {"expectedRevision", FlutterValue(integer(state_, "revision"))},
                          {"paper", paper}}));
}

void HostWindow::search() {
  QString query = search_->text();
  if (query.isEmpty()) {
    searchToken_.clear();
    searchHits_ = 0;
    call("clearSearch", FlutterValue());
    return;
  }
  call("search", FlutterValue(query.toStdString()), [this](const Json& found) {
    searchToken_ = found.value("token", std::string());
    searchHits_ = found.contains("matches") && found["matches"].is_array() ? int(found["matches"].size()) : 0;
    searchIndex_ = 0;
    if (searchHits_ == 0) {
      showError(QStringLiteral("Not found"));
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
       map({{"token", FlutterValue(searchToken_)}, {"index", FlutterValue(std::int64_t{searchIndex_})}}));
}

// The bookmark of the page in view, set or cleared by what the editor lists.
void HostWindow::toggleBookmark() {
  std::int64_t page = integer(state_, "page");
  call("bookmarks", FlutterValue(), [this, page](const Json& bookmarks) {
    bool marked = bookmarks.is_array() && std::find(bookmarks.begin(), bookmarks.end(), Json(page)) != bookmarks.end();
    call("setBookmark", map({{"page", FlutterValue(page)}, {"enabled", FlutterValue(!marked)}}));
  });
}

// The editor's own chooser picks the file; its bytes go back to the editor for the page in view.
void HostWindow::insertImage() {
  std::int64_t page = integer(state_, "page");
  call("chooseImage", FlutterValue(), [this, page](const Json& chosen) {
    if (!chosen.is_object() || !chosen.contains("$hex")) return;
    call("insertImage", map({{"bytes", valueFromJson(chosen)}, {"page", FlutterValue(page)}}));
  });
}

void HostWindow::showError(const QString& message) { error_->setText(message); }

void HostWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  if (closing_) return;
  closing_ = true;
  // The document is closed, and its notes saved, before the window goes; a failed save keeps it open.
  call(
      "close", FlutterValue(),
      [this](const Json&) {
        closed_ = true;
        takeCentralWidget();
        engine_->disposeView(kEditorView);
        QTimer::singleShot(0, this, [this] { close(); });
      },
      [this] { closeRefused(); });
}

// The notes could not be saved: the document stays open and editable unless the user lets it go.
void HostWindow::closeRefused() {
  closing_ = false;
  auto choice = QMessageBox::warning(
      this, QStringLiteral("Tolvo PDF"),
      QStringLiteral("%1\n\nClose anyway? Changes since the last save are lost.").arg(error_->text()),
      QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Cancel);
  if (choice != QMessageBox::Close) return;
  closed_ = true;
  takeCentralWidget();
  engine_->disposeView(kEditorView);
  close();
}

void HostWindow::libraryCalled(const std::string& channel, ByteSpan message, std::uint64_t token) {
  std::optional<Bytes> reply;
  try {
    macos::FlutterMethodCall call = codec::decodeMethodCall(message);
    if (channel == kEditorChannel && call.method == "state") applyState(jsonFromValue(call.arguments));
    reply = codec::encodeSuccess(FlutterValue());
  } catch (const std::exception& error) {
    showError(QString::fromUtf8(error.what()));
  }
  // Answered from the event loop: never inside the library's own send.
  QTimer::singleShot(0, this, [this, token, reply = std::move(reply)] { engine_->reply(token, reply); });
}

}  // namespace tolvo_pdf::host
