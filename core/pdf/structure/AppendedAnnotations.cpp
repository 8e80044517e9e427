#include "core/pdf/structure/AppendedAnnotations.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <future>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf::detail {
namespace {

// Level 1 deflates appearance content to within a few percent of the default level in a fraction of its time:
// the content is digits, spaces and a handful of operators.
constexpr int kDeflateLevel = 1;
constexpr std::size_t kObjectsPerStream = 500;
constexpr unsigned kMaxDeflateThreads = 8;
constexpr std::size_t kBytesPerThread = 256 << 10;
// Ink lists are formatted beside the deflating, on a few threads of their own when there are many.
constexpr std::size_t kMaxFormatThreads = 4;
constexpr std::size_t kInkListsPerThread = 1000;
// Cross-reference stream fields: the entry type, an offset or object stream number, a generation or index.
constexpr int kOffsetBytes = 4;
constexpr int kIndexBytes = 2;

void integer(std::string& out, std::uint64_t value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

/// A number as PDFium stores it, a float, in the fewest digits that read back as that float (PDF has no
/// exponents, hence fixed notation).
void real(std::string& out, float value) {
  char digits[64];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
  out.append(digits, end);
}

// PDFium keeps colours and opacity as a channel over 255, in floats.
float fraction(unsigned channel) { return static_cast<float>(channel) / 255.f; }

/// `real` of `fraction(channel)`: the 256 channels' texts are formatted once.
void channelText(std::string& out, unsigned channel) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all(256);
    for (unsigned c = 0; c < 256; ++c) real(all[c], fraction(c));
    return all;
  }();
  if (channel < texts.size())
    out += texts[channel];
  else
    real(out, fraction(channel));
}

void rect(std::string& out, const Rect& r) {
  out += '[';
  real(out, float(r.left));
  out += ' ';
  real(out, float(r.bottom));
  out += ' ';
  real(out, float(r.right));
  out += ' ';
  real(out, float(r.top));
  out += ']';
}

void colour(std::string& out, const std::array<unsigned, 4>& c) {
  out += '[';
  channelText(out, c[0]);
  out += ' ';
  channelText(out, c[1]);
  out += ' ';
  channelText(out, c[2]);
  out += ']';
}

const char* subtypeName(pdfium::Subtype subtype) {
  switch (subtype) {
    case pdfium::Subtype::square: return "/Square";
    case pdfium::Subtype::circle: return "/Circle";
    default: return "/Ink";
  }
}

/// The annotation's ink list as PDF text, empty for a square or circle.
std::string inkListText(const pdfium::PendingAnnotation& a) {
  std::string out;
  if (a.ink.empty()) return out;
  out += '[';
  for (const auto& stroke : a.ink) {
    out += '[';
    for (std::size_t i = 0; i < stroke.size(); ++i) {
      if (i != 0) out += ' ';
      real(out, stroke[i].x);
      out += ' ';
      real(out, stroke[i].y);
    }
    out += ']';
  }
  out += ']';
  return out;
}

/// The annotation's dictionary, with the entries PDFium would have given it; `ink` is its ink list's text.
std::string annotationDictionary(const pdfium::PendingAnnotation& a, std::string_view ink, std::uint64_t appearance) {
  std::string out = "<</Type/Annot/Subtype";
  out += subtypeName(a.subtype);
  out += "/Rect";
  rect(out, a.rect);
  out += "/Border[0 0 ";
  real(out, float(a.border));
  out += "]/C";
  colour(out, a.color);
  out += "/CA ";
  channelText(out, a.interior ? (*a.interior)[3] : a.color[3]);
  if (a.interior) {
    out += "/IC";
    colour(out, *a.interior);
  }
  if (!ink.empty()) {
    out += "/InkList";
    out += ink;
  }
  out += "/F ";
  integer(out, static_cast<std::uint64_t>(a.flags));
  out += "/AP<</N ";
  integer(out, appearance);
  out += " 0 R>>>>";
  return out;
}

