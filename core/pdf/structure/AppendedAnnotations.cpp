#include "core/pdf/structure/AppendedAnnotations.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <future>
#include <set>
#include <string_view>
#include <thread>
#include <type_traits>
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

/// The annotation's dictionary, with the entries PDFium would have given it; `ink` is the ink list's text or a
/// reference to it.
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
    if (ink.front() != '[') out += ' ';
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

/// A record's appearance, its dictionary's key and its content, as a key: hashed by the hash its adder gave the
/// content, compared whole.
struct AppearanceKey {
  std::string_view head;
  const pdfium::PendingAnnotation* record;
  bool operator==(const AppearanceKey& other) const {
    return head == other.head && record->appearance.view() == other.record->appearance.view();
  }
};

struct AppearanceKeyHash {
  std::size_t operator()(const AppearanceKey& key) const {
    return std::hash<std::string_view>()(key.head) * 31 + key.record->appearanceHash;
  }
};

using Strokes = std::vector<std::vector<pdfium::FS_POINTF>>;

std::string_view bytesOf(const std::vector<pdfium::FS_POINTF>& stroke) {
  return {reinterpret_cast<const char*>(stroke.data()), stroke.size() * sizeof stroke[0]};
}

/// A record's ink list as a key: two are equal when their strokes hold the same floats, bit for bit, which is what
/// their texts are written from.
struct InkKey {
  const pdfium::PendingAnnotation* record;
  bool operator==(const InkKey& other) const {
    const Strokes& a = record->ink;
    const Strokes& b = other.record->ink;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return bytesOf(x) == bytesOf(y); });
  }
};

struct InkKeyHash {
  std::size_t operator()(const InkKey& key) const { return key.record->inkHash; }
};

/// What an appearance's dictionary is made of (its rectangle and opacity, as the floats written), as a key: two
/// appearances with equal keys have equal dictionaries.
std::string appearanceKey(const pdfium::PendingAnnotation& a) {
  float values[5] = {float(a.rect.left), float(a.rect.bottom), float(a.rect.right), float(a.rect.top),
                     fraction(a.interior ? (*a.interior)[3] : a.color[3])};
  return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

/// Gives each distinct value of `key(i)` for i below `count` one slot, in order of first use; `slotOf[i]` is the
/// slot of i and the result the first i of each slot.
template <typename Hash, typename KeyOf>
std::vector<std::size_t> distinct(std::size_t count, const KeyOf& key, std::vector<std::size_t>& slotOf) {
  using Key = std::invoke_result_t<const KeyOf&, std::size_t>;
  std::unordered_map<Key, std::size_t, Hash> slots;
  slots.reserve(count);
  std::vector<std::size_t> firsts;
  slotOf.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto [at, added] = slots.try_emplace(key(i), firsts.size());
    if (added) firsts.push_back(i);
    slotOf[i] = at->second;
  }
  return firsts;
}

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

struct ChangedPage {
  QPDFObjGen identity;
  std::string dictionary;
};

}  // namespace

PreparedAnnotations prepareAnnotations(const pdfium::PendingPages& pending) {
  PreparedAnnotations prepared;
  std::size_t records = 0;
  for (const auto& [index, list] : pending) records += list.size();
  std::vector<const pdfium::PendingAnnotation*>& ordered = prepared.ordered;
  ordered.reserve(records);
  for (const auto& [index, list] : pending)
    for (const pdfium::PendingRecord& record : list) ordered.push_back(record.get());
  // What is identical between annotations is written once: an appearance (its dictionary and content alike) and an
  // ink list that several annotations share become one object they all refer to. Ink lists are compared by their
  // floats, which read back as they are written, and only distinct ones are formatted.
  std::vector<std::string>& appearanceHeads = prepared.appearanceHeads;
  std::vector<std::string>& inks = prepared.inks;
  appearanceHeads.resize(records);
  inks.resize(records);
  for (std::size_t i = 0; i < records; ++i) appearanceHeads[i] = appearanceKey(*ordered[i]);
  std::vector<std::size_t>& appearanceOf = prepared.appearanceOf;
  std::vector<std::size_t>& inkOf = prepared.inkOf;
  prepared.appearanceFirsts = distinct<AppearanceKeyHash>(
      records,
      [&](std::size_t i) {
        return AppearanceKey{appearanceHeads[i], ordered[i]};
      },
      appearanceOf);
  // The distinct appearances are deflated from here on, while the ink lists are compared and formatted and the
  // update is put together; the records they point into outlive the update.
  std::vector<std::string_view> contents;
  contents.reserve(prepared.appearanceFirsts.size());
  for (std::size_t i : prepared.appearanceFirsts) contents.emplace_back(ordered[i]->appearance.view());
  prepared.appearances = std::make_unique<DeflatingTexts>(std::move(contents));
  std::vector<std::size_t> inkFirsts = distinct<InkKeyHash>(
      records, [&](std::size_t i) { return InkKey{ordered[i]}; }, inkOf);
  std::vector<std::size_t> inkUses(inkFirsts.size());
  for (std::size_t i = 0; i < records; ++i) ++inkUses[inkOf[i]];
  inParallel(inkFirsts.size(), kInkListsPerThread, [&](std::size_t k) {
    const pdfium::PendingAnnotation& a = *ordered[inkFirsts[k]];
    if (!a.ink.empty()) inks[inkFirsts[k]] = inkListText(a);
  });
  std::vector<std::int64_t>& sharedInk = prepared.sharedInk;
  std::vector<std::size_t>& sharedInkFirsts = prepared.sharedInkFirsts;
  sharedInk.assign(inkFirsts.size(), -1);
  for (std::size_t k = 0; k < inkFirsts.size(); ++k) {
    if (ordered[inkFirsts[k]]->ink.empty() || inkUses[k] < 2) continue;
    sharedInk[k] = static_cast<std::int64_t>(sharedInkFirsts.size());
    sharedInkFirsts.push_back(inkFirsts[k]);
  }
  return prepared;
}

