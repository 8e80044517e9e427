/*
 * Turns PDF bytes into immutable assets named by their hash and gathers them into sets under one
 * byte budget. `load` makes every check before an asset exists, so a holder of one can rely on its
 * page count and sizes. In a set, `total_` equals the summed size of the distinct assets, which
 * lets the constructor and `adding` test the budget before each insertion.
 */
#include "core/archive/catalog/PDFAssets.h"

#include <cmath>

#include "core/archive/catalog/CatalogPage.h"
#include "core/base/Error.h"
#include "core/drawing/Identity.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::drawing {

std::string assetPassword(const AssetPassword& password, const std::string& key) {
  // Calling an empty `std::function` would throw `std::bad_function_call`, hence the test.
  return password ? password(key) : std::string();
}

PDFAssetPtr PDFAsset::load(Bytes bytes, const std::string& password) {
  require(!bytes.empty() && bytes.size() <= kMaxPDFAssetBytes, "Invalid PDF asset size");
  // The hash must be taken before `bytes` is moved into the document below.
  std::string key = dataSHA256(bytes);
  // The document reads the very buffer that the asset keeps, so the bytes are never copied.
  Document document(std::move(bytes), password);
  int count = document.pageCount();
  require(count >= 1 && static_cast<std::size_t>(count) <= kMaxPDFAssetPages, "Invalid PDF asset page count");
  std::vector<PageSize> sizes;
  sizes.reserve(static_cast<std::size_t>(count));
  for (int page = 0; page < count; ++page) {
    PageSize size = document.pageSize(page);
    auto valid = [](double side) { return std::isfinite(side) && side > 0 && side <= kMaxCatalogPageSide; };
    require(valid(size.width) && valid(size.height), "Invalid PDF asset page geometry");
    sizes.push_back(size);
  }
  // `Key` is private to the class: the constructor is public so that `make_shared` can reach it,
  // yet outside code cannot name the tag it asks for.
  return std::make_shared<const PDFAsset>(Key{}, document.ownedSourceBytes(), std::move(key), std::move(sizes));
}

PDFAssets::PDFAssets(const std::vector<PDFAssetPtr>& assets) {
  require(assets.size() <= kMaxPDFAssets, "PDF asset count exceeded");
  for (const PDFAssetPtr& asset : assets) {
    require(asset != nullptr, "Missing PDF asset");
    // Skipped before the budget test, so a repeated asset costs nothing.
    if (assets_.contains(asset->key())) continue;
    // `total_` stays within the maximum, so the difference cannot wrap. With 500 MiB held, an
    // asset of exactly 12 MiB still fits and one byte more throws.
    require(asset->bytes().size() <= kMaxPDFAssetBytes - total_, "Owned PDF asset byte budget exceeded");
    assets_.emplace(asset->key(), asset);
    total_ += asset->bytes().size();
  }
}

const PDFAssetPtr& PDFAssets::at(const std::string& key) const {
  auto found = assets_.find(key);
  require(found != assets_.end(), "Referenced PDF asset is missing");
  return found->second;
}

PDFAssets PDFAssets::adding(const PDFAssets& other) const {
  // Works on a copy, so a budget error halfway through leaves this set unchanged.
  PDFAssets merged = *this;
  for (const auto& [key, asset] : other.assets_) {
    if (merged.assets_.contains(key)) continue;
    require(merged.assets_.size() < kMaxPDFAssets && asset->bytes().size() <= kMaxPDFAssetBytes - merged.total_,
            "Owned PDF asset budget exceeded");
    merged.assets_.emplace(key, asset);
    merged.total_ += asset->bytes().size();
  }
  return merged;
}

}  // namespace tolvo_pdf::drawing