/// The appearance stream's dictionary up to its length: a form over the annotation rectangle, with the graphics
/// state "GS" that carries the annotation's opacity when it is below 1.
std::string appearanceDictionary(const pdfium::PendingAnnotation& a) {
  std::string out = "<</Type/XObject/Subtype/Form/BBox";
  rect(out, a.rect);
  float opacity = fraction(a.interior ? (*a.interior)[3] : a.color[3]);
  if (opacity < 1.0f) {
    out += "/Resources<</ExtGState<</GS<</Type/ExtGState/AIS false/BM/Normal/CA ";
    real(out, opacity);
    out += "/ca ";
    real(out, opacity);
    out += ">>>>>>";
  }
  out += "/Filter/FlateDecode/Length ";
  return out;
}

/// A record's appearance content, as a key: hashed by the hash its adder gave it, compared whole.
struct Content {
  const pdfium::PendingAnnotation* record;
  bool operator==(const Content& other) const { return record->appearance.view() == other.record->appearance.view(); }
};

struct ContentHash {
  std::size_t operator()(const Content& key) const { return key.record->appearanceHash; }
};

/// Calls `work(i)` for every i below `count`, on one thread for every `perThread` of them or so, at most
/// `kMaxFormatThreads`. A failure of any call is thrown once all threads are done.
template <typename Work>
void inParallel(std::size_t count, std::size_t perThread, const Work& work) {
  auto threads = static_cast<unsigned>(std::clamp<std::size_t>(count / perThread + 1, 1, kMaxFormatThreads));
  std::vector<std::exception_ptr> failures(threads);
  auto stride = [&](unsigned first) {
    try {
      for (std::size_t i = first; i < count; i += threads) work(i);
    } catch (...) {
      failures[first] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(stride, t);
    stride(0);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

/// Deflates `text` into `out` with `stream`, which is reset for the next text; false when zlib fails.
bool deflateText(z_stream& stream, std::string_view text, Bytes& out) {
  uLong bound = deflateBound(&stream, static_cast<uLong>(text.size()));
  out.resize(bound);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(bound);
  bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? stream.total_out : 0);
  return deflateReset(&stream) == Z_OK && (done || text.empty());
}

/// The threads for deflating `texts`: one for every 256 KiB or so, never more than texts, at most eight.
unsigned deflateThreads(const std::vector<std::string_view>& texts) {
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDeflateThreads);
  std::size_t bytes = 0;
  for (std::string_view text : texts) bytes += text.size();
  return static_cast<unsigned>(
      std::clamp<std::size_t>(std::min(bytes / kBytesPerThread + 1, texts.size()), 1, threads));
}

/// Deflates every text, spread over a few threads.
std::vector<Bytes> deflateAll(const std::vector<std::string_view>& texts) {
  std::vector<Bytes> out(texts.size());
  auto work = [&](std::size_t first, std::size_t step) {
    // One stream a worker, reset between texts: setting one up costs as much as deflating a short text.
    z_stream stream{};
    if (deflateInit(&stream, kDeflateLevel) != Z_OK) return;
    for (std::size_t i = first; i < texts.size(); i += step)
      if (!deflateText(stream, texts[i], out[i])) break;
    deflateEnd(&stream);
  };
  unsigned threads = deflateThreads(texts);
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, t, threads);
  work(0, threads);
  helpers.clear();
  for (std::size_t i = 0; i < texts.size(); ++i)
    require(!out[i].empty() || texts[i].empty(), "PDF export write failed");
  return out;
}

}  // namespace

/// One zlib stream, reset between texts: setting one up costs as much as deflating a short text.
struct DeflatingTexts::Deflater {
  z_stream stream{};
  bool started = deflateInit(&stream, kDeflateLevel) == Z_OK;
  bool usable = started;

  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (started) deflateEnd(&stream);
  }
};

