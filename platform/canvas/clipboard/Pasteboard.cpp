/*
 * Implements the pasteboard interface on Qt's application clipboard, using the type strings as
 * MIME format names. Writes are read back to find out whether they took effect, and a single
 * shared instance counts change signals for as long as the process runs.
 */
#include "platform/canvas/clipboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

namespace tolvo_pdf::macos {
namespace {

// The length is passed along because a string_view need not end in a NUL.
QString typeName(std::string_view type) { return QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())); }

/// The system clipboard. Its change count follows the clipboard's own change signal, so changes made by other
/// programs count too.
class SystemPasteboard final : public Pasteboard {
 public:
  SystemPasteboard() {
    // The lambda holds a bare this and nothing disconnects it, so the object has to outlive the
    // clipboard's signals; general() never deletes it.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changes_; });
  }

  bool offers(std::string_view type) const override {
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
    return contents && contents->hasFormat(typeName(type));
  }

  std::optional<Bytes> data(std::string_view type, std::size_t limit) const override {
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
    if (!contents || !contents->hasFormat(typeName(type))) return std::nullopt;
    const QByteArray bytes = contents->data(typeName(type));
    // The size is known before anything is copied out of the clipboard's own buffer.
    if (static_cast<std::size_t>(bytes.size()) > limit) return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
  }

  WriteResult writeItem(std::string_view type, ByteSpan data) override {
    auto* item = new QMimeData();
    item->setData(typeName(type),
                  QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The clipboard takes ownership of item. setMimeData returns nothing, so success is judged by
    // reading back the format and the byte count; the bytes themselves are not compared.
    clipboard->setMimeData(item);
    const QMimeData* written = clipboard->mimeData();
    if (!written || !written->hasFormat(typeName(type)) ||
        static_cast<std::size_t>(written->data(typeName(type)).size()) != data.size()) {
      // Leaves an empty clipboard rather than a doubtful item.
      clipboard->clear();
      return WriteResult::failed;
    }
    return WriteResult::written;
  }

  void writeString(const std::string& text) override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
  }

  std::uint64_t changeCount() const override { return changes_; }

 private:
  std::uint64_t changes_ = 0;
};

}  // namespace

Pasteboard& Pasteboard::general() {
  // Never destroyed, so no destructor runs after the application object has gone. The first call
  // needs an existing QGuiApplication, and changes are counted from then on.
  static SystemPasteboard* board = new SystemPasteboard();
  return *board;
}

}  // namespace tolvo_pdf::macos
