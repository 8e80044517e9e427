/*
 * Sends real Qt key and input method events to an editor and checks the text and selection that
 * result. The random test applies each step twice, once as an event and once to a simple list of
 * graphemes, and compares the two after every step; a step that changed one side alone would make
 * all later comparisons meaningless. It then undoes everything and redoes everything, and expects
 * the first and last states back. The fixture does not create the editor, so a test must do that
 * before it sends an event.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <random>

#include "QtFixture.h"
#include "platform/richtext/editor/TolvoPDFEditingTextView.h"
#include "platform/richtext/editor/TolvoPDFRichTextEditor.h"

namespace tolvo_pdf::macos {
namespace {

// Each of these is one grapheme, so that the reference below can count in graphemes.
const QString kGraphemes[] = {QStringLiteral("a"),
                              QStringLiteral("b"),
                              QStringLiteral(" "),
                              QStringLiteral("\u00e9"),
                              QStringLiteral("\U0001F600"),
                              QStringLiteral("e\u0301"),
                              QStringLiteral("\U0001F469\u200D\U0001F4BB"),
                              QStringLiteral("\t")};

/// The plain-string reference: graphemes and a selection counted in graphemes.
struct Reference {
  std::vector<QString> graphemes;
  // Anchor and focus are gaps between graphemes, from 0 to the number of graphemes. The focus may
  // lie before the anchor, as after Shift+Left.
  std::size_t anchor = 0;
  std::size_t focus = 0;

  QString text() const {
    QString all;
    for (const QString& g : graphemes) all += g;
    return all;
  }
  // Turns a grapheme index into the UTF-16 offset the editor uses. With "a", U+1F600 and "b",
  // index 2 gives 1 + 2 = 3. The index must not exceed the number of graphemes.
  qsizetype offset(std::size_t index) const {
    qsizetype units = 0;
    for (std::size_t i = 0; i < index; ++i) units += graphemes[i].size();
    return units;
  }
  // The range loses the direction: anchor 2 with focus 0 equals anchor 0 with focus 2. A wrong
  // direction in the editor shows up later, when a shifted arrow moves the wrong end.
  CharacterRange selection() const {
    std::size_t from = std::min(anchor, focus);
    std::size_t to = std::max(anchor, focus);
    return {offset(from), offset(to) - offset(from)};
  }
  // Every edit of the reference passes through here. With a bare caret the erase removes nothing,
  // and with an empty list this is a plain deletion. The caret ends up behind what was inserted.
  void replaceSelection(const std::vector<QString>& with) {
    std::size_t from = std::min(anchor, focus);
    std::size_t to = std::max(anchor, focus);
    graphemes.erase(graphemes.begin() + static_cast<std::ptrdiff_t>(from),
                    graphemes.begin() + static_cast<std::ptrdiff_t>(to));
    graphemes.insert(graphemes.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
    anchor = focus = from + with.size();
  }
};

/// The clipboard as other programs fill it: separators of every kind and controls among the graphemes.
struct Paste {
  QString clipboard;
  std::vector<QString> inserted;  // what the text should receive
};

class EditorEvents : public ::testing::Test {
 protected:
  void SetUp() override { testing::application(); }

  // sendEvent delivers before it returns, so a test can compare the state right after it, and the
  // event can live on the stack.
  void send(QEvent& event) { QCoreApplication::sendEvent(editor->view(), &event); }
  // The text, not the key code, says what is typed, which is why the tests pass Key_A along with
  // an emoji or a whole string.
  void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
    send(press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
    send(release);
  }

  // Builds what goes on the clipboard and what should arrive, piece by piece. Three kinds of
  // separator all arrive as a line feed, and the two controls arrive as nothing.
  Paste randomPaste() {
    Paste paste;
    int pieces = 1 + below(5);
    for (int i = 0; i < pieces; ++i) {
      // Values 4 and 5 both reach the default, so a third of the pieces are ordinary graphemes.
      switch (below(6)) {
        case 0:
          paste.clipboard += QStringLiteral("\r\n");
          paste.inserted.push_back(QStringLiteral("\n"));
          break;
        case 1:
          // No piece begins with a line feed, so a lone CR cannot merge with its neighbour into a
          // CR LF and upset the count.
          paste.clipboard += QStringLiteral("\r");
          paste.inserted.push_back(QStringLiteral("\n"));
          break;
        case 2:
          paste.clipboard += QChar(0x2029);
          paste.inserted.push_back(QStringLiteral("\n"));
          break;
        case 3:
          paste.clipboard += QChar(0x01);
          paste.clipboard += QChar(0x85);
          break;  // refused controls
        default: {
          const QString& g = kGraphemes[below(std::size(kGraphemes))];
          paste.clipboard += g;
          paste.inserted.push_back(g);
        }
      }
    }
    return paste;
  }

  // The distribution includes both ends, hence n - 1. n must be at least 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  void step(Reference& reference) {
    std::size_t count = reference.graphemes.size();
    // Three of the thirteen values type a character, so that the text tends to grow and the other
    // steps have something to work on.
    switch (below(13)) {
      case 0:
      case 1:
      case 2: {
        // The - 1 leaves out the tab, which must therefore stay the last entry of kGraphemes.
        // Pasting draws from the full array.
        const QString& g = kGraphemes[below(std::size(kGraphemes) - 1)];
        key(Qt::Key_A, Qt::NoModifier, g);
        reference.replaceSelection({g});
        break;
      }
      case 3:
        key(Qt::Key_Backspace);
        // A bare caret is first widened over the grapheme before it, then the selection is
        // deleted. At the start of the text nothing is widened and nothing goes.
        if (reference.anchor == reference.focus && reference.focus > 0) reference.anchor = reference.focus - 1;
        reference.replaceSelection({});
        break;
      case 4:
        key(Qt::Key_Delete);
        if (reference.anchor == reference.focus && reference.focus < count) reference.anchor = reference.focus + 1;
        reference.replaceSelection({});
        break;
      case 5: {
        bool shift = below(2);
        key(Qt::Key_Left, shift ? Qt::ShiftModifier : Qt::NoModifier);
        // An unshifted arrow on a selection collapses it to the edge on that side and moves no
        // further: a selection from 2 to 5 leaves the caret at 2, not at 1.
        if (!shift && reference.anchor != reference.focus) {
          reference.anchor = reference.focus = std::min(reference.anchor, reference.focus);
        } else {
          // The focus moves by one whole grapheme and stops at the start. Under Shift the anchor
          // stays, so the selection may shrink, vanish or turn round.
          if (reference.focus > 0) --reference.focus;
          if (!shift) reference.anchor = reference.focus;
        }
        break;
      }
      case 6: {
        bool shift = below(2);
        key(Qt::Key_Right, shift ? Qt::ShiftModifier : Qt::NoModifier);
        if (!shift && reference.anchor != reference.focus) {
          reference.anchor = reference.focus = std::max(reference.anchor, reference.focus);
        } else {
          if (reference.focus < count) ++reference.focus;
          if (!shift) reference.anchor = reference.focus;
        }
        break;
      }
      case 7:
        key(Qt::Key_Return);
        reference.replaceSelection({QStringLiteral("\n")});
        break;
      case 8: {
        Paste paste = randomPaste();
        QGuiApplication::clipboard()->setText(paste.clipboard);
        key(Qt::Key_V, Qt::ControlModifier);
        // A paste made up of refused controls must leave the selected text in place instead of
        // replacing it with nothing.
        if (!paste.inserted.empty()) reference.replaceSelection(paste.inserted);
        break;
      }
      case 9: {
        // A composition: two preedit steps, then the commit.
        QString commit = kGraphemes[below(std::size(kGraphemes) - 1)];
        // The cursor attribute holds the position within the preedit text, then a nonzero length
        // that makes the cursor visible.
        QInputMethodEvent first(QStringLiteral("k"), {{QInputMethodEvent::Cursor, 1, 1, {}}});
        send(first);
        QInputMethodEvent second(QStringLiteral("ka"), {{QInputMethodEvent::Cursor, 2, 1, {}}});
        send(second);
        EXPECT_TRUE(editor->hasMarkedText());
        // The last event has an empty preedit, which ends the composition, and carries the final
        // text. The reference ignores both preedit strings and takes the commit alone.
        QInputMethodEvent done;
        done.setCommitString(commit);
        send(done);
        reference.replaceSelection({commit});
        break;
      }
      case 10: {
        static const int kStyleKeys[] = {Qt::Key_B, Qt::Key_I, Qt::Key_U};
        // Styles change no characters, so the reference stays as it is. The snapshots compared
        // after undo and redo do cover them.
        key(kStyleKeys[below(3)], Qt::ControlModifier);
        break;
      }
      case 11:
        key(Qt::Key_A, Qt::ControlModifier);
        // The focus goes to the end, so a following Shift+Left gives up the last grapheme, not the
        // first.
        reference.anchor = 0;
        reference.focus = count;
        break;
      case 12:
        key(Qt::Key_Home, Qt::ControlModifier);
        reference.anchor = reference.focus = 0;
        break;
    }
  }

  std::unique_ptr<TolvoPDFRichTextEditor> editor;
  // The test framework builds a new fixture for each test, so the sequence starts from the same
  // seed every time.
  std::mt19937 random{7};
};

TEST_F(EditorEvents, RandomEventsMatchAPlainStringAndUndoAllRedoAllRestore) {
  for (int round = 0; round < 12; ++round) {
    // Each round gets a new editor while the random sequence runs on, so the twelve rounds of 40
    // steps differ.
    editor = std::make_unique<TolvoPDFRichTextEditor>(text::RichText());
    std::vector<QString> errors;
    editor->onError = [&](const QString& message) { errors.push_back(message); };
    Reference reference;
    text::RichText initial = editor->snapshot();
    CharacterRange initialSelection = editor->editing().selection();
    for (int i = 0; i < 40; ++i) {
      step(reference);
      ASSERT_EQ(editor->editing().storage().string(), reference.text()) << "round " << round << " step " << i;
      ASSERT_EQ(editor->editing().selection(), reference.selection()) << "round " << round << " step " << i;
    }
    // The message is evaluated just when the check fails, that is when errors has a first element
    // to read.
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    text::RichText final = editor->snapshot();
    CharacterRange finalSelection = editor->editing().selection();
    int undos = 0;
    while (editor->undoManager().canUndo()) {
      key(Qt::Key_Z, Qt::ControlModifier);
      // Ends the test if undoing never runs out. 40 steps should come nowhere near 400 undo steps.
      ASSERT_LT(++undos, 400);
    }
    EXPECT_TRUE(editor->snapshot() == initial) << "round " << round;
    EXPECT_EQ(editor->editing().selection(), initialSelection);
    while (editor->undoManager().canRedo()) key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(editor->snapshot() == final) << "round " << round;  // trailing style included
    // If the last steps merely moved the caret, the selection expected here is the moved one, not
    // the one the last edit left.
    EXPECT_EQ(editor->editing().selection(), finalSelection);
  }
}

TEST_F(EditorEvents, TypingCoalescesIntoOneStepUntilTheCaretMoves) {
  editor = std::make_unique<TolvoPDFRichTextEditor>(text::RichText());
  for (QChar c : QStringLiteral("hello")) key(Qt::Key_A, Qt::NoModifier, QString(c));
  // Backspace joins the typing step instead of opening its own, so five letters and one deletion
  // make a single step.
  key(Qt::Key_Backspace);
  EXPECT_EQ(editor->undoManager().undoCount(), 1u);
  EXPECT_EQ(editor->undoManager().undoActionName(), QStringLiteral("Typing"));
  // The caret goes from 4 to 3 in "hell", which closes the step. The X is then a step of its own,
  // and the first undo removes it alone.
  key(Qt::Key_Left);
  key(Qt::Key_A, Qt::NoModifier, QStringLiteral("X"));
  EXPECT_EQ(editor->editing().storage().string(), QStringLiteral("helXl"));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor->editing().storage().string(), QStringLiteral("hell"));
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor->editing().storage().string(), QString());
}

TEST_F(EditorEvents, DeletionTakesWholeGraphemes) {
  editor = std::make_unique<TolvoPDFRichTextEditor>(text::RichText());
  QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  // In UTF-16 units this is 1 for x, 8 for the family, 2 for the accented e and 4 for the flag.
  // The deletions below must take such groups whole.
  key(Qt::Key_A, Qt::NoModifier, QStringLiteral("x") + family + QStringLiteral("e\u0301\U0001F1EB\U0001F1F7"));
  key(Qt::Key_Backspace);  // the flag: two regional indicators
  EXPECT_EQ(editor->editing().storage().string(), QStringLiteral("x") + family + QStringLiteral("e\u0301"));
  key(Qt::Key_Backspace);
  key(Qt::Key_Left);
  EXPECT_EQ(editor->editing().selection().location, 1);  // over the whole family sequence
  // Removes all 8 units of the family with one key, where deleting a single code point would leave
  // a joiner and two people behind.
  key(Qt::Key_Delete);
  EXPECT_EQ(editor->editing().storage().string(), QStringLiteral("x"));
}

// Word deletion stops at word starts and ends inside a paragraph, and takes a paragraph's line feed alone.
TEST_F(EditorEvents, WordDeletionStopsAtWordsAndLineFeeds) {
  editor = std::make_unique<TolvoPDFRichTextEditor>(text::RichText());
  key(Qt::Key_A, Qt::NoModifier, QStringLiteral("one two, three"));
  key(Qt::Key_Return);
  key(Qt::Key_A, Qt::NoModifier, QStringLiteral("four"));
  TextEditing& editing = editor->editing();
  // A reference, so each check below reads the string as the last deletion left it.
  const QString& text = editing.storage().string();
  editing.deleteWordBackward();
  EXPECT_EQ(text, QStringLiteral("one two, three\n"));
  editing.deleteWordBackward();
  EXPECT_EQ(text, QStringLiteral("one two, three"));
  // Takes "three" and stops at the start of that word, so the comma and space before it stay.
  editing.deleteWordBackward();
  EXPECT_EQ(text, QStringLiteral("one two, "));
  editing.setSelection({3, 0});
  editing.deleteWordForward();  // the space and on to the end of "two"
  EXPECT_EQ(text, QStringLiteral("one, "));
  editing.setSelection({1, 2});
  editing.deleteWordForward();  // a selection goes whole
  EXPECT_EQ(text, QStringLiteral("o, "));
  EXPECT_EQ(editing.selection(), (CharacterRange{1, 0}));
}

}  // namespace
}  // namespace tolvo_pdf::macos