DeflatingTexts::DeflatingTexts(std::vector<std::string_view> texts)
    : texts_(std::move(texts)),
      out_(texts_.size()),
      states_(std::make_unique<std::atomic<std::uint8_t>[]>(texts_.size())) {
  unsigned threads = deflateThreads(texts_);
  threads_.reserve(threads);
  for (unsigned t = 0; t < threads; ++t)
    threads_.emplace_back([this] {
      Deflater deflater;
      while (deflateNext(deflater)) {
      }
    });
}

DeflatingTexts::~DeflatingTexts() {
  next_.store(texts_.size());
  threads_.clear();
}

bool DeflatingTexts::deflateNext(Deflater& deflater) {
  // The texts are taken in their order, so that they are ready about in the order they are written.
  std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
  if (i >= texts_.size()) return false;
  try {
    deflater.usable = deflater.usable && deflateText(deflater.stream, texts_[i], out_[i]);
  } catch (...) {  // no memory for the output
    deflater.usable = false;
  }
  states_[i].store(deflater.usable ? kReady : kFailed, std::memory_order_release);
  states_[i].notify_one();
  return true;
}

Bytes DeflatingTexts::take(std::size_t i) {
  // While text `i` is still being deflated, the waiting thread deflates the next ones itself.
  while (states_[i].load(std::memory_order_acquire) == kPending) {
    if (!taker_) taker_ = std::make_unique<Deflater>();
    if (!deflateNext(*taker_)) {
      states_[i].wait(kPending, std::memory_order_acquire);
      break;
    }
  }
  require(states_[i].load(std::memory_order_acquire) == kReady, "PDF export write failed");
  return std::move(out_[i]);
}

namespace {

/// The offset after the last "startxref" of the file's tail.
std::optional<std::uint64_t> startOfCrossReference(const std::string& tail) {
  std::size_t at = tail.rfind("startxref");
  if (at == std::string::npos) return std::nullopt;
  at += 9;
  while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\r' || tail[at] == '\n')) ++at;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(tail.data() + at, tail.data() + tail.size(), value);
  if (error != std::errc() || end == tail.data() + at) return std::nullopt;
  return value;
}

void bigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct Entry {
  std::uint64_t number;
  int type;             ///< 1 an object at an offset, 2 an object inside an object stream
  std::uint64_t field;  ///< offset, or the object stream's number
  std::uint64_t index;  ///< generation, or the place inside the object stream
};

/// Hands bytes to `write` in order, small pieces together a mebibyte at a time, and counts them.
class BlockWriter {
 public:
  explicit BlockWriter(const std::function<bool(ByteSpan)>& write) : write_(write) { block_.reserve(kBlock); }

