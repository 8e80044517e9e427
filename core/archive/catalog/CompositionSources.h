#pragma once

// A catalog turned into the placements of the displayed PDF, composed from one source PDF or from owned assets.

#include <memory>
#include <optional>
#include <string>

#include "core/archive/catalog/PDFAssets.h"
#include "core/archive/catalog/PageCatalog.h"
#include "core/archive/export/SessionPDFExport.h"
#include "core/base/Bytes.h"
#include "core/pdf/Composition.h"

namespace tolvo_pdf::drawing {

/// The displayed PDF of a catalog whose PDF pages all come from `source` (whose SHA-256 they must name): one page
/// a catalog page, paper drawn from its template. Rotations are not applied. Runs the composition; call it on a
/// worker queue.
std::shared_ptr<Document> prepareCatalogBackground(Bytes source, const PageCatalog& catalog,
                                                   const std::string& password);

/// The displayed PDF of an owned document's catalog: each asset is one composition source, the primary first and
/// then the others in the order in which pages first use them; `password` is asked once a source, in that order.
PDFCompositionResult prepareOwnedCatalogBackground(const PageCatalog& catalog, const PDFAssets& assets,
                                                   std::optional<std::string> primary, const AssetPassword& password);

/// `prepareCatalogBackground` with every mark of the catalog written in as a PDF annotation, in unrotated page
/// space, and then each page turned by its rotation. Catalogs with page text stories are refused.
std::shared_ptr<Document> prepareCatalogPDF(Bytes source, const PageCatalog& catalog, const std::string& password,
                                            TapeExportMode mode);

/// `prepareOwnedCatalogBackground` with the marks and rotations applied as in `prepareCatalogPDF`; the omissions
/// are those of the composition.
PDFCompositionResult prepareOwnedCatalogPDF(const PageCatalog& catalog, const PDFAssets& assets,
                                            std::optional<std::string> primary, const AssetPassword& password,
                                            TapeExportMode mode);

}  // namespace tolvo_pdf::drawing
