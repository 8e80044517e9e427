#include "platform/system/pasteboard/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>

namespace tolvo_pdf::macos {
namespace {

QString mimeType(const std::string& type) { return QString::fromStdString("application/x-" + type); }

/// The Qt clipboard counts no changes itself, so the count follows its change signal, which every change of the
/// contents sends, ours and other programs' alike.
class GeneralPasteboard final : public Pasteboard {
 public:
  GeneralPasteboard() {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++count_; });
  }

  std::int64_t changeCount() const override { return count_; }

  void clearContents() override { QGuiApplication::clipboard()->clear(); }

  bool writeItem(const Item& item) override {
    auto* data = new QMimeData();
    for (const auto& [type, bytes] : item) {
      data->setData(mimeType(type),
                    QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
  }

  std::optional<Bytes> dataForType(const std::string& type) const override {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(mimeType(type))) return std::nullopt;
    const QByteArray bytes = data->data(mimeType(type));
    return Bytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size());
  }

 private:
  std::int64_t count_ = 0;
};

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
  // Never destroyed: its signal connection outlives every caller.
  static auto* const pasteboard = new std::shared_ptr<Pasteboard>(std::make_shared<GeneralPasteboard>());
  return *pasteboard;
}

}  // namespace tolvo_pdf::macos
