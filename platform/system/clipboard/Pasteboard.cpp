#include "platform/system/clipboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>

namespace tolvo_pdf::macos {
namespace {

QString typeName(std::string_view type) { return QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())); }

QByteArray bytesOf(ByteSpan data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

/// The system clipboard. Its change count follows the clipboard's own change signal, so changes made by other
/// programs count too. The clipboard belongs to the application: when the process makes another application, the
/// count follows the new clipboard, and the switch itself counts as a change.
class SystemPasteboard final : public Pasteboard {
 public:
  bool offers(std::string_view type) const override {
    const QMimeData* contents = clipboard()->mimeData();
    return contents && contents->hasFormat(typeName(type));
  }

  std::optional<Bytes> data(std::string_view type, std::size_t limit) const override {
    const QMimeData* contents = clipboard()->mimeData();
    if (!contents || !contents->hasFormat(typeName(type))) return std::nullopt;
    const QByteArray bytes = contents->data(typeName(type));
    // The size is known before anything is copied out of the clipboard's own buffer.
    if (static_cast<std::size_t>(bytes.size()) > limit) return std::nullopt;
    return Bytes(bytes.begin(), bytes.end());
  }

  WriteResult writeItem(std::string_view type, ByteSpan data) override {
    auto* item = new QMimeData();
    item->setData(typeName(type), bytesOf(data));
    QClipboard* board = clipboard();
    board->clear();
    board->setMimeData(item);
    const QMimeData* written = board->mimeData();
    if (!written || !written->hasFormat(typeName(type)) ||
        static_cast<std::size_t>(written->data(typeName(type)).size()) != data.size()) {
      board->clear();
      return WriteResult::failed;
    }
    return WriteResult::written;
  }

  void writeStringItem(const std::string& text, std::span<const Representation> alongside) override {
    QClipboard* board = clipboard();
    board->clear();
    if (alongside.empty()) {
      board->setText(QString::fromStdString(text));
      return;
    }
    auto* item = new QMimeData();
    item->setText(QString::fromStdString(text));
    for (const Representation& representation : alongside)
      item->setData(typeName(representation.type), bytesOf(representation.data));
    board->setMimeData(item);
  }

  std::uint64_t changeCount() const override {
    clipboard();
    return changes_;
  }

 private:
  /// The current application's clipboard, watched for changes.
  QClipboard* clipboard() const {
    QClipboard* current = QGuiApplication::clipboard();
    if (watched_ != current) {
      if (watching_) ++changes_;
      watching_ = true;
      watched_ = current;
      QObject::connect(current, &QClipboard::dataChanged, current, [this] { ++changes_; });
    }
    return current;
  }

  mutable QPointer<QClipboard> watched_;
  mutable bool watching_ = false;
  mutable std::uint64_t changes_ = 0;
};

}  // namespace

Pasteboard& Pasteboard::general() {
  static SystemPasteboard* board = new SystemPasteboard();
  return *board;
}

}  // namespace tolvo_pdf::macos
