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

// How the update's streams are deflated. Nearly all they hold is the numbers of strokes' paths and ink lists, whose
// digits repeat too little for zlib's matching to pay: a match of three or four characters costs about as many
// bits as the digits themselves. Coded character by character (Huffman only), an appearance comes out 3.5% smaller
// than at level 1, twice as fast; an object stream of dictionaries 1% larger, a third faster. Lazy matching
// that keeps only long matches (the filtered strategy, one candidate a position) makes the object streams 11%
// smaller than that, taking the keys and references that repeat between the dictionaries, but at half the speed:
// a sixth more processor time for the export of a notebook, for a file 4.6% smaller.
constexpr int kTextLevel = 1;
constexpr int kTextStrategy = Z_HUFFMAN_ONLY;
// The cross-reference stream's rows, each the difference from the row above (see `kRowPredictor`), and the objects
// written again: matching pays there.
constexpr int kMatchingLevel = 1;
constexpr int kMatchingStrategy = Z_DEFAULT_STRATEGY;
constexpr std::size_t kObjectsPerStream = 500;
constexpr unsigned kMaxDeflateThreads = 16;
constexpr std::size_t kBytesPerThread = 256 << 10;
// Cross-reference stream fields: the entry type, an offset or object stream number, a generation or index.
constexpr int kOffsetBytes = 4;
constexpr int kIndexBytes = 2;
constexpr std::size_t kRowBytes = 1 + kOffsetBytes + kIndexBytes;
// The PNG predictor that gives every row of the cross-reference stream as its difference from the row above ("Up",
// a byte 2 before each row): types and the offsets' high bytes come out zero, which deflates to next to nothing.
constexpr int kRowPredictor = 12;
constexpr char kUpRow = 2;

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

/// Appends the annotation's ink list as PDF text; nothing for a square or circle.
void inkList(std::string& out, const pdfium::PendingAnnotation& a) {
  if (a.ink.empty()) return;
  out += "/InkList[";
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
}

/// Appends the annotation's dictionary, with the entries PDFium would have given it.
void annotationDictionary(std::string& out, const pdfium::PendingAnnotation& a, std::uint64_t appearance) {
  out += "<</Type/Annot/Subtype";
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
  inkList(out, a);
  out += "/F ";
  integer(out, static_cast<std::uint64_t>(a.flags));
  out += "/AP<</N ";
  integer(out, appearance);
  out += " 0 R>>>>";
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

/// The dictionary of an object stream of `count` objects, the first of them at `firstOffset`, deflated to `length`
/// bytes.
std::string objectStreamDictionary(std::size_t count, std::size_t firstOffset, std::size_t length) {
  std::string dictionary = "<</Type/ObjStm/N ";
  integer(dictionary, count);
  dictionary += "/First ";
  integer(dictionary, firstOffset);
  dictionary += "/Filter/FlateDecode/Length ";
  integer(dictionary, length);
  dictionary += ">>";
  return dictionary;
}

/// A record's appearance content, as a key: hashed by the hash its adder gave it, compared whole.
struct Content {
  const pdfium::PendingAnnotation* record;
  bool operator==(const Content& other) const { return record->appearance.view() == other.record->appearance.view(); }
};

struct ContentHash {
  std::size_t operator()(const Content& key) const { return key.record->appearanceHash; }
};

/// A zlib stream, reused from text to text.
class ZStream {
 public:
  ZStream(int level, int strategy) {
    started_ = deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, strategy) == Z_OK;
    usable_ = started_;
  }
  ~ZStream() {
    if (started_) deflateEnd(&stream_);
  }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  bool usable() const { return usable_; }

  /// Deflates `text` into `out` by way of `scratch`, which only grows: `out` gets the deflated bytes alone,
  /// without room for the worst case to be cleared and given back. False, and the stream no longer usable, when
  /// zlib fails.
  bool deflateText(std::string_view text, Bytes& scratch, Bytes& out) {
    if (!usable_) return false;
    uLong bound = deflateBound(&stream_, static_cast<uLong>(text.size()));
    if (scratch.size() < bound) scratch.resize(bound);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    stream_.next_out = scratch.data();
    stream_.avail_out = static_cast<uInt>(bound);
    bool done = deflate(&stream_, Z_FINISH) == Z_STREAM_END;
    if (done) out.assign(scratch.data(), scratch.data() + stream_.total_out);
    usable_ = deflateReset(&stream_) == Z_OK;
    return usable_ && done;
  }

 private:
  z_stream stream_{};
  bool started_ = false;
  bool usable_ = false;
};

