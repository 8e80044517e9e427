/*
 * Binds a page catalog to the PDFs its pages are taken from and moves pages between such
 * documents. Changes that touch both catalog and assets build the new values as locals, run
 * `validateAssets` over them together and only then move them into the members. Copying cuts new
 * PDFs and points the copied pages at them in a payload; pasting merges the payload's assets and
 * inserts its pages under fresh ids. A snapshot holds the current pages with what they need, and
 * restoring one goes through the same constructors and checks.
 */
#include "core/archive/catalog/OwnedPageDocument.h"

#include <map>
#include <set>

#include "core/base/Error.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::drawing {
namespace {

// The asset rule: every PDF page among the retained pages has its asset, a page index within it and its size.
// Returns the keys in use.
std::set<std::string> validateAssets(const PageCatalog& catalog, const PDFAssets& assets) {
  std::set<std::string> used;
  // Retained pages include those held only by undo or redo commands, so stepping through the
  // history cannot bring back a page whose PDF is missing.
  for (const auto& page : catalog.retainedPages()) {
    const auto* source = std::get_if<PDFPageSource>(&page->backing);
    if (!source) continue;
    // `at` throws for an unknown key, so this lookup is also the check that the asset exists.
    const PDFAsset& asset = *assets.at(source->assetKey);
    // Page indices start at 0: an asset of 3 pages accepts 0 to 2. The lookup below relies on this
    // bound.
    require(source->page < asset.pageSizes().size(), "Owned PDF page index out of range");
    const PageSize& size = asset.pageSizes()[source->page];
    require(sameSinglePrecisionSide(page->size.width, size.width) &&
                sameSinglePrecisionSide(page->size.height, size.height),
            "Owned PDF page geometry differs");
    used.insert(source->assetKey);
  }
  return used;
}

std::vector<CatalogPage> pageValues(const CatalogPageList& pages) {
  std::vector<CatalogPage> values;
  values.reserve(pages.size());
  for (const auto& page : pages) values.push_back(*page);
  return values;
}

PDFAssets assetsOf(const std::set<std::string>& keys, const PDFAssets& from) {
  std::vector<PDFAssetPtr> kept;
  kept.reserve(keys.size());
  // The new set shares the asset objects, so no PDF bytes are copied; a key absent from `from`
  // throws.
  for (const std::string& key : keys) kept.push_back(from.at(key));
  return PDFAssets(kept);
}

}  // namespace

// Kept out of line: GCC 12 at -O2 vectorises two inlined round trips on neighbouring fields (a width and a
// height) and then drops both conversions, so the sides would come back unrounded.
[[gnu::noinline]] double singlePrecisionSide(double side) { return static_cast<double>(static_cast<float>(side)); }

// Only the catalog side is rounded; `pdfSide` must hold a single-precision value already. A
// catalog side of 595.3 rounds to 595.29998779296875 and matches a PDF side of that value, while a
// `pdfSide` of 595.3 itself would not match.
bool sameSinglePrecisionSide(double catalogSide, double pdfSide) { return singlePrecisionSide(catalogSide) == pdfSide; }

PageTransferPayload::PageTransferPayload(std::vector<CatalogPage> pages, PDFAssets assets,
                                         PageTransferOmissions omissions)
    : catalog_(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard),
      assets_(std::move(assets)),
      omissions_(omissions) {
  // Every key in use is known to be in `assets_`, so equal counts mean equal sets. Two assets with
  // pages that use just one give 1 against 2 and throw.
  require(validateAssets(catalog_, assets_).size() == assets_.size(), "Page payload contains unreferenced PDF assets");
}

OwnedPageDocument::OwnedPageDocument(PageCatalog catalog, PDFAssets assets, std::optional<std::string> primary)
    : catalog_(std::move(catalog)), assets_(std::move(assets)), primary_(std::move(primary)) {
  validateAssets(catalog_, assets_);
  // Called only for its throw when the primary key has no asset; the result is not needed.
  if (primary_) assets_.at(*primary_);
}

void OwnedPageDocument::update(PageCatalog catalog) {
  // The new catalog is checked against the assets already held, so a page that needs another PDF
  // is refused here. Assets that fall out of use stay until `trimUnusedAssets`.
  validateAssets(catalog, assets_);
  catalog_ = std::move(catalog);
}

bool OwnedPageDocument::replaceBackgrounds(const std::vector<std::pair<PageId, PageBacking>>& backings,
                                           const PDFAssets& added) {
  PageCatalog changed = catalog_;
  if (!changed.setBackings(backings)) return false;
  PDFAssets merged = assets_.adding(added);
  // Checked against the merged set because the new backings may point into `added`, while the
  // history still holds pages with the old backings and needs the old assets.
  validateAssets(changed, merged);
  catalog_ = std::move(changed);
  assets_ = std::move(merged);
  return true;
}

std::vector<PageId> OwnedPageDocument::paste(const PageTransferPayload& payload, std::optional<PageId> before) {
  PDFAssets merged = assets_.adding(payload.assets());
  PageCatalog changed = catalog_;
  // The insertion works on value copies and gives them new ids, so the payload is left as it was
  // and can be pasted again.
  std::vector<PageId> ids = changed.insertPages(pageValues(payload.catalog().pages()), before);
  validateAssets(changed, merged);
  catalog_ = std::move(changed);
  assets_ = std::move(merged);
  return ids;
}

