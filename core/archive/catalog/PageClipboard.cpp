/*
 * Packs a page transfer payload into one checksummed block of bytes and unpacks it again. Writing
 * works out the size of the whole block first, then appends header, catalog and assets, and last a
 * hash over all that precedes it. Reading compares that hash before it parses a field, keeps the
 * assets as views into the input until they match the keys the pages name, and only then loads
 * them. Both directions rely on the same field order and constants, so a change to one must be
 * made in the other.
 */
#include "core/archive/catalog/PageClipboard.h"

#include <map>
#include <set>

#include "core/archive/catalog/CatalogArchive.h"
#include "core/base/Bytes.h"
#include "core/base/Error.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::string_view kMagic = "TOLVOPAG";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kTrailerBytes = 64;
constexpr std::size_t kKeyBytes = 64;
// Magic, version, two counters, the two length fields and the trailer; and the key and count of an asset.
constexpr std::uint64_t kFixedBytes = 100;
constexpr std::uint64_t kAssetRecordBytes = 72;
const char* const kTooLarge = "Page clipboard exceeds 128 MiB";
const char* const kTruncated = "Truncated page clipboard";

}  // namespace

std::vector<std::uint8_t> encodePageClipboard(const PageTransferPayload& payload) {
  std::vector<std::uint8_t> catalog = encodePageCatalog(payload.catalog());
  // A catalog of 1000 bytes with two assets gives 1000 + 72 * 2 + 100 = 1244; the asset contents
  // are counted separately.
  std::uint64_t estimate = catalog.size() + kAssetRecordBytes * payload.assets().size() + kFixedBytes;
  // The first test guards the second: with an estimate above the limit, the unsigned subtraction
  // would wrap to a huge allowance.
  require(estimate <= kMaxPageClipboardBytes && payload.assets().totalBytes() <= kMaxPageClipboardBytes - estimate,
          kTooLarge);

  ByteWriter out(static_cast<std::size_t>(estimate + payload.assets().totalBytes()));
  out.bytes(kMagic);
  out.u32(kVersion);
  out.u64(payload.omissions().destinations);
  out.u64(payload.omissions().annotationRelationships);
  out.u32(static_cast<std::uint32_t>(catalog.size()));
  out.bytes(catalog);
  out.u32(static_cast<std::uint32_t>(payload.assets().size()));
  for (const auto& [key, asset] : payload.assets()) {
    out.bytes(key);
    out.u64(asset->bytes().size());
    out.bytes(asset->bytes());
  }
  // Hashed before it is appended, so the trailer covers every byte but its own.
  std::string trailer = dataSHA256(out.data());
  out.bytes(trailer);
  // The estimate is exact, so this holds whenever it passed; it stays as the format's own bound.
  require(out.size() <= kMaxPageClipboardBytes, kTooLarge);
  return out.take();
}

PageTransferPayload decodePageClipboard(std::span<const std::uint8_t> bytes, const AssetPassword& password) {
  require(bytes.size() >= kMinPageClipboardBytes && bytes.size() <= kMaxPageClipboardBytes,
          "Invalid page clipboard size");
  // The minimum size of 100 checked above keeps this subtraction of 64 from wrapping.
  ByteSpan body = bytes.first(bytes.size() - kTrailerBytes);
  require(equalBytes(asBytes(dataSHA256(body)), bytes.last(kTrailerBytes)), "Page clipboard checksum mismatch");

  ByteReader in(body, kTruncated);
  in.expect(kMagic, "Unsupported page clipboard format");
  require(in.u32() == kVersion, "Unsupported page clipboard format");
  PageTransferOmissions omissions;
  omissions.destinations = in.u64();
  omissions.annotationRelationships = in.u64();

  std::uint32_t catalogLength = in.u32();
  require(catalogLength <= kMaxPageCatalogBytes, "Page clipboard catalog exceeds limit");
  PageCatalog catalog = decodePageCatalog(in.bytes(catalogLength), kCatalogHistoryLimits);

  std::uint32_t count = in.u32();
  require(count <= kMaxPDFAssets, "Page clipboard asset count exceeded");
  // The values are views into `bytes`, so collecting the records copies no asset content.
  std::map<std::string, ByteSpan> records;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    ByteSpan keyBytes = in.bytes(kKeyBytes);
    std::string key(keyBytes.begin(), keyBytes.end());
    std::uint64_t size = in.u64();
    // `total` stays within the limit after each round, so the subtraction cannot wrap. An empty
    // asset is refused.
    require(size >= 1 && size <= kMaxPDFAssetBytes - total, "Invalid page clipboard asset size");
    require(size <= in.remaining(), kTruncated);
    total += size;
    ByteSpan asset = in.bytes(static_cast<std::size_t>(size));
    require(dataSHA256(asset) == key && records.emplace(key, asset).second,
            "Invalid or duplicate page clipboard asset");
  }
  in.expectEnd("Unexpected page clipboard trailing data");

  std::set<std::string> used;
  for (const auto& page : catalog.pages())
    if (const auto* source = std::get_if<PDFPageSource>(&page->backing)) used.insert(source->assetKey);
  // Equal counts plus the lookup below prove that both sets of keys are the same. Records {a, b}
  // against pages using {a, c} pass the count and fail on c.
  require(used.size() == records.size(), "Page clipboard contains missing or unused assets");
  for (const std::string& key : used) require(records.contains(key), "Page clipboard asset is missing");

  std::vector<PDFAssetPtr> assets;
  assets.reserve(records.size());
  // The map iterates in ascending key order, which fixes the order in which passwords are asked
  // for.
  for (const auto& [key, record] : records)
    assets.push_back(PDFAsset::load(Bytes(record.begin(), record.end()), assetPassword(password, key)));
  std::vector<CatalogPage> pages;
  pages.reserve(catalog.pageCount());
  for (const auto& page : catalog.pages()) pages.push_back(*page);
  return PageTransferPayload(std::move(pages), PDFAssets(assets), omissions);
}

}  // namespace tolvo_pdf::drawing
