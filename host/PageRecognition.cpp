/*
 * Turns one page into selectable text through a chain of calls: the languages on offer, then the
 * page's raster, then the reading, each begun in the success callback of the one before. A busy
 * flag spans the whole chain and keeps a second one from starting; each failure callback ends in
 * the same method, which clears the flag and tells the person. The callbacks capture this object,
 * so it must outlive any call still under way.
 */
#include "host/PageRecognition.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "host/WindowMessages.h"

namespace tolvo_pdf::host {

namespace {

// The recogniser reads up to eight languages at once; the person's own comes first.
constexpr std::size_t kLanguages = 8;

// A key that is absent or holds another type reads as 0, so an incomplete state never throws here.
std::int64_t integer(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_number_integer() ? state[key].get<std::int64_t>() : 0;
}

bool flag(const Json& state, const char* key) {
  return state.contains(key) && state[key].is_boolean() && state[key].get<bool>();
}

// The languages to read with: the person's language when the recogniser knows it, else English, else the first.
Json chosenLanguages(const Json& offered) {
  std::vector<std::string> known;
  if (offered.is_array()) {
    for (const Json& language : offered) {
      if (language.is_string()) known.push_back(language.get<std::string>());
    }
  }
  Json chosen = Json::array();
  for (const std::string& wanted : {QLocale::system().bcp47Name().toStdString(), std::string("en-US")}) {
    // Both languages are kept when both are offered: a "de-DE" system gives de-DE, then en-US. On
    // an "en-US" system the second pass finds the name already chosen and skips it.
    if (std::find(known.begin(), known.end(), wanted) != known.end() && !chosen.contains(wanted)) {
      chosen.push_back(wanted);
    }
  }
  // Stays empty only when no language was offered at all, which the caller treats as a failure.
  if (chosen.empty() && !known.empty()) chosen.push_back(known.front());
  while (chosen.size() > kLanguages) chosen.erase(chosen.end() - 1);
  return chosen;
}

}  // namespace

PageRecognition::PageRecognition(QWidget* window, ChannelCall editor, ChannelCall ocr, Tell tell)
    : QObject(window),
      window_(window),
      editor_(std::move(editor)),
      ocr_(std::move(ocr)),
      tell_(std::move(tell)),
      action_(new QAction(QStringLiteral("Recognise the &Text of This Page"), this)) {
  connect(action_, &QAction::triggered, this, [this] { recognise(); });
  // An empty state has no "isOpen", so the action starts disabled until a state with an open
  // document arrives.
  follow(Json::object());
}

void PageRecognition::follow(const Json& state) {
  // The state is stored even during a reading, so that following it again at the end enables the
  // action by the latest state and not by the one the reading began with.
  state_ = state;
  action_->setEnabled(!busy_ && flag(state, "isOpen") && !flag(state, "accessSuspended"));
}

void PageRecognition::fail(const QString& sentence) {
  // Cleared before the state is followed again, since the action's enabling depends on it.
  busy_ = false;
  follow(state_);
  tell_(sentence, true);
}

// The language data first: without it there is nothing to read with, whatever the page.
void PageRecognition::recognise() {
  if (busy_ || !flag(state_, "isOpen")) return;
  // From here each path must end in a failure or in the final callback of the reading; a path that
  // did neither would leave the action disabled.
  busy_ = true;
  follow(state_);
  // The page is fixed now and passed down the chain: a reading begun on page 3 still asks for and
  // names page 3 if the view has moved to page 5 meanwhile.
  const std::int64_t page = integer(state_, "page");
  tell_(QStringLiteral("Reading the text of page %1…").arg(page), false);
  ocr_(
      "capabilities", FlutterValue(),
      [this, page](const Json& capabilities) {
        const Json languages = chosenLanguages(capabilities.contains("languages") ? capabilities["languages"] : Json());
        if (languages.empty()) {
          fail(describeRecognitionFailure("capabilities", Json()));
          return;
        }
        // Unlike the page, the epoch and revision are taken from the state as it stands when the
        // languages arrive, so they are the latest published ones.
        editor_(
            "ocrRaster",
            mapOf({{"page", FlutterValue(page)},
                   {"expectedEpoch", FlutterValue(integer(state_, "pageRemovalEpoch"))},
                   {"expectedRevision", FlutterValue(integer(state_, "revision"))}}),
            [this, languages, page](const Json& raster) { read(raster, languages, page); },
            [this](const Json& answer) { fail(describeRecognitionFailure("ocrRaster", answer)); });
      },
      [this](const Json& answer) { fail(describeRecognitionFailure("capabilities", answer)); });
}

void PageRecognition::read(const Json& raster, const Json& languages, std::int64_t page) {
  ocr_(
      "recognize",
      mapOf({{"requestId", FlutterValue(freshRequestId())},
             {"png", valueFromJson(raster["png"])},
             {"width", FlutterValue(integer(raster, "width"))},
             {"height", FlutterValue(integer(raster, "height"))},
             {"languages", valueFromJson(languages)}}),
      [this, page](const Json& recognised) {
        // The reading is over whether or not it found text, so the action is freed before the
        // result is examined.
        busy_ = false;
        follow(state_);
        QStringList lines;
        if (recognised.contains("lines") && recognised["lines"].is_array()) {
          for (const Json& line : recognised["lines"]) {
            if (line.contains("text") && line["text"].is_string()) {
              lines.push_back(QString::fromStdString(line["text"].get<std::string>()).trimmed());
            }
          }
        }
        // Lines were trimmed above, so those of spaces alone are empty by now and go: "Total " and
        // "  " leave one line, and a page of blanks counts as having no text.
        lines.removeAll(QString());
        if (lines.isEmpty()) {
          tell_(QStringLiteral("No printed text was found on page %1.").arg(page), false);
          return;
        }
        showText(lines.join(QLatin1Char('\n')), page);
        tell_(lines.size() == 1 ? QStringLiteral("Recognised 1 line of text on page %1.").arg(page)
                                : QStringLiteral("Recognised %1 lines of text on page %2.").arg(lines.size()).arg(page),
              false);
      },
      [this](const Json& answer) { fail(describeRecognitionFailure("recognize", answer)); });
}

// One window for the text read last, beside the document; it can be selected and copied from there.
void PageRecognition::showText(const QString& text, std::int64_t page) {
  // The dialog deletes itself on closing and the guarded pointer then turns null, so the next
  // reading builds a new one; a dialog still open is reused with its text replaced.
  if (shown_ == nullptr) {
    auto* dialog = new QDialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(dialog);
    view->setReadOnly(true);
    view->setObjectName(QStringLiteral("recognisedText"));
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so its click arrives as the box's rejected signal.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(520, 420);
    shown_ = dialog;
  }
  shown_->setWindowTitle(QStringLiteral("Recognised text of page %1").arg(page));
  // Only the dialog is kept, so its text view is found by object name; the name must match the one
  // given at creation, or the lookup returns null.
  shown_->findChild<QPlainTextEdit*>(QStringLiteral("recognisedText"))->setPlainText(text);
  shown_->show();
  shown_->raise();
}

}  // namespace tolvo_pdf::host
