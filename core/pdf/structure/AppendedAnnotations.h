#pragma once

// Pending annotations written as an update appended to a PDF that PDFium saved. Internal to core/pdf; runs in qpdf
// and zlib without the engine lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/Bytes.h"
#include "core/pdf/PendingAnnotations.h"

namespace tolvo_pdf::detail {

/// Texts deflated on helper threads from construction on, each to be taken once it is ready; the thread that takes
/// them helps while it waits. The texts given come first; the ones that follow them are made by the helpers too,
/// once `follow` says how, so that making them is spread over the same threads as the deflating. The texts given
/// must outlive it; destruction waits for the threads, which skip what is left.
class DeflatingTexts {
 public:
  /// Writes text `k` of those that follow the given ones into `text`, which it finds empty.
  using Maker = std::function<void(std::size_t k, std::string& text)>;

  DeflatingTexts(std::vector<std::string_view> texts, std::size_t following);
  ~DeflatingTexts();
  DeflatingTexts(const DeflatingTexts&) = delete;
  DeflatingTexts& operator=(const DeflatingTexts&) = delete;

  /// How the texts after the given ones are made, at most once; until then the helpers that reach them wait.
  /// `make` is called on any thread until destruction, and must stay usable that long.
  void follow(Maker make);

  /// Waits for text `i` and hands over its deflated bytes, once; throws "PDF export write failed" when zlib or
  /// the making of the text failed.
  Bytes take(std::size_t i);

 private:
  static constexpr std::uint8_t kPending = 0, kReady = 1, kFailed = 2;
  static constexpr std::uint8_t kWaiting = 0, kMaking = 1, kStopped = 2;
  struct Deflater;
  /// Makes if need be and deflates the next text nobody took yet; false when there is none.
  bool deflateNext(Deflater& deflater);

  std::vector<std::string_view> texts_;
  std::size_t count_;  ///< the texts given and those that follow
  std::vector<Bytes> out_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
  std::atomic<std::size_t> next_{0};           ///< the next of the given texts to deflate
  std::atomic<std::size_t> nextFollowing_{0};  ///< the next of those that follow
  Maker make_;
  std::atomic<std::uint8_t> making_{kWaiting};  ///< whether `make_` is set, or the texts are no longer wanted
  std::unique_ptr<Deflater> taker_;             ///< the stream of the thread that takes the texts
  std::vector<std::jthread> threads_;           ///< last, so that they are joined before the rest goes
};

/// What the update needs to know of the saved file besides its path.
struct SavedFile {
  std::uint64_t size = 0;  ///< its length in bytes
  std::string tail;        ///< its last bytes, which hold "startxref"
  int pageCount = 0;       ///< pages as PDFium counted them
  /// The annotations PDFium counted on every page that has pending ones.
  std::map<int, int> annotationCounts;
};

/// What the update can work out before the saved file exists: the records in page order and their appearances'
/// contents, deflating. Every annotation owns its appearance stream and its ink list, since other PDF tools edit
/// those in place: no object is shared between annotations, however alike. Only the deflating is not repeated:
/// content that several appearances have alike is deflated once, and the bytes are written into each one's stream.
/// The contents are still being deflated on helper threads when the rest is ready, so that the update's own work
/// overlaps with them; the same threads then make and deflate the object streams that hold the annotation
/// dictionaries, which need the saved file's object numbers.
struct PreparedAnnotations {
  std::vector<const pdfium::PendingAnnotation*> ordered;  ///< borrowed from the records given
  std::vector<std::size_t> contentOf;                     ///< each record's content among the distinct ones
  std::vector<std::size_t> contentUses;                   ///< the number of records of each distinct content
  /// Each distinct content, deflating, followed by the object streams of the dictionaries.
  std::unique_ptr<DeflatingTexts> contents;
};

/// Works out `PreparedAnnotations`; needs neither PDFium nor the engine lock, so it runs beside PDFium's save.
PreparedAnnotations prepareAnnotations(const pdfium::PendingPages& pending);

/// Appends, through `write`, the bytes that add every pending annotation to the saved file after its page's own
/// ones: the appearance streams compressed, the annotation dictionaries in compressed object streams, the changed
/// page dictionaries in one of their own, and a cross-reference stream that continues the file's own
/// cross-reference chain. Object and cross-reference streams are PDF 1.5: a file of an earlier version gets its
/// catalog again, declaring 1.5. Returns false, having written nothing, when the saved file cannot be extended
/// that way (encrypted, read only with warnings, or pages and annotation counts other than PDFium's); the caller
/// then lets PDFium write the annotations itself. Throws "PDF export write failed" when `write` refuses bytes.
/// The saved file is read while `preparing` is still under way, and the appearances are written as they are
/// deflated.
bool appendPendingUpdate(const std::string& path, const SavedFile& saved, const pdfium::PendingPages& pending,
                         std::future<PreparedAnnotations>& preparing, const std::function<bool(ByteSpan)>& write);

}  // namespace tolvo_pdf::detail
