#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>

#include <map>
#include <memory>
#include <optional>

#include "platform/richtext/layout/NativeListMarkers.h"
#include "platform/richtext/view/TextView.h"

namespace tolvo_pdf::macos {

class TolvoPDFRichTextEditor;
class TolvoPDFEditingTextView;

/// A checklist item of a text view as assistive technology sees it: a checkbox that can be pressed. It belongs to
/// the text it was made for; once the text changes it is disabled and reports no value until the view makes a new
/// one. Registered with Qt's accessibility cache; its view deletes it.
class TolvoPDFChecklistElement : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TolvoPDFChecklistElement(TolvoPDFEditingTextView* textView, QString source, qsizetype paragraphStart, QString label);

  TolvoPDFEditingTextView* textView() const { return textView_; }
  const QString& source() const { return source_; }
  qsizetype paragraphStart() const { return paragraphStart_; }
  /// The item's marker, while it is visible in unchanged text.
  std::optional<NativeListMarker> currentMarker() const;
  bool isAccessibilityEnabled() const;
  bool accessibilityPerformPress();

  // QAccessibleInterface
  bool isValid() const override { return textView_ != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // QAccessibleActionInterface
  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  friend class TolvoPDFEditingTextView;
  TolvoPDFEditingTextView* textView_;
  QString source_;
  qsizetype paragraphStart_;
  QString label_;
};

/// The text view of every view an editor makes: it draws the list markers, toggles checklist items (click on the
/// box, Ctrl+Shift+Return, the accessibility press), routes Tab, Shift+Tab and Return in list items and Ctrl+B,
/// Ctrl+I, Ctrl+U to the editor's commands, and hands Ctrl+Return and Escape to the editor's host. A command that
/// fails is reported through the editor's `onError`, or by a beep. Its editor is weak: without one it draws no
/// markers and toggles nothing.
class TolvoPDFEditingTextView : public TextView {
 public:
  TolvoPDFEditingTextView(TextEditing& editing, std::size_t container);
  ~TolvoPDFEditingTextView() override;

  TolvoPDFRichTextEditor* owner() const { return owner_; }
  void setOwner(TolvoPDFRichTextEditor* owner) { owner_ = owner; }

  std::vector<NativeListMarker> visibleListMarkers() const;
  bool toggleChecklistMarker(const NativeListMarker* marker, bool preserveCaret);
  bool indentList(int direction);
  void applyExplicitAlignment(std::uint32_t alignment);
  void alignLeft() { applyExplicitAlignment(1); }
  void alignCenter() { applyExplicitAlignment(2); }
  void alignRight() { applyExplicitAlignment(3); }
  void alignJustified() { applyExplicitAlignment(4); }

  bool keyDown(QKeyEvent& event) override;
  void mouseDown(QPointF point, int clickCount, Qt::KeyboardModifiers modifiers) override;
  bool cancelOperation() override;
  bool insertTab() override;
  bool insertBacktab() override;
  void insertNewline() override;
  void becameFirstResponder() override;
  std::vector<QAccessibleInterface*> accessibilityChildren() override;
  QAccessibleInterface* accessibilityHitTest(QPointF point);

 protected:
  void drawOverlay(QPainter& painter, const QRectF& dirty) const override;

 private:
  bool performKeyEquivalent(QKeyEvent& event);
  /// Ctrl+B, Ctrl+I, Ctrl+U: the typing style's bold, italic or underline turned over, on the selection.
  void toggleStyle(int key);
  /// Ctrl+Shift+Return: the checklist item that holds the caret; false when none does.
  bool toggleChecklistAtCaret();
  void report(const std::exception& failure) const;
  template <typename Command>
  bool reporting(Command&& command);

  TolvoPDFRichTextEditor* owner_ = nullptr;
  QString checklistSource_;
  void retire(TolvoPDFChecklistElement* element);

  // Elements are registered with Qt's accessibility cache, which owns them; the view deletes them through it.
  std::map<qsizetype, TolvoPDFChecklistElement*> checklistElements_;
  std::vector<TolvoPDFChecklistElement*> retired_;  // kept (disabled) while a client may still hold them
};

}  // namespace tolvo_pdf::macos
