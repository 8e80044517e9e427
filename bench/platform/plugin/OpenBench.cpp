// editor/open: preparing the object store of an unmarked 50 MiB PDF of 1,000 pages and running the opening's
// worker steps on it (identity, source, annotations, background and drawings), against the work no opening can
// avoid: one SHA-256 of the bytes, one PDFium load and the page sizes.

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/pdf/Document.h"
#include "platform/plugin/editor/open/OpeningSteps.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

constexpr int kRounds = 5;
constexpr int kPages = 1000;
constexpr std::size_t kContentBytes = 52 * 1024;  // 1,000 of these make the 50 MiB

Bytes unmarkedDocument() {
  std::string content;
  while (content.size() < kContentBytes) content += "0.5 w 10 10 m 190 90 l S\n";
  std::vector<tolvo_pdf::testing::PageSpec> pages(kPages, tolvo_pdf::testing::PageSpec{612, 792, content, "", {}});
  return tolvo_pdf::testing::simpleDocument(pages);
}

}  // namespace

void openBench() {
  Bytes pdf = unmarkedDocument();
  // The preparation and the opening arrive in two channel messages, each with a buffer of its own.
  auto prepared = std::make_shared<const Bytes>(pdf);
  auto shared = std::make_shared<const Bytes>(pdf);
  std::string hash = TPHash(ByteSpan(pdf));
  drawing::AnnotationNamespace scope{std::string(64, '1'), hash, std::string(64, '2')};
  const bench::ScratchDirectory scratch("open-bench");
  int round = 0;
  double ours = bench::medianSeconds(kRounds, [&] {
    std::string data = scratch.fresh(std::to_string(round++));
    auto session = std::make_shared<AnnotationSession>(prepared, FlutterValue("member"), FlutterValue("document"),
                                                       FlutterValue(), scope, data);
    session->preparation();
    OpenRequest request;
    request.pdf = shared;
    request.member = "member";
    request.documentId = "document";
    request.session = session;
    OpeningIdentity identity = identifyOpening(request, data);
    OpenedSource source = openSource(request);
    LoadedAnnotations loaded = loadAnnotations(request, identity, source, freshSnapshot(identity.hash, source.sizes));
    OpeningPresentation presentation =
        prepareOpeningPresentation(*loaded.snapshot, source, loaded.sourceSizes, identity.hash);
    if (presentation.sizes.size() != kPages) std::abort();
    session->retire();
  });
  double floor = bench::medianSeconds(kRounds, [&] {
    std::string digest = TPHash(ByteSpan(pdf));
    Document document(Bytes(pdf), "");
    std::vector<PageSize> sizes;
    for (int page = 0; page < document.pageCount(); ++page) sizes.push_back(document.pageSize(page));
    if (sizes.size() != kPages || digest.empty()) std::abort();
  });
  bench::report("editor/open", ours, floor, 2);
}

}  // namespace tolvo_pdf::macos
