/*
 * Keeps the text toolbar's settings in the host, so that they outlast any single overlay. Each
 * setter stores its value and passes it to the overlay if one is open, and a new overlay gets the
 * stored values through `configureTextFavorites`. Callbacks installed on an overlay check that the
 * host is alive and that this overlay is still its current one.
 */
#include "core/text/TextFavorites.h"
#include "platform/canvas/PDFCanvas.h"
#include "platform/canvas/text/RichTextHost.h"

namespace tolvo_pdf::macos {

void RichTextHost::setTextToolbarConfiguration(const text::TextToolbarConfiguration& configuration) {
  // Validation comes first, so a configuration it rejects by throwing changes neither the stored
  // value nor the open toolbar.
  text::validateTextToolbarConfiguration(configuration);
  toolbarConfiguration_ = configuration;
  if (!overlay_) return;
  overlay_->setToolbarConfiguration(configuration);
  if (flowDraft_) revealPageTextCaret();
}

void RichTextHost::setTextToolbarIconProvider(TolvoPDFRichTextOverlay::IconProvider provider) {
  iconProvider_ = std::move(provider);
  // Passes the member, because the parameter has already been moved from.
  if (overlay_) overlay_->setToolbarIconProvider(iconProvider_);
}

void RichTextHost::setTextStylePresets(const std::vector<TextStylePreset>& presets) {
  validateTextStylePresets(presets);
  presets_ = presets;
  if (overlay_) overlay_->setTextStylePresets(presets);
}

void RichTextHost::setTextFavorites(const std::vector<text::CharacterStyle>& favorites) {
  text::validateTextFavorites(favorites);
  favorites_ = favorites;
  if (overlay_) overlay_->setTextFavorites(favorites);
}

void RichTextHost::setOpenTextLink(std::function<void(const std::string&)> open) {
  // Stored with the canvas callbacks, where the idle link menu finds the same handler.
  canvas_.callbacks().openTextLink = std::move(open);
  if (overlay_) configureTextLink(*overlay_);
}

void RichTextHost::configureTextLink(TolvoPDFRichTextOverlay& overlay) {
  if (!canvas_.callbacks().openTextLink) {
    overlay.openTextLink = nullptr;
    return;
  }
  // The overlay's callback holds the host weakly, so it neither extends the host's life nor
  // reaches a host that is gone.
  std::weak_ptr<RichTextHost*> weak = alive_;
  QPointer<TolvoPDFRichTextOverlay> which(&overlay);
  overlay.openTextLink = [weak, which](const QString& address) {
    const auto alive = weak.lock();
    if (!alive || !*alive || !which || (*alive)->overlay_.data() != which.data()) return;
    // The handler is read at the time of the click, so one replaced after this setup is still
    // honoured.
    const auto& open = (*alive)->canvas_.callbacks().openTextLink;
    if (open) open(address.toStdString());
  };
}

void RichTextHost::configureTextFavorites(TolvoPDFRichTextOverlay& overlay) {
  // Style presets are not part of this setup; only the toolbar, icons, favourites and link handler
  // are.
  overlay.setToolbarConfiguration(toolbarConfiguration_);
  overlay.setToolbarIconProvider(iconProvider_);
  overlay.setTextFavorites(favorites_);
  configureTextLink(overlay);
  std::weak_ptr<RichTextHost*> weak = alive_;
  QPointer<TolvoPDFRichTextOverlay> which(&overlay);
  overlay.textFavoritesChanged = [weak, which](const std::vector<text::CharacterStyle>& favorites) {
    const auto alive = weak.lock();
    // Favourites of a toolbar that has since closed are not the host's any more.
    if (!alive || !*alive || !which || (*alive)->overlay_.data() != which.data()) return;
    RichTextHost& host = **alive;
    // Favourites coming from the toolbar pass the same check as those set from outside, before
    // they replace the stored ones.
    text::validateTextFavorites(favorites);
    host.favorites_ = favorites;
    if (host.textFavoritesChanged) host.textFavoritesChanged(host.favorites_);
  };
}

}  // namespace tolvo_pdf::macos
