// editor/thumbnail: "thumbnail" of an unmarked page through the editor channel, call to PNG reply, against one
// render of that page at the thumbnail's scale and one PNG encoding of the pixels.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "bench/platform/plugin/BenchEditor.h"
#include "bench/support/Notebook.h"
#include "bench/support/Report.h"
#include "bench/support/ScratchDirectory.h"
#include "bench/support/Timing.h"
#include "core/pdf/Document.h"

namespace tolvo_pdf::macos {
namespace {

constexpr std::size_t kPages = 1000;
constexpr int kPage = 500;
constexpr int kRounds = 31;
/// A thumbnail's longer side, in pixels.
constexpr double kThumbnailSide = 384;

}  // namespace

void thumbnailBench() {
  const bench::ScratchDirectory data("tolvo-thumbnail-bench");
  bench_editor::BenchHost host(data.path());
  const Bytes pdf = bench::textPages(kPages);
  TPDesktopEditor& editor = host.open(1, pdf, bench_editor::snapshotArchive(pdf, kPages, {}));
  double ours = bench::medianSeconds(kRounds, [&] {
    FlutterValue png = bench_editor::BenchHost::value(host.call(editor, "thumbnail", kPage), "thumbnail");
    if (png.data().size() < 8) std::abort();
  });

  const Document document(Bytes(pdf), "");
  const PageSize size = document.pageSize(kPage - 1);
  const double scale = std::min(kThumbnailSide / std::max(size.width, size.height), 1.0);
  double floor = bench::medianSeconds(kRounds, [&] {
    Image raster = document.render(kPage - 1, scale, std::nullopt, 0);
    QImage pixels(raster.pixels.data(), raster.width, raster.height, raster.width * 4,
                  QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!pixels.save(&buffer, "PNG") || bytes.size() < 8) std::abort();
  });
  bench::report("editor/thumbnail", ours, floor, 1.5);
}

}  // namespace tolvo_pdf::macos
