#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/drawing/Geometry.h"

namespace tolvo_pdf::drawing {

constexpr std::uint64_t kMaxPDFAssetBytes = 536870912;
constexpr std::size_t kMaxPDFAssetPages = 10000;
constexpr std::size_t kMaxPDFAssets = 10000;

/// The password of the PDF asset with a given key; an empty function stands for the empty password.
using AssetPassword = std::function<std::string(const std::string& key)>;

/// The password that `password` gives for `key`: the empty string when it is empty.
std::string assetPassword(const AssetPassword& password, const std::string& key);

/// One PDF kept as bytes and named by the SHA-256 of its bytes, with the sizes of its pages. Made only by `load`,
/// shared through `std::shared_ptr<const PDFAsset>` and never changed; it keeps no open document. May be read
/// from any thread.
class PDFAsset {
  struct Key {};

 public:
  /// Checks PDF bytes (1 byte to 512 MiB, 1..10000 pages, each side finite and in (0, 65536]) by opening them with
  /// `password`, and wraps them. A missing or wrong password throws `PasswordError`.
  static std::shared_ptr<const PDFAsset> load(Bytes bytes, const std::string& password);

  PDFAsset(Key, std::shared_ptr<const Bytes> bytes, std::string key, std::vector<PageSize> pageSizes)
      : bytes_(std::move(bytes)), key_(std::move(key)), pageSizes_(std::move(pageSizes)) {}

  const Bytes& bytes() const { return *bytes_; }
  /// The bytes, shared rather than copied (for composition sources).
  const std::shared_ptr<const Bytes>& sharedBytes() const { return bytes_; }
  /// `dataSHA256` of the bytes: the asset's identity and the `assetKey` of every page taken from it.
  const std::string& key() const { return key_; }
  /// One size a page, as the engine reports it.
  const std::vector<PageSize>& pageSizes() const { return pageSizes_; }

 private:
  std::shared_ptr<const Bytes> bytes_;
  std::string key_;
  std::vector<PageSize> pageSizes_;
};

using PDFAssetPtr = std::shared_ptr<const PDFAsset>;

/// A set of PDF assets keyed by their identity, at most 10000 of them and 512 MiB of bytes together. A value:
/// copies share the assets. Every walk over it is in key order.
class PDFAssets {
 public:
  using Map = std::map<std::string, PDFAssetPtr>;

  PDFAssets() = default;
  /// The assets of `assets`; of equal keys the first is kept and counted once.
  explicit PDFAssets(const std::vector<PDFAssetPtr>& assets);

  /// Throws "Referenced PDF asset is missing" for an unknown key.
  const PDFAssetPtr& at(const std::string& key) const;
  bool contains(const std::string& key) const { return assets_.contains(key); }
  /// A copy with every asset of `other` whose key is new to it; the assets of this set win.
  PDFAssets adding(const PDFAssets& other) const;

  std::size_t size() const { return assets_.size(); }
  bool empty() const { return assets_.empty(); }
  std::uint64_t totalBytes() const { return total_; }
  Map::const_iterator begin() const { return assets_.begin(); }
  Map::const_iterator end() const { return assets_.end(); }

 private:
  Map assets_;
  std::uint64_t total_ = 0;
};

}  // namespace tolvo_pdf::drawing