bool appendPendingUpdate(const std::string& path, const SavedFile& saved, const pdfium::PendingPages& pending,
                         std::future<PreparedAnnotations>& preparing, const std::function<bool(ByteSpan)>& write) {
  ClassicLocale locale;
  std::optional<std::uint64_t> previous = startOfCrossReference(saved.tail);
  if (!previous || *previous >= saved.size) return false;

  std::vector<ChangedPage> pages;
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
    if (!size.isInteger() || size.getIntValue() <= 0 || !trailer.getKey("/Root").isIndirect()) return false;
    first = static_cast<std::uint64_t>(size.getIntValue());
    root = trailer.getKey("/Root").unparse();
    if (trailer.hasKey("/Info")) info = trailer.getKey("/Info").unparse();
    if (trailer.hasKey("/ID")) identifier = trailer.getKey("/ID").unparse();

    for (const auto& [index, list] : pending) records += list.size();
    std::uint64_t next = first;  // the annotation dictionaries are numbered first, in page and list order
    std::set<QPDFObjGen> seen;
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
      std::string text = "<<";
      for (const std::string& key : page.getKeys()) {
        if (key == "/Annots") continue;
        text += QPDFObjectHandle::newName(key).unparse();
        text += ' ';
        text += page.getKey(key).unparse();
      }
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
      pages.push_back({page.getObjGen(), std::move(text)});
      if (qpdf.anyWarnings()) return false;
    }
  } catch (const std::exception&) {
    return false;
  }

  // Reading the saved file overlapped with the preparing; from here on the update needs it.
  PreparedAnnotations prepared = preparing.get();
  const std::vector<const pdfium::PendingAnnotation*>& ordered = prepared.ordered;
  if (ordered.size() != records) return false;
  const std::vector<std::size_t>& appearanceOf = prepared.appearanceOf;
  const std::vector<std::size_t>& appearanceFirsts = prepared.appearanceFirsts;
  const std::vector<std::size_t>& inkOf = prepared.inkOf;
  const std::vector<std::int64_t>& sharedInk = prepared.sharedInk;
  const std::vector<std::size_t>& sharedInkFirsts = prepared.sharedInkFirsts;
  std::vector<std::string>& inks = prepared.inks;

  // Numbers: the annotation dictionaries, the shared ink lists, the appearances, the object streams, then the
  // cross-reference stream.
  std::uint64_t inkLists = first + records;
  std::uint64_t appearances = inkLists + sharedInkFirsts.size();
  std::size_t packedCount = records + sharedInkFirsts.size();
  std::size_t streamCount = (packedCount + kObjectsPerStream - 1) / kObjectsPerStream;
  std::uint64_t objectStreams = appearances + appearanceFirsts.size();
  std::uint64_t crossReference = objectStreams + streamCount;

  auto packedText = [&](std::size_t j) {
    if (j >= records) return inks[sharedInkFirsts[j - records]];
    std::int64_t shared = sharedInk[inkOf[j]];
    std::string ink;
    if (shared >= 0) {
      integer(ink, inkLists + static_cast<std::uint64_t>(shared));
      ink += " 0 R";
    } else {
      ink = std::move(inks[j]);
    }
    return annotationDictionary(*ordered[j], ink, appearances + appearanceOf[j]);
  };
  // The object streams are put together and deflated on a helper while the appearances are written as each is
  // deflated, in order: the file grows while the deflating goes on.
  std::vector<std::size_t> streamFirst(streamCount);
  auto packing = std::async(std::launch::async, [&] {
    std::vector<std::string> streamTexts(streamCount);
    for (std::size_t s = 0; s < streamCount; ++s) {
      std::string header, body;
      for (std::size_t j = s * kObjectsPerStream; j < std::min(packedCount, (s + 1) * kObjectsPerStream); ++j) {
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
  entries.reserve(packedCount + appearanceFirsts.size() + streamCount + pages.size() + 1);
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
  for (std::size_t k = 0; k < appearanceFirsts.size(); ++k) {
    Bytes data = prepared.appearances->take(k);
    object(appearances + k, 0);
    std::string dictionary = appearanceDictionary(*ordered[appearanceFirsts[k]]);
    integer(dictionary, data.size());
    dictionary += ">>";
    stream(dictionary, data);
  }
  for (const ChangedPage& page : pages) {
    object(static_cast<std::uint64_t>(page.identity.getObj()), static_cast<std::uint64_t>(page.identity.getGen()));
    out.put(page.dictionary);
    out.put("\nendobj\n");
  }
  std::vector<Bytes> deflated = packing.get();
  for (std::size_t s = 0; s < streamCount; ++s) {
    std::size_t count = std::min(packedCount, (s + 1) * kObjectsPerStream) - s * kObjectsPerStream;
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
  for (std::size_t j = 0; j < packedCount; ++j)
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
