/*
 * Turns the pages of a catalog into placements for the PDF composer and, for export, writes the
 * marks and turns the pages of the composed result. One path takes a single source PDF that its
 * pages name by digest; the other gathers owned assets through a registry as pages call for them.
 * Placements keep the catalog's order, so a catalog page index is also the page index in the
 * composed document, which the marks and rotations rely on. The export functions run their checks
 * before any composition starts.
 */
#include "core/archive/catalog/CompositionSources.h"

#include <map>

#include "core/archive/catalog/OwnedPageDocument.h"
#include "core/base/Error.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::drawing {
namespace {

// The template that PDF-page placements carry; composition draws no paper for them.
PaperTemplate placementPaper() {
  return {.kind = 0, .spacing = 24, .margin = 24, .lineWidth = 0.5, .background = {1, 1, 1}, .line = {0.75, 0.8, 0.9}};
}

PageSize singlePrecision(PageSize size) { return {singlePrecisionSide(size.width), singlePrecisionSide(size.height)}; }

// Composition sources by asset key, each registered once, in the order of first use.
class SourceRegistry {
 public:
  // Keeps references only, so the assets and the password callback must outlive the registry.
  SourceRegistry(const PDFAssets& assets, const AssetPassword& password) : assets_(assets), password_(password) {}

  // The first request for a key fetches its password and appends the source; later ones return the
  // recorded position. Keys A, B, A give 0, 1, 0.
  std::size_t index(const std::string& key) {
    if (auto known = indices_.find(key); known != indices_.end()) return known->second;
    const PDFAssetPtr& asset = assets_.at(key);
    sources_.push_back({asset->sharedBytes(), assetPassword(password_, key)});
    indices_.emplace(key, sources_.size() - 1);
    return sources_.size() - 1;
  }
  const std::vector<PDFCompositionSource>& sources() const { return sources_; }

 private:
  const PDFAssets& assets_;
  const AssetPassword& password_;
  std::map<std::string, std::size_t> indices_;
  std::vector<PDFCompositionSource> sources_;
};

// Refuses what the export cannot write, before any work.
void checkExport(const PageCatalog& catalog, TapeExportMode mode) {
  for (const auto& page : catalog.pages())
    require(!page->story, "Page text PDF appearance export is not implemented yet");
  // The unsigned cast lets one comparison bound both ends, as a negative value turns into a large
  // one. Modes 0 and 1 pass.
  require(static_cast<std::uint32_t>(mode) < 2, "Invalid Tape export mode");
}

// The catalog's marks, each with the position of its page, written into `document`; then the pages turned.
std::shared_ptr<Document> withMarksAndRotations(std::shared_ptr<Document> document, const PageCatalog& catalog,
                                                TapeExportMode mode) {
  // Marks inside the catalog all carry page index 0; the projection gives each the index of its
  // page. Taken straight from the pages, they would all land on the first one.
  std::vector<Mark> marks = catalog.project().marks;
  // The call hands back the document to go on with, so the turns below must be applied to its
  // result.
  document = detail::applyPDFMarks(std::move(document), marks, mode);
  for (std::size_t i = 0; i < catalog.pageCount(); ++i)
    if (std::uint32_t turns = catalog.page(i).rotation; turns != 0)
      document->rotatePage(static_cast<int>(i), static_cast<int>(turns));
  return document;
}

}  // namespace

std::shared_ptr<Document> prepareCatalogBackground(Bytes source, const PageCatalog& catalog,
                                                   const std::string& password) {
  // Hashed before the bytes are moved into the composer. Without a source, a catalog of paper
  // pages still composes, while a page backed by a PDF is refused below.
  std::string identity = source.empty() ? std::string() : dataSHA256(source);
  std::vector<PDFPagePlacement> placements;
  placements.reserve(catalog.pageCount());
  for (const auto& page : catalog.pages()) {
    if (const auto* pdf = std::get_if<PDFPageSource>(&page->backing)) {
      require(pdf->assetKey == identity, "Catalog PDF source changed or is missing");
      // A page index in a catalog is below 10000, so it fits the narrower type. The size comes
      // from the catalog, since no asset with page sizes is at hand here.
      placements.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(pdf->page)),
                            singlePrecision(page->size), placementPaper()});
    } else {
      placements.push_back({std::nullopt, page->size, std::get<PaperTemplate>(page->backing)});
    }
  }
  return Document::compose(std::move(source), placements, password);
}

PDFCompositionResult prepareOwnedCatalogBackground(const PageCatalog& catalog, const PDFAssets& assets,
                                                   std::optional<std::string> primary, const AssetPassword& password) {
  SourceRegistry registry(assets, password);
  std::optional<std::size_t> primaryIndex;
  // Registered ahead of the pages, so the primary gets index 0 even if no page uses it or another
  // asset appears first.
  if (primary) primaryIndex = registry.index(*primary);
  std::vector<PDFSourcePlacement> placements;
  placements.reserve(catalog.pageCount());
  for (const auto& page : catalog.pages()) {
    const auto* pdf = std::get_if<PDFPageSource>(&page->backing);
    if (!pdf) {
      placements.push_back({std::nullopt, 0, page->size, std::get<PaperTemplate>(page->backing)});
      continue;
    }
    require(pdf->page < kMaxSourcePages, "Catalog source page out of range");
    std::size_t index = registry.index(pdf->assetKey);
    const PDFAsset& asset = *assets.at(pdf->assetKey);
    // Has to precede the lookup below, which indexes the sizes without a check of its own.
    require(pdf->page < asset.pageSizes().size(), "Catalog source page out of range");
    PageSize size = asset.pageSizes()[pdf->page];
    require(sameSinglePrecisionSide(page->size.width, size.width) &&
                sameSinglePrecisionSide(page->size.height, size.height),
            "Catalog source geometry mismatch");
    // Carries the asset's own size, which the catalog's had to match, whereas a paper page uses
    // the catalog's.
    placements.push_back({index, static_cast<std::int32_t>(pdf->page), size, placementPaper()});
  }
  // The sources are read only now, because any page in the loop may have added one.
  return Document::composeSources(registry.sources(), placements, primaryIndex);
}

std::shared_ptr<Document> prepareCatalogPDF(Bytes source, const PageCatalog& catalog, const std::string& password,
                                            TapeExportMode mode) {
  checkExport(catalog, mode);
  return withMarksAndRotations(prepareCatalogBackground(std::move(source), catalog, password), catalog, mode);
}

PDFCompositionResult prepareOwnedCatalogPDF(const PageCatalog& catalog, const PDFAssets& assets,
                                            std::optional<std::string> primary, const AssetPassword& password,
                                            TapeExportMode mode) {
  checkExport(catalog, mode);
  PDFCompositionResult result = prepareOwnedCatalogBackground(catalog, assets, std::move(primary), password);
  // Replaces the document alone; the rest of the composition's result reaches the caller
  // unchanged.
  result.document = withMarksAndRotations(std::move(result.document), catalog, mode);
  return result;
}

}  // namespace tolvo_pdf::drawing
