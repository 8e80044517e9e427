#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/pdf/Document.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf {
namespace {

// Every thread opens, renders, reads and destroys documents, and all of them share one document whose last
// reference is dropped by whichever thread finishes last. The engine lock must keep PDFium to one thread at a
// time and close each document only after the renders that use it.
TEST(Concurrency, OpenRenderAndDestroyFromManyThreads) {
  Bytes pdf = testing::simpleDocument({{120, 80, testing::textContent("Threads", 10, 40)}});
  const Image reference = Document(pdf, "").render(0, 1, std::nullopt, 0);
  auto shared = std::make_shared<Document>(pdf, "");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t, mine = shared]() mutable {
      for (int round = 0; round < 25; ++round) {
        Document own(pdf, "");
        if (own.render(0, 1, std::nullopt, 0).pixels != reference.pixels) ++mismatches;
        if (mine->render(0, 1, Tile{t, 0, 10, 10}, 0).pixels.size() != 400) ++mismatches;
        if (own.text(0) != "Threads") ++mismatches;
      }
      mine.reset();
    });
  shared.reset();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tolvo_pdf