/// The helper threads for deflating `texts` and the `following` ones: one for every 256 KiB or so, never more than
/// texts, and a core fewer than there are, since the thread that writes deflates too while it waits: deflating is
/// most of what an export costs.
unsigned deflateThreads(const std::vector<std::string_view>& texts, std::size_t following) {
  unsigned cores = std::thread::hardware_concurrency();
  unsigned threads = std::clamp(cores > 1 ? cores - 1 : 1, 1u, kMaxDeflateThreads);
  std::size_t bytes = 0;
  for (std::string_view text : texts) bytes += text.size();
  return static_cast<unsigned>(
      std::clamp<std::size_t>(std::min(bytes / kBytesPerThread + 1, texts.size() + following), 1, threads));
}

/// `text` deflated on the calling thread, matches and all: the cross-reference stream and the pages written again.
Bytes deflatedMatching(std::string_view text) {
  ZStream stream(kMatchingLevel, kMatchingStrategy);
  Bytes scratch, out;
  require(stream.deflateText(text, scratch, out), "PDF export write failed");
  return out;
}

}  // namespace

/// A thread's zlib stream, reset between texts: setting one up costs as much as deflating a short text.
struct DeflatingTexts::Deflater {
  ZStream stream{kTextLevel, kTextStrategy};
  bool usable = stream.usable();
  Bytes scratch;     ///< the room for the worst case of a text's deflated bytes
  std::string text;  ///< the text being made, for those that follow the given ones

  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

DeflatingTexts::DeflatingTexts(std::vector<std::string_view> texts, std::size_t following)
    : texts_(std::move(texts)),
      count_(texts_.size() + following),
      out_(count_),
      states_(std::make_unique<std::atomic<std::uint8_t>[]>(count_)) {
  unsigned threads = deflateThreads(texts_, count_ - texts_.size());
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
  nextFollowing_.store(count_ - texts_.size());
  making_.store(kStopped, std::memory_order_release);
  making_.notify_all();
  threads_.clear();
}

void DeflatingTexts::follow(Maker make) {
  make_ = std::move(make);
  making_.store(kMaking, std::memory_order_release);
  making_.notify_all();
}

bool DeflatingTexts::deflateNext(Deflater& deflater) {
  // The texts that follow are taken first once they can be made: they are few and long, and the last one to be
  // deflated keeps every thread waiting. The given ones are taken in their order, so that they are ready about in
  // the order they are written.
  std::size_t following = count_ - texts_.size();
  std::size_t k = following;
  if (making_.load(std::memory_order_acquire) == kMaking) k = nextFollowing_.fetch_add(1, std::memory_order_relaxed);
  std::size_t i = texts_.size() + k;
  if (k >= following) {
    i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= texts_.size()) {
      // Only the texts that follow are left, once it is known how to make them.
      if (following == 0) return false;
      std::uint8_t making = making_.load(std::memory_order_acquire);
      for (; making == kWaiting; making = making_.load(std::memory_order_acquire))
        making_.wait(kWaiting, std::memory_order_acquire);
      if (making == kStopped) return false;
      k = nextFollowing_.fetch_add(1, std::memory_order_relaxed);
      if (k >= following) return false;
      i = texts_.size() + k;
    }
  }
  std::string_view text = i < texts_.size() ? texts_[i] : std::string_view();
  try {
    if (i >= texts_.size() && deflater.usable) {
      deflater.text.clear();
      make_(k, deflater.text);
      text = deflater.text;
    }
    deflater.usable = deflater.usable && deflater.stream.deflateText(text, deflater.scratch, out_[i]);
  } catch (...) {  // no memory for the text or the output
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
  /// Whether it goes into the update's object stream of objects written again: a page of generation 0, the only
  /// generation an object stream holds. The catalog stays where a reader looks first, outside.
  bool packed = false;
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
  // The distinct contents are deflated from here on, while the update is put together; the records they point
  // into outlive the update.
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
  std::size_t streams = (records + kObjectsPerStream - 1) / kObjectsPerStream;
  prepared.contents = std::make_unique<DeflatingTexts>(std::move(contents), streams);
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
      changed.push_back({page.getObjGen(), std::move(text), page.getObjGen().getGen() == 0});
      if (qpdf.anyWarnings()) return false;
    }
  } catch (const std::exception&) {
    return false;
  }

  // Reading the saved file overlapped with the preparing; from here on the update needs it.
  PreparedAnnotations prepared = preparing.get();
  const std::vector<const pdfium::PendingAnnotation*>& ordered = prepared.ordered;
  if (ordered.size() != records) return false;
  if (prepared.contentOf.size() != records) return false;

  // The pages written again go into an object stream of their own, deflated on this thread while the helpers
  // deflate the appearances.
  std::vector<const ChangedObject*> packedAgain, plainAgain;
  for (const ChangedObject& again : changed) (again.packed ? packedAgain : plainAgain).push_back(&again);

  // Numbers: the annotation dictionaries, their appearances in the same order, the object streams of the
  // dictionaries, that of the objects written again, then the cross-reference stream.
  std::uint64_t appearances = first + records;
  std::size_t streamCount = (records + kObjectsPerStream - 1) / kObjectsPerStream;
  std::uint64_t objectStreams = appearances + records;
  std::uint64_t againStream = objectStreams + streamCount;
  std::uint64_t crossReference = againStream + (packedAgain.empty() ? 0 : 1);

  // The object streams are made and deflated by the threads that deflate the appearances, while the appearances
  // are written in order as each is ready: the file grows while the deflating goes on. Each stream is its
  // objects' numbers and offsets, then their dictionaries, one a line.
  std::size_t contentCount = prepared.contentUses.size();
  std::vector<std::size_t> streamFirst(streamCount);
  prepared.contents->follow([&](std::size_t s, std::string& text) {
    std::string header;
    for (std::size_t j = s * kObjectsPerStream; j < std::min(records, (s + 1) * kObjectsPerStream); ++j) {
      integer(header, first + j);
      header += ' ';
      integer(header, text.size());
      header += ' ';
      annotationDictionary(text, *ordered[j], appearances + j);
      text += '\n';
    }
    streamFirst[s] = header.size();
    text.insert(0, header);
  });
  // Whatever ends the writing early stops the threads first, which read what the writing holds.
  struct Stopped {
    std::unique_ptr<DeflatingTexts>& texts;
    ~Stopped() { texts.reset(); }
  } stopped{prepared.contents};

  BlockWriter out(write);
  if (saved.tail.empty() || (saved.tail.back() != '\n' && saved.tail.back() != '\r')) out.put("\n");
  std::vector<Entry> entries;
  entries.reserve(2 * records + streamCount + changed.size() + 2);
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
  for (const ChangedObject* again : plainAgain) {
    object(static_cast<std::uint64_t>(again->identity.getObj()), static_cast<std::uint64_t>(again->identity.getGen()));
    out.put(again->dictionary);
    out.put("\nendobj\n");
  }
  if (!packedAgain.empty()) {
    std::string header, body;
    for (std::size_t j = 0; j < packedAgain.size(); ++j) {
      auto number = static_cast<std::uint64_t>(packedAgain[j]->identity.getObj());
      integer(header, number);
      header += ' ';
      integer(header, body.size());
      header += ' ';
      body += packedAgain[j]->dictionary;
      body += '\n';
      entries.push_back({number, 2, againStream, j});
    }
    Bytes data = deflatedMatching(header + body);
    object(againStream, 0);
    stream(objectStreamDictionary(packedAgain.size(), header.size(), data.size()), data);
  }
  // Each object stream is written right after the appearances of its own annotations: the threads make the streams
  // first, so it is deflated by then, and its place in the file, and so the file's bytes, do not depend on how the
  // threads ran.
  std::size_t streamsWritten = 0;
  auto objectStream = [&] {
    std::size_t s = streamsWritten++;
    Bytes data = prepared.contents->take(contentCount + s);
    std::size_t count = std::min(records, (s + 1) * kObjectsPerStream) - s * kObjectsPerStream;
    object(objectStreams + s, 0);
    stream(objectStreamDictionary(count, streamFirst[s], data.size()), data);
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
    if ((k + 1) % kObjectsPerStream == 0 || k + 1 == records) objectStream();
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
  std::string row, above(kRowBytes, '\0');
  table.reserve(entries.size() * (1 + kRowBytes));
  for (const Entry& e : entries) {
    row.clear();
    bigEndian(row, static_cast<std::uint64_t>(e.type), 1);
    bigEndian(row, e.field, kOffsetBytes);
    bigEndian(row, e.index, kIndexBytes);
    table += kUpRow;
    for (std::size_t b = 0; b < kRowBytes; ++b)
      table += static_cast<char>(static_cast<unsigned char>(row[b]) - static_cast<unsigned char>(above[b]));
    above.swap(row);
  }
  require(here < (std::uint64_t(1) << (8 * kOffsetBytes)), "PDF export write failed");
  Bytes packed = deflatedMatching(table);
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
  dictionary += "/Filter/FlateDecode/DecodeParms<</Columns ";
  integer(dictionary, kRowBytes);
  dictionary += "/Predictor ";
  integer(dictionary, kRowPredictor);
  dictionary += ">>/Length ";
  integer(dictionary, packed.size());
  dictionary += ">>";
  text.clear();
  integer(text, crossReference);
  text += " 0 obj\n";  // at `here`, as its own entry says
  out.put(text);
  stream(dictionary, packed);
  text = "startxref\n";
  integer(text, here);
  text += "\n%%EOF\n";
  out.put(text);
  out.flush();
  return true;
}

}  // namespace tolvo_pdf::detail
