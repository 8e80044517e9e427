#include "platform/system/pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QPointer>

namespace tolvo_pdf::macos {
namespace {

QString mimeType(const std::string& type) { return QString::fromStdString("application/x-" + type); }

/// The Qt clipboard counts no changes itself, so the count follows its change signal, which every change of the
/// contents sends, ours and other programs' alike.
class GeneralPasteboard final : public ItemPasteboard {
 public:
  explicit GeneralPasteboard(QClipboard* clipboard) : clipboard_(clipboard) {
    QObject::connect(clipboard, &QClipboard::dataChanged, [this] { ++count_; });
  }

  const QPointer<QClipboard>& clipboard() const { return clipboard_; }

  std::int64_t changeCount() const override { return count_; }

  void clearContents() override {
    if (clipboard_) clipboard_->clear();
  }

  bool writeItem(const Item& item) override {
    auto* data = new QMimeData();
    for (const auto& [type, bytes] : item) {
      data->setData(mimeType(type),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    if (!clipboard_) {
      delete data;
      return false;
    }
    clipboard_->setMimeData(data);
    return true;
  }

  std::optional<Bytes> dataForType(const std::string& type) const override {
    const QMimeData* data = clipboard_ ? clipboard_->mimeData() : nullptr;
    if (!data || !data->hasFormat(mimeType(type))) return std::nullopt;
    const QByteArray bytes = data->data(mimeType(type));
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
  }

 private:
  QPointer<QClipboard> clipboard_;
  std::int64_t count_ = 0;
};

}  // namespace

std::shared_ptr<ItemPasteboard> ItemPasteboard::general() {
  // One a clipboard: an application object made after the last one went away has a clipboard of its own. Never
  // destroyed, since callers may hold it to the end of the program.
  static auto* const current = new std::shared_ptr<GeneralPasteboard>();
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!*current || (*current)->clipboard() != clipboard) *current = std::make_shared<GeneralPasteboard>(clipboard);
  return *current;
}

}  // namespace tolvo_pdf::macos