  std::uint64_t written() const { return written_; }
  void put(ByteSpan piece) {
    if (block_.size() + piece.size() > kBlock) flush();
    written_ += piece.size();
    if (piece.size() >= kBlock)
      hand(piece);
    else
      block_.insert(block_.end(), piece.begin(), piece.end());
  }
  void put(std::string_view text) { put(asBytes(text)); }
  void flush() {
    if (!block_.empty()) hand(block_);
    block_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  void hand(ByteSpan piece) { require(write_(piece), "PDF export write failed"); }

  const std::function<bool(ByteSpan)>& write_;
  Bytes block_;
  std::uint64_t written_ = 0;
};

/// An object of the saved file that the update writes again: a page with its longer annotation list, or the
/// catalog declaring the version the update needs.
struct ChangedObject {
  QPDFObjGen identity;
  std::string dictionary;
};

/// The entries of `dictionary` but `left`, as PDF text without the closing brackets.
std::string entriesBut(QPDFObjectHandle dictionary, std::string_view left) {
  std::string text = "<<";
  for (const std::string& key : dictionary.getKeys()) {
    if (key == left) continue;
    text += QPDFObjectHandle::newName(key).unparse();
    text += ' ';
    text += dictionary.getKey(key).unparse();
  }
  return text;
}

using Version = std::pair<int, int>;

/// Cross-reference and object streams, which the update writes, came with PDF 1.5.
constexpr Version kUpdateVersion{1, 5};
constexpr const char* kUpdateVersionName = "/1.5";

/// A version as the header ("1.4") or the catalog ("/1.4") gives it; nothing when it is not one.
std::optional<Version> versionOf(std::string_view text) {
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  Version version;
  const char* end = text.data() + text.size();
  auto [dot, majorError] = std::from_chars(text.data(), end, version.first);
  if (majorError != std::errc() || dot == end || *dot != '.') return std::nullopt;
  auto [last, minorError] = std::from_chars(dot + 1, end, version.second);
  if (minorError != std::errc() || last != end) return std::nullopt;
  return version;
}

/// Whether the file, as its header and its catalog declare it, is older than what the update needs: the catalog's
/// version counts when it is the later one.
bool olderThanUpdate(QPDF& qpdf, QPDFObjectHandle catalog) {
  std::optional<Version> header = versionOf(qpdf.getPDFVersion());
  if (header && *header >= kUpdateVersion) return false;
  QPDFObjectHandle declared = catalog.getKey("/Version");
  std::optional<Version> later = declared.isName() ? versionOf(declared.getName()) : std::nullopt;
  return !later || *later < kUpdateVersion;
}

}  // namespace

PreparedAnnotations prepareAnnotations(const pdfium::PendingPages& pending) {
  PreparedAnnotations prepared;
  std::size_t records = 0;
  for (const auto& [index, list] : pending) records += list.size();
  std::vector<const pdfium::PendingAnnotation*>& ordered = prepared.ordered;
  ordered.reserve(records);
  for (const auto& [index, list] : pending)
    for (const pdfium::PendingRecord& record : list) ordered.push_back(record.get());
  // The distinct contents are deflated from here on, while the ink lists are formatted and the update is put
  // together; the records they point into outlive the update.
  std::unordered_map<Content, std::size_t, ContentHash> slots;
  slots.reserve(records);
  std::vector<std::string_view> contents;
  prepared.contentOf.resize(records);
  for (std::size_t i = 0; i < records; ++i) {
    auto [at, added] = slots.try_emplace(Content{ordered[i]}, contents.size());
    if (added) {
      contents.push_back(ordered[i]->appearance.view());
      prepared.contentUses.push_back(0);
    }
    prepared.contentOf[i] = at->second;
    ++prepared.contentUses[at->second];
  }
  prepared.contents = std::make_unique<DeflatingTexts>(std::move(contents));
  prepared.inks.resize(records);
  inParallel(records, kInkListsPerThread, [&](std::size_t i) { prepared.inks[i] = inkListText(*ordered[i]); });
  return prepared;
}

bool appendPendingUpdate(const std::string& path, const SavedFile& saved, const pdfium::PendingPages& pending,
                         std::future<PreparedAnnotations>& preparing, const std::function<bool(ByteSpan)>& write) {
  ClassicLocale locale;
  std::optional<std::uint64_t> previous = startOfCrossReference(saved.tail);
  if (!previous || *previous >= saved.size) return false;

  std::vector<ChangedObject> changed;
  std::string root, info, identifier;
  std::uint64_t first = 0;
  std::size_t records = 0;
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.setAttemptRecovery(false);
    qpdf.processFile(path.c_str());
    if (qpdf.isEncrypted()) return false;
    std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(qpdf).getAllPages();
    if (qpdf.anyWarnings() || all.size() != static_cast<std::size_t>(saved.pageCount)) return false;
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle size = trailer.getKey("/Size");
    QPDFObjectHandle catalog = trailer.getKey("/Root");
    if (!size.isInteger() || size.getIntValue() <= 0 || !catalog.isIndirect() || !catalog.isDictionary()) return false;
    first = static_cast<std::uint64_t>(size.getIntValue());
    root = catalog.unparse();
    if (trailer.hasKey("/Info")) info = trailer.getKey("/Info").unparse();
    if (trailer.hasKey("/ID")) identifier = trailer.getKey("/ID").unparse();

    for (const auto& [index, list] : pending) records += list.size();
    std::uint64_t next = first;  // the annotation dictionaries are numbered first, in page and list order
    std::set<QPDFObjGen> seen{catalog.getObjGen()};
    if (olderThanUpdate(qpdf, catalog)) {
      std::string text = entriesBut(catalog, "/Version");
      text += "/Version";
      text += kUpdateVersionName;
      text += ">>";
      changed.push_back({catalog.getObjGen(), std::move(text)});
    }
    for (const auto& [index, list] : pending) {
      if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return false;
      QPDFObjectHandle page = all[static_cast<std::size_t>(index)].getObjectHandle();
      if (!page.isIndirect() || !page.isDictionary() || !seen.insert(page.getObjGen()).second) return false;
      QPDFObjectHandle annots = page.getKey("/Annots");
      std::vector<QPDFObjectHandle> existing;
      if (annots.isArray())
        existing = annots.getArrayAsVector();
      else if (!annots.isNull())
        return false;
      auto counted = saved.annotationCounts.find(index);
      if (counted == saved.annotationCounts.end() || counted->second < 0 ||
          existing.size() != static_cast<std::size_t>(counted->second))
        return false;
      std::string text = entriesBut(page, "/Annots");
      text += "/Annots[";
      for (QPDFObjectHandle& item : existing) {
        text += item.unparse();
        text += ' ';
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i != 0) text += ' ';
        integer(text, next++);
        text += " 0 R";
      }
      text += "]>>";
      changed.push_back({page.getObjGen(), std::move(text)});
      if (qpdf.anyWarnings()) return false;
    }
  } catch (const std::exception&) {
    return false;
  }

  // Reading the saved file overlapped with the preparing; from here on the update needs it.
  PreparedAnnotations prepared = preparing.get();
  const std::vector<const pdfium::PendingAnnotation*>& ordered = prepared.ordered;
  if (ordered.size() != records) return false;
  const std::vector<std::string>& inks = prepared.inks;
  if (inks.size() != records || prepared.contentOf.size() != records) return false;

  // Numbers: the annotation dictionaries, their appearances in the same order, the object streams, then the
  // cross-reference stream.
  std::uint64_t appearances = first + records;
  std::size_t streamCount = (records + kObjectsPerStream - 1) / kObjectsPerStream;
  std::uint64_t objectStreams = appearances + records;
  std::uint64_t crossReference = objectStreams + streamCount;

  auto packedText = [&](std::size_t j) { return annotationDictionary(*ordered[j], inks[j], appearances + j); };
  // The object streams are put together and deflated on a helper while the appearances are written as each is
  // deflated, in order: the file grows while the deflating goes on.
  std::vector<std::size_t> streamFirst(streamCount);
  auto packing = std::async(std::launch::async, [&] {
    std::vector<std::string> streamTexts(streamCount);
    for (std::size_t s = 0; s < streamCount; ++s) {
      std::string header, body;
      for (std::size_t j = s * kObjectsPerStream; j < std::min(records, (s + 1) * kObjectsPerStream); ++j) {
        integer(header, first + j);
        header += ' ';
        integer(header, body.size());
        header += ' ';
        body += packedText(j);
        body += '\n';
      }
      streamFirst[s] = header.size();
      streamTexts[s] = header + body;
    }
    return deflateAll(std::vector<std::string_view>(streamTexts.begin(), streamTexts.end()));
  });
  // Whatever ends the writing early waits for the helper, which reads what the writing holds.
  struct Joined {
    std::future<std::vector<Bytes>>& job;
    ~Joined() {
      if (job.valid()) job.wait();
    }
  } joined{packing};

  BlockWriter out(write);
  if (saved.tail.empty() || (saved.tail.back() != '\n' && saved.tail.back() != '\r')) out.put("\n");
  std::vector<Entry> entries;
  entries.reserve(2 * records + streamCount + changed.size() + 1);
  std::string text;
  auto object = [&](std::uint64_t number, std::uint64_t generation) {
    entries.push_back({number, 1, saved.size + out.written(), generation});
    text.clear();
    integer(text, number);
    text += ' ';
    integer(text, generation);
    text += " obj\n";
    out.put(text);
  };
  auto stream = [&](const std::string& dictionary, const Bytes& data) {
    out.put(dictionary);
    out.put("stream\n");
    out.put(ByteSpan(data.data(), data.size()));
    out.put("\nendstream\nendobj\n");
  };
  // Deflated content is kept while records still to be written have it too.
  std::vector<Bytes> deflatedContents(prepared.contentUses.size());
  std::vector<std::size_t> usesLeft = prepared.contentUses;
  for (std::size_t k = 0; k < records; ++k) {
    std::size_t c = prepared.contentOf[k];
    if (usesLeft[c] == prepared.contentUses[c]) deflatedContents[c] = prepared.contents->take(c);
    const Bytes& data = deflatedContents[c];
    object(appearances + k, 0);
    std::string dictionary = appearanceDictionary(*ordered[k]);
    integer(dictionary, data.size());
    dictionary += ">>";
    stream(dictionary, data);
    if (--usesLeft[c] == 0) Bytes().swap(deflatedContents[c]);
  }
  for (const ChangedObject& again : changed) {
    object(static_cast<std::uint64_t>(again.identity.getObj()), static_cast<std::uint64_t>(again.identity.getGen()));
    out.put(again.dictionary);
    out.put("\nendobj\n");
  }
  std::vector<Bytes> deflated = packing.get();
  for (std::size_t s = 0; s < streamCount; ++s) {
    std::size_t count = std::min(records, (s + 1) * kObjectsPerStream) - s * kObjectsPerStream;
    std::string dictionary = "<</Type/ObjStm/N ";
    integer(dictionary, count);
    dictionary += "/First ";
    integer(dictionary, streamFirst[s]);
    dictionary += "/Filter/FlateDecode/Length ";
    integer(dictionary, deflated[s].size());
    dictionary += ">>";
    object(objectStreams + s, 0);
    stream(dictionary, deflated[s]);
  }
  for (std::size_t j = 0; j < records; ++j)
    entries.push_back({first + j, 2, objectStreams + j / kObjectsPerStream, j % kObjectsPerStream});

  // The cross-reference stream lists itself too; it continues the chain of the file's own section.
  std::uint64_t here = saved.size + out.written();
  entries.push_back({crossReference, 1, here, 0});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.number < b.number; });
  std::string table, index;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && entries[j].number == entries[j - 1].number + 1) ++j;
    integer(index, entries[i].number);
    index += ' ';
    integer(index, j - i);
    index += ' ';
    i = j;
  }
  for (const Entry& e : entries) {
    bigEndian(table, static_cast<std::uint64_t>(e.type), 1);
    bigEndian(table, e.field, kOffsetBytes);
    bigEndian(table, e.index, kIndexBytes);
  }
  require(here < (std::uint64_t(1) << (8 * kOffsetBytes)), "PDF export write failed");
  std::vector<Bytes> packed = deflateAll({table});
  std::string dictionary = "<</Type/XRef/Size ";
  integer(dictionary, crossReference + 1);
  dictionary += "/Index[";
  index.pop_back();
  dictionary += index;
  dictionary += "]/W[1 ";
  integer(dictionary, kOffsetBytes);
  dictionary += ' ';
  integer(dictionary, kIndexBytes);
  dictionary += "]/Root ";
  dictionary += root;
  if (!info.empty()) dictionary += "/Info " + info;
  if (!identifier.empty()) dictionary += "/ID " + identifier;
  dictionary += "/Prev ";
  integer(dictionary, *previous);
  dictionary += "/Filter/FlateDecode/Length ";
  integer(dictionary, packed[0].size());
  dictionary += ">>";
  text.clear();
  integer(text, crossReference);
  text += " 0 obj\n";  // at `here`, as its own entry says
  out.put(text);
  stream(dictionary, packed[0]);
  text = "startxref\n";
  integer(text, here);
  text += "\n%%EOF\n";
  out.put(text);
  out.flush();
  return true;
}

}  // namespace tolvo_pdf::detail
