#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

/// The view type under which the host embeds editors.
inline constexpr char kEditorViewType[] = "tolvo_pdf/editor";

/// Makes one `TPDesktopEditor` for every editor platform view of the host, on the plug-in's messenger, and hands
/// it the host's Flutter view. Keeps no list of what it made. Main thread only.
class TPDesktopFactory final : public FlutterPlatformViewFactory {
 public:
  const std::shared_ptr<FlutterBinaryMessenger>& messenger() const { return messenger_; }
  void setMessenger(std::shared_ptr<FlutterBinaryMessenger> messenger) { messenger_ = std::move(messenger); }
  /// Held weakly: empty once the host drops its view.
  QWidget* flutterView() const { return flutterView_.data(); }
  void setFlutterView(QWidget* view) { flutterView_ = view; }

  /// A new editor on the channel of `viewIdentifier`; the creation arguments are never read.
  std::shared_ptr<QWidget> create(std::int64_t viewIdentifier, const FlutterValue& arguments) override;

 private:
  std::shared_ptr<FlutterBinaryMessenger> messenger_;
  QPointer<QWidget> flutterView_;
};

}  // namespace tolvo_pdf::macos
