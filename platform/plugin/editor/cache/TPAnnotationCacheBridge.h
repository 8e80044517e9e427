#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/system/channel/FlutterRegistrar.h"

namespace tolvo_pdf::macos {

class TPDesktopEditor;

/// The channel "tolvo_pdf/annotation_cache": editors without a view (headless), made and released on request, for
/// storing annotations that the host downloads. At most two live at a time; their identities count down from -1
/// and are never given out twice. The bridge holds the only reference to each. Main thread only.
class TPAnnotationCacheBridge final : public FlutterPlugin {
 public:
  static constexpr char kChannel[] = "tolvo_pdf/annotation_cache";
  static constexpr std::size_t kMaxSessions = 2;
  static constexpr std::int64_t kLowestIdentity = -2147483648LL;

  /// Creates the bridge and makes it the delegate of its channel; the registrar keeps it.
  static void registerWithRegistrar(FlutterPluginRegistrar& registrar);

  explicit TPAnnotationCacheBridge(std::shared_ptr<FlutterBinaryMessenger> messenger);

  /// "create": the new editor's identity, or "Annotation download storage is busy". "release" {"id"}: closes the
  /// editor through its own "close" and forgets it; a failed close is answered and the editor stays live.
  void handleMethodCall(const FlutterMethodCall& call, FlutterResult result) override;

  const std::map<std::int64_t, std::shared_ptr<TPDesktopEditor>>& sessions() const { return sessions_; }
  std::int64_t nextIdentity() const { return nextIdentity_; }

 private:
  void create(FlutterResult result);
  void release(const FlutterValue& arguments, FlutterResult result);

  std::shared_ptr<FlutterBinaryMessenger> messenger_;
  std::map<std::int64_t, std::shared_ptr<TPDesktopEditor>> sessions_;
  std::int64_t nextIdentity_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvo_pdf::macos