void OwnedPageDocument::trimUnusedAssets() {
  std::set<std::string> keys = validateAssets(catalog_, assets_);
  // The primary asset may back no page at all, so its key has to be added by hand or the trim
  // would drop it.
  if (primary_) keys.insert(*primary_);
  assets_ = assetsOf(keys, assets_);
}

PageTransferPayload copyCatalogPages(const PageCatalog& catalog, const PDFAssets& assets,
                                     const std::vector<PageId>& selected, const AssetPassword& password) {
  require(!selected.empty() && selected.size() <= kMaxCatalogPages, "No valid pages to copy");
  std::set<PageId> wanted;
  // Duplicates must be refused here, because the count comparison after the loop takes each
  // selected id to stand for one page.
  for (PageId id : selected) require(wanted.insert(id).second, "Duplicate selected page");

  std::vector<CatalogPage> taken;
  // For each source key, the positions in `taken` of its pages. A position is recorded just before
  // its page is appended, when `taken.size()` is still the index that page will get.
  std::map<std::string, std::vector<std::size_t>> bySource;
  for (const auto& page : catalog.pages()) {
    if (!wanted.contains(page->id)) continue;
    if (const auto* source = std::get_if<PDFPageSource>(&page->backing))
      bySource[source->assetKey].push_back(taken.size());
    taken.push_back(*page);
  }
  // Only ids found in the catalog reach `taken`: selecting pages 5 and 9 where only 5 exists gives
  // 1 against 2 and throws.
  require(taken.size() == selected.size(), "Unknown selected page");
  // A temporary catalog puts the selection through the page and asset checks before a password is
  // asked for or a PDF is cut.
  validateAssets(PageCatalog(taken, kCatalogHistoryLimits, DrawingAdmission::standard), assets);

  PageTransferOmissions omissions;
  std::vector<PDFAssetPtr> kept;
  std::set<std::string> keptKeys;
  std::uint64_t keptBytes = 0;
  for (const auto& [key, positions] : bySource) {
    const PDFAsset& asset = *assets.at(key);
    std::vector<int> indices;
    indices.reserve(positions.size());
    // The order of `indices` follows `positions`, which is what lets page i of the cut PDF be
    // matched with `positions[i]` below. With positions 0 and 2 taken from source pages 3 and 7,
    // `taken[0]` ends up at page 0 of the cut and `taken[2]` at page 1.
    for (std::size_t position : positions)
      indices.push_back(static_cast<int>(std::get<PDFPageSource>(taken[position].backing).page));
    std::string secret = assetPassword(password, key);
    PDFPageCopyResult copy = Document::copyPages(asset.bytes(), indices, secret);
    omissions += copy.omissions;
    PDFAssetPtr cut = PDFAsset::load(std::move(copy.bytes), secret);
    for (std::size_t i = 0; i < positions.size(); ++i) taken[positions[i]].backing = PDFPageSource{cut->key(), i};
    // Cuts with identical bytes share a key. The pages are re-pointed before this test, so a
    // repeated cut can be dropped without being stored or charged twice.
    if (!keptKeys.insert(cut->key()).second) continue;
    // `keptBytes` never exceeds the maximum, so the subtraction cannot wrap around, as a sum
    // compared with the limit might.
    require(cut->bytes().size() <= kMaxPDFAssetBytes - keptBytes, "Copied PDF asset byte budget exceeded");
    keptBytes += cut->bytes().size();
    kept.push_back(std::move(cut));
  }
  // The payload's constructor checks the re-pointed pages again, now against the page counts and
  // sizes of the cut PDFs.
  return PageTransferPayload(std::move(taken), PDFAssets(kept), omissions);
}

OwnedPageSnapshot captureOwnedPageSnapshot(const OwnedPageDocument& document) {
  std::set<std::string> keys;
  if (document.primary()) keys.insert(*document.primary());
  // Reads `pages()` and not `retainedPages()`, so assets needed only by the history are left out.
  for (const auto& page : document.catalog().pages())
    if (const auto* source = std::get_if<PDFPageSource>(&page->backing)) keys.insert(source->assetKey);
  return {document.catalog().pages(), assetsOf(keys, document.assets()), document.primary()};
}

OwnedPageDocument restoreOwnedPageSnapshot(const OwnedPageSnapshot& snapshot) {
  // A snapshot is a plain struct that can be filled in freely, so its count and pointers are
  // checked before they are used.
  require(!snapshot.pages.empty() && snapshot.pages.size() <= kMaxCatalogPages, "Invalid owned page snapshot count");
  std::vector<CatalogPage> pages;
  pages.reserve(snapshot.pages.size());
  for (const auto& page : snapshot.pages) {
    require(page != nullptr, "Missing owned snapshot page");
    pages.push_back(*page);
  }
  PageCatalog catalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard);
  return OwnedPageDocument(std::move(catalog), snapshot.assets, snapshot.primary);
}

}  // namespace tolvo_pdf::drawing
