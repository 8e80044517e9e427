/*
 * Each call builds a new editor on the stored messenger and passes on the current Flutter view,
 * null once that is gone.
 */
#include "platform/plugin/editor/TPDesktopFactory.h"

#include "platform/plugin/editor/TPDesktopEditor.h"

namespace tolvo_pdf::macos {

std::shared_ptr<QWidget> TPDesktopFactory::create(std::int64_t viewIdentifier, const FlutterValue&) {
  std::shared_ptr<TPDesktopEditor> editor = TPDesktopEditor::create(viewIdentifier, messenger_);
  editor->setFlutterView(flutterView_.data());
  return editor;
}

}  // namespace tolvo_pdf::macos
