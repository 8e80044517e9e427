#include "core/store/AnnotationObjects.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_set>
#include <utility>

#include "core/base/Hex.h"
#include "core/store/AnnotationReadAhead.h"

namespace tolvo_pdf::drawing {
namespace {

constexpr std::uint64_t kMaxBufferedCharge = 67108864;
constexpr std::size_t kMaxBufferedEntries = 65536;
constexpr std::uint64_t kBufferedEntryOverhead = 256;
constexpr std::uint64_t kBufferedChildCharge = 32;

bool isRootRef(const AnnotationObjectRef& ref) {
  return validAnnotationObjectRef(ref) && ref.kind == AnnotationObjectKind::documentRoot;
}

}  // namespace

AnnotationObjects::AnnotationObjects(AnnotationObjectStore& store, AnnotationNamespace ns)
    : store_(store), namespace_(std::move(ns)) {
  require(validAnnotationNamespace(namespace_), "Invalid annotation storage namespace");
}

AnnotationObjects::~AnnotationObjects() = default;

const AnnotationObjects::Buffered* AnnotationObjects::bufferedEntry(const AnnotationObjectRef& ref) const {
  std::optional<AnnotationDigestKey> key = annotationDigestKey(ref.digest);
  // Only valid references are ever entered.
  if (!key) return nullptr;
  return bufferedEntry(*key, ref);
}

const AnnotationObjects::Buffered* AnnotationObjects::bufferedEntry(const AnnotationDigestKey& key,
                                                                    const AnnotationObjectRef& ref) const {
  const Buffered* found = buffer_->entries.find(key);
  if (!found) return nullptr;
  require(found->kind == ref.kind && found->length == ref.length, "Buffered annotation reference changed");
  return found;
}

bool AnnotationObjects::buffered(const AnnotationObjectRef& ref) const { return bufferedEntry(ref) != nullptr; }

AnnotationObject AnnotationObjects::read(const AnnotationObjectRef& ref) {
  require(validAnnotationObjectRef(ref), "Invalid annotation object reference");
  if (opening_) {
    if (const Buffered* entry = bufferedEntry(ref)) {
      // What the buffer does not hold is read again; it was stored and valid, and is still.
      if (!entry->held) return store_.readValidated(ref, namespace_).release(ref, namespace_);
      ByteSpan payload = entry->payload();
      return AnnotationObject{entry->kind,
                              namespace_,
                              {entry->children().begin(), entry->children().end()},
                              {payload.begin(), payload.end()}};
    }
  }
  AnnotationReadAhead::Taken taken;
  if (opening_ && readAhead_) {
    const AnnotationDigestKey key = *annotationDigestKey(ref.digest);
    taken = readAhead_->take(key, ref);
    if (taken.opened) {
      const Buffered& entry = enter(key, ref, std::move(taken.opened->parts));
      readAhead_->giveBack(std::move(taken));
      verified_.tryEmplace(key, VerifiedObject{ref.kind, ref.length});
      ByteSpan payload = entry.payload();
      return AnnotationObject{
          entry.kind, namespace_, {entry.children().begin(), entry.children().end()}, {payload.begin(), payload.end()}};
    }
  }
  AnnotationObject object = store_.readValidated(ref, namespace_).release(ref, namespace_);
  noteVerified(ref);
  if (opening_) enter(ref, object);
  // What the helpers had not begun yet is read here: they go on below it.
  if (taken.claimed) readAhead(object.children);
  return object;
}

AnnotationObjectView AnnotationObjects::view(const AnnotationObjectRef& ref, AnnotationViewUse use) {
  const std::optional<AnnotationDigestKey> valid = validAnnotationObjectKey(ref);
  require(valid.has_value(), "Invalid annotation object reference");
  auto of = [](AnnotationObjectKind kind, std::span<const AnnotationObjectRef> children, ByteSpan payload,
               std::uint8_t* passed = nullptr) {
    return AnnotationObjectView{kind, children, payload, passed};
  };
  if (ref.kind == AnnotationObjectKind::documentRoot) {
    if (!root_ || root_->ref != ref) {
      if (const Buffered* entry = opening_ ? bufferedEntry(*valid, ref) : nullptr)
        return of(entry->kind, entry->children(), entry->payload(), &entry->passed);
      AnnotationObjectStore::ValidatedParts read = store_.readValidatedParts(ref, namespace_);
      verified_.tryEmplace(*valid, VerifiedObject{ref.kind, ref.length});
      root_ = Root{ref, std::move(read.parts.children), {read.parts.payload.begin(), read.parts.payload.end()}};
    }
    return of(ref.kind, root_->children, root_->payload);
  }
  if (opening_) {
    // The key is spelled out once for the check, the lookup and the entry.
    const AnnotationDigestKey& key = *valid;
    const Buffered* entry = bufferedEntry(key, ref);
    if (entry && !entry->held) {
      if (passing_ && passing_->key == key) {
        const AnnotationObjectParts& parts = passing_->parts.parts;
        return of(parts.kind, parts.children, parts.payload, &entry->passed);
      }
      // Read again, as the first time: the store gives the same validated object.
      return pass(key, store_.readValidatedParts(ref, namespace_), kNoHelper, &entry->passed);
    }
    if (!entry) {
      AnnotationReadAhead::Taken taken;
      if (readAhead_) taken = readAhead_->take(key, ref);
      if (use == AnnotationViewUse::once) {
        AnnotationObjectStore::ValidatedParts read =
            taken.opened ? std::move(*taken.opened) : store_.readValidatedParts(ref, namespace_);
        entry = &enterUnheld(key, ref, read.parts.children.size(), read.parts.payload.size());
        verified_.tryEmplace(key, VerifiedObject{ref.kind, ref.length});
        AnnotationObjectView shown =
            pass(key, std::move(read), taken.opened ? taken.helper : kNoHelper, &entry->passed);
        if (taken.claimed) readAhead(shown.children);
        return shown;
      }
      // Only the parts are kept: the store need not build the object, nor copy its namespace and payload.
      if (taken.opened) {
        entry = &enter(key, ref, std::move(taken.opened->parts));
        readAhead_->giveBack(std::move(taken));
      } else {
        AnnotationObjectStore::ValidatedParts read = store_.readValidatedParts(ref, namespace_);
        entry = &enter(key, ref, std::move(read.parts));
      }
      verified_.tryEmplace(key, VerifiedObject{ref.kind, ref.length});
      // What the helpers had not begun yet is read here: they go on below it.
      if (taken.claimed) readAhead(entry->children());
    }
    return of(entry->kind, entry->children(), entry->payload(), &entry->passed);
  }
  viewed_ = store_.readValidated(ref, namespace_).release(ref, namespace_);
  noteVerified(ref);
  return of(viewed_.kind, viewed_.children, viewed_.payload);
}

AnnotationObjectView AnnotationObjects::pass(const AnnotationDigestKey& key,
                                             AnnotationObjectStore::ValidatedParts&& parts, std::size_t helper,
                                             std::uint8_t* passed) {
  dropPassing();
  passing_.emplace(Passing{key, std::move(parts), helper});
  const AnnotationObjectParts& shown = passing_->parts.parts;
  return AnnotationObjectView{shown.kind, shown.children, shown.payload, passed};
}

void AnnotationObjects::dropPassing() {
  if (!passing_) return;
  // What a helper opened goes back to it to free, as every other object it opened does.
  if (readAhead_ && passing_->helper != kNoHelper) {
    AnnotationReadAhead::Taken taken;
    taken.opened = std::move(passing_->parts);
    taken.helper = passing_->helper;
    readAhead_->giveBack(std::move(taken));
  }
  passing_.reset();
}

bool AnnotationObjects::verified(const AnnotationObjectRef& ref) const {
  std::optional<AnnotationDigestKey> key = annotationDigestKey(ref.digest);
  const VerifiedObject* found = key ? verified_.find(*key) : nullptr;
  return found && found->kind == ref.kind && found->length == ref.length;
}

void AnnotationObjects::noteVerified(const AnnotationObjectRef& ref) {
  // A digest names one encoding, so it is verified as one kind and length only.
  verified_.tryEmplace(*annotationDigestKey(ref.digest), VerifiedObject{ref.kind, ref.length});
}

void AnnotationObjects::requireStoredChild(const AnnotationObjectRef& child, const char* missing) {
  // What this layer read back valid or wrote itself is still stored as it was: the store's writer lock keeps
  // every other writer out, and nothing rewrites or removes a stored object.
  if (verified(child)) return;
  require(store_.isVerified(child), missing);
  // A damaged or foreign child fails here, not when a reader meets it.
  read(child);
}

void AnnotationObjects::verifyChild(const AnnotationObjectRef& child) {
  require(validAnnotationObjectRef(child) && child.kind != AnnotationObjectKind::documentRoot,
          "Invalid annotation object child");
  if (opening_ && bufferedEntry(child)) return;
  requireStoredChild(child, "Unverified annotation dependency");
}

AnnotationObjectRef AnnotationObjects::stage(AnnotationObjectKind kind, ByteSpan payload,
                                             std::span<const AnnotationObjectRef> children) {
  require(payload.size() <= kMaxAnnotationObjectBytes && children.size() <= kMaxAnnotationChildren,
          "Split annotation content into bounded objects");
  AnnotationObject object{kind, namespace_, {children.begin(), children.end()}, {payload.begin(), payload.end()}};
  EncodedAnnotationObject encoded = encodeAnnotationObject(object);
  for (const AnnotationObjectRef& child : object.children) {
    if (opening_ && bufferedEntry(child)) continue;
    requireStoredChild(child, "Unverified annotation dependency");
  }
  if (opening_) {
    remember(encoded, object);
  } else {
    store_.putVerified(encoded.ref, encoded.bytes);
    noteVerified(encoded.ref);
  }
  return encoded.ref;
}

void AnnotationObjects::stageFrom(const AnnotationObjects& other) {
  require(other.namespace_ == namespace_, "Invalid annotation storage namespace");
  for (const auto& [key, entry] : other.buffer_->entries) {
    require(entry.encoded, "Unverified annotation dependency");
    for (const AnnotationObjectRef& child : entry.children()) {
      if (opening_ && bufferedEntry(child)) continue;
      requireStoredChild(child, "Unverified annotation dependency");
    }
    if (opening_) {
      remember(key, entry);
    } else {
      const AnnotationObjectRef ref{entry.kind, entry.length, toHex(key.bytes)};
      store_.putVerified(ref, entry.bytes());
      noteVerified(ref);
    }
  }
}

namespace {

std::uint64_t chargeOf(const AnnotationObject& object) {
  return object.payload.size() + kBufferedChildCharge * object.children.size() + kBufferedEntryOverhead;
}

}  // namespace

void AnnotationObjects::admit(std::uint64_t charge) {
  if (charge > kMaxBufferedCharge - bufferedBytes_ || buffer_->entries.size() >= kMaxBufferedEntries) {
    flushAll();
    buffer_ = std::make_unique<Buffer>();
    bufferedBytes_ = 0;
  }
}

AnnotationObjects::Buffer::~Buffer() {
  for (auto& [key, entry] : entries) std::destroy_n(entry.childData, entry.childCount);
}

ByteSpan AnnotationObjects::Buffer::copy(ByteSpan bytes) {
  if (bytes.empty()) return {};
  auto* held = static_cast<std::uint8_t*>(arena.allocate(bytes.size(), 1));
  std::memcpy(held, bytes.data(), bytes.size());
  return {held, bytes.size()};
}

template <typename Children>
const AnnotationObjectRef* AnnotationObjects::Buffer::children(Children first, Children last, std::size_t count) {
  if (count == 0) return nullptr;
  auto* made = static_cast<AnnotationObjectRef*>(
      arena.allocate(count * sizeof(AnnotationObjectRef), alignof(AnnotationObjectRef)));
  std::uninitialized_copy(first, last, made);
  return made;
}

template <typename Children>
AnnotationObjects::Buffered& AnnotationObjects::insert(const AnnotationDigestKey& key, const AnnotationObjectRef& ref,
                                                       Children first, Children last, std::size_t childCount,
                                                       ByteSpan bytes, bool encoded, std::size_t payloadOffset,
                                                       std::size_t payloadSize, bool durable, std::uint64_t charge) {
  const ByteSpan held = buffer_->copy(bytes);
  Buffered* entry = buffer_->entries
                        .tryEmplace(key, Buffered{.bytesData = held.data(),
                                                  .childData = buffer_->children(first, last, childCount),
                                                  .length = ref.length,
                                                  .bytesSize = static_cast<std::uint32_t>(held.size()),
                                                  .payloadOffset = static_cast<std::uint32_t>(payloadOffset),
                                                  .payloadSize = static_cast<std::uint32_t>(payloadSize),
                                                  .charge = static_cast<std::uint32_t>(charge),
                                                  .kind = ref.kind,
                                                  .childCount = static_cast<std::uint8_t>(childCount),
                                                  .encoded = encoded,
                                                  .durable = durable})
                        .first;
  bufferedBytes_ += charge;
  return *entry;
}

void AnnotationObjects::remember(const EncodedAnnotationObject& encoded, const AnnotationObject& object) {
  const AnnotationDigestKey key = *annotationDigestKey(encoded.ref.digest);
  if (bufferedEntry(key, encoded.ref)) return;
  const std::uint64_t charge = chargeOf(object);
  admit(charge);
  // The payload ends where the trailer begins.
  const std::size_t payloadOffset = encoded.bytes.size() - kAnnotationDigestChars - object.payload.size();
  insert(key, encoded.ref, object.children.begin(), object.children.end(), object.children.size(), encoded.bytes, true,
         payloadOffset, object.payload.size(), false, charge);
}

void AnnotationObjects::remember(const AnnotationDigestKey& key, const Buffered& entry) {
  const AnnotationObjectRef ref{entry.kind, entry.length, {}};
  if (bufferedEntry(key, ref)) return;
  admit(entry.charge);
  const std::span<const AnnotationObjectRef> children = entry.children();
  insert(key, ref, children.begin(), children.end(), children.size(), entry.bytes(), true, entry.payloadOffset,
         entry.payloadSize, false, entry.charge);
}

const AnnotationObjects::Buffered& AnnotationObjects::enter(const AnnotationObjectRef& ref,
                                                            const AnnotationObject& object) {
  return enter(*annotationDigestKey(ref.digest), ref, object.children.begin(), object.children.end(),
               object.children.size(), object.payload);
}

const AnnotationObjects::Buffered& AnnotationObjects::enter(const AnnotationDigestKey& key,
                                                            const AnnotationObjectRef& ref,
                                                            AnnotationObjectParts&& parts) {
  // The parts go when the entry is made: their children's digests move rather than being copied.
  return enter(key, ref, std::make_move_iterator(parts.children.begin()), std::make_move_iterator(parts.children.end()),
               parts.children.size(), parts.payload);
}

template <typename Children>
const AnnotationObjects::Buffered& AnnotationObjects::enter(const AnnotationDigestKey& key,
                                                            const AnnotationObjectRef& ref, Children first,
                                                            Children last, std::size_t childCount, ByteSpan payload) {
  const std::uint64_t charge = payload.size() + kBufferedChildCharge * childCount + kBufferedEntryOverhead;
  admit(charge);
  return insert(key, ref, first, last, childCount, payload, false, 0, payload.size(), true, charge);
}

const AnnotationObjects::Buffered& AnnotationObjects::enterUnheld(const AnnotationDigestKey& key,
                                                                  const AnnotationObjectRef& ref,
                                                                  std::size_t childCount, std::size_t payloadSize) {
  // Charged as the whole object: when the buffer is written out and emptied does not depend on what it holds.
  const std::uint64_t charge = payloadSize + kBufferedChildCharge * childCount + kBufferedEntryOverhead;
  admit(charge);
  const AnnotationObjectRef* none = nullptr;
  Buffered& entry = insert(key, ref, none, none, 0, {}, false, 0, 0, true, charge);
  entry.held = false;
  return entry;
}

void AnnotationObjects::flushAll() {
  std::vector<AnnotationObjectRef> pending;
  for (const auto& [key, entry] : buffer_->entries) {
    if (!entry.durable) pending.push_back({entry.kind, entry.length, toHex(key.bytes)});
  }
  std::sort(pending.begin(), pending.end(),
            [](const AnnotationObjectRef& a, const AnnotationObjectRef& b) { return a.digest < b.digest; });
  flushReferences(pending);
}

void AnnotationObjects::flush(const AnnotationObjectRef& ref) { flushReferences({ref}); }

void AnnotationObjects::flushReferences(const std::vector<AnnotationObjectRef>& refs) {
  struct Step {
    AnnotationObjectRef ref;
    bool expanded;
  };
  /// One object to write: its entry, and its encoding when the entry does not hold it.
  struct Planned {
    Buffered* entry;
    AnnotationObjectRef ref;
    std::optional<Bytes> encoding;
  };
  std::vector<Step> stack;
  stack.reserve(refs.size());
  for (const AnnotationObjectRef& ref : refs) stack.push_back({ref, false});
  // Entries stay where they are while a flush runs: nothing is buffered meanwhile, so each entry carries where the
  // walk has it, and every entry marked is cleared again however the flush ends.
  constexpr std::uint8_t kVisiting = 1;
  constexpr std::uint8_t kPlanned = 2;
  std::vector<Buffered*> marked;
  struct Unmark {
    std::vector<Buffered*>& marked;
    ~Unmark() {
      for (Buffered* entry : marked) entry->flushing = 0;
    }
  } unmark{marked};
  // The whole closure is planned first, children before parents, in batches of at most 64 objects and 512 KiB;
  // then the batches are written in that order as one step, so that the store may make them durable together.
  std::vector<Planned> plan;
  std::vector<std::size_t> batchEnds;
  std::size_t batchBytes = 0;
  std::size_t batchStart = 0;

  while (!stack.empty()) {
    Step step = std::move(stack.back());
    stack.pop_back();
    std::optional<AnnotationDigestKey> key = annotationDigestKey(step.ref.digest);
    Buffered* found = key ? buffer_->entries.find(*key) : nullptr;
    if (!found) {
      if (verified(step.ref)) continue;
      require(store_.isVerified(step.ref), "Unverified annotation dependency");
      continue;
    }
    Buffered& entry = *found;
    require(entry.kind == step.ref.kind && entry.length == step.ref.length, "Buffered annotation reference changed");
    if (entry.durable || (entry.flushing & kPlanned) != 0) continue;
    if (!step.expanded) {
      require((entry.flushing & kVisiting) == 0, "Invalid annotation dependency cycle");
      if (entry.flushing == 0) marked.push_back(&entry);
      entry.flushing |= kVisiting;
      stack.push_back({step.ref, true});
      for (auto child = entry.children().rbegin(); child != entry.children().rend(); ++child) {
        stack.push_back({*child, false});
      }
      continue;
    }
    // A staged object is written as it was encoded when staged; anything else is encoded again and must come
    // out as the reference says.
    std::optional<Bytes> encoding;
    std::size_t size = entry.bytesSize;
    if (!entry.encoded) {
      ByteSpan payload = entry.payload();
      EncodedAnnotationObject encoded =
          encodeAnnotationObject(AnnotationObject{entry.kind,
                                                  namespace_,
                                                  {entry.children().begin(), entry.children().end()},
                                                  {payload.begin(), payload.end()}});
      require(encoded.ref == step.ref, "Buffered annotation bytes changed");
      size = encoded.bytes.size();
      encoding = std::move(encoded.bytes);
    }
    const std::size_t inBatch = plan.size() - batchStart;
    if (inBatch == kMaxAnnotationBatchObjects || (inBatch != 0 && size > kMaxAnnotationBatchObjectBytes - batchBytes)) {
      batchEnds.push_back(plan.size());
      batchStart = plan.size();
      batchBytes = 0;
    }
    batchBytes += size;
    entry.flushing = kPlanned;
    plan.push_back({&entry, std::move(step.ref), std::move(encoding)});
  }
  if (plan.size() != batchStart) batchEnds.push_back(plan.size());
  if (plan.empty()) return;

  // Each batch's writes are made when the store asks for it, so that only one batch's copies exist at a time.
  std::vector<AnnotationVerifiedWrite> batch;
  std::size_t next = 0;
  store_.putVerifiedBatches([&]() -> std::span<const AnnotationVerifiedWrite> {
    batch.clear();
    if (next == batchEnds.size()) return {};
    for (std::size_t i = next == 0 ? 0 : batchEnds[next - 1]; i < batchEnds[next]; ++i) {
      Planned& item = plan[i];
      // Every entry's bytes were encoded here: when it was staged, or just now against its reference.
      batch.push_back(
          {item.ref,
           item.encoding ? std::move(*item.encoding) : Bytes(item.entry->bytes().begin(), item.entry->bytes().end()),
           true});
    }
    ++next;
    return batch;
  });
  for (const Planned& item : plan) {
    item.entry->durable = true;
    noteVerified(item.ref);
  }
}

void AnnotationObjects::importBatch(std::span<const AnnotationVerifiedWrite> writes) {
  require(!opening_ && !writes.empty() && writes.size() <= kMaxAnnotationBatchObjects,
          "Invalid annotation import batch");
  std::map<std::string, const AnnotationVerifiedWrite*, std::less<>> seen;
  std::size_t total = 0;
  for (const AnnotationVerifiedWrite& write : writes) {
    require(write.bytes.size() <= kMaxAnnotationBatchObjectBytes - total, "Annotation import batch is too large");
    AnnotationObject object = decodeAnnotationObject(write.bytes, write.ref, namespace_);
    for (const AnnotationObjectRef& child : object.children) {
      auto earlier = seen.find(child.digest);
      if (earlier != seen.end()) {
        require(earlier->second->ref == child, "Annotation import dependency changed");
        continue;
      }
      requireStoredChild(child, "Annotation import dependencies are incomplete");
    }
    auto [entered, inserted] = seen.emplace(write.ref.digest, &write);
    if (!inserted) {
      require(entered->second->ref == write.ref && entered->second->bytes == write.bytes,
              "Immutable annotation import changed");
    }
    total += write.bytes.size();
  }
  store_.putVerifiedBatch(writes);
  for (const AnnotationVerifiedWrite& write : writes) noteVerified(write.ref);
}

std::optional<AnnotationObjectRef> AnnotationObjects::currentRoot() {
  std::optional<AnnotationObjectRef> head = store_.currentRoot();
  if (!head) return std::nullopt;
  require(isRootRef(*head), "Invalid annotation root reference");
  // A root that this layer read back valid, or wrote, is still stored as it was: the store holds its writer lock,
  // and nothing rewrites or removes a stored object. A save asks for the head a few times over.
  if (verified(*head)) return head;
  require(store_.isVerified(*head), "Unverified annotation root");
  read(*head);
  return head;
}

AnnotationPublishOutcome AnnotationObjects::publish(const std::optional<AnnotationObjectRef>& expected,
                                                    const AnnotationObjectRef& root) {
  require(isRootRef(root), "Only valid annotation roots can be published");
  require(!expected || isRootRef(*expected), "Invalid expected annotation root");
  if (opening_) flushReferences({root});
  require(store_.isVerified(root), "Unverified annotation root");
  // Read back valid, the root is what views of it give until another root is viewed.
  AnnotationObject object = read(root);
  root_ = Root{root, std::move(object.children), std::move(object.payload)};
  std::optional<AnnotationObjectRef> current = currentRoot();
  if (current && *current == root) return AnnotationPublishOutcome::alreadyCurrent;
  if (store_.compareAndSwapRoot(expected, root)) return AnnotationPublishOutcome::published;
  current = currentRoot();
  return current && *current == root ? AnnotationPublishOutcome::alreadyCurrent : AnnotationPublishOutcome::conflict;
}

AnnotationObjects::ReadAhead::ReadAhead(AnnotationObjects& objects) : objects_(objects) {
  // The reader's own thread is one of the four that open objects: more helpers only wait for the store's lock and
  // for each other.
  static constexpr unsigned kMaxThreads = 4;
  const unsigned threads = std::min(std::thread::hardware_concurrency(), kMaxThreads);
  if (!objects_.opening_ || objects_.readAhead_ || !objects_.store_.readsAhead() || threads < 2) return;
  objects_.readAhead_ = std::make_unique<AnnotationReadAhead>(objects_.store_, objects_.namespace_, threads - 1);
  started_ = true;
}

AnnotationObjects::ReadAhead::~ReadAhead() {
  if (!started_) return;
  objects_.dropPassing();
  objects_.readAhead_.reset();
}

void AnnotationObjects::readAhead(std::span<const AnnotationObjectRef> refs) {
  if (!readAhead_) return;
  auto schedule = [&](const AnnotationObjectRef& ref) -> const Buffered* {
    const std::optional<AnnotationDigestKey> key = validAnnotationObjectKey(ref);
    if (!key) return nullptr;
    // A buffered object is read from the buffer, where its kind and length are checked when it is.
    if (const Buffered* entry = buffer_->entries.find(*key)) return entry;
    readAhead_->schedule(*key, ref);
    return nullptr;
  };
  // The last scheduled is opened first: the first of `refs`, and the first child, are read first.
  for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref) {
    if (const Buffered* entry = schedule(*ref)) {
      const std::span<const AnnotationObjectRef> children = entry->children();
      for (auto child = children.rbegin(); child != children.rend(); ++child) schedule(*child);
    }
  }
}

AnnotationObjects::OpeningBatch::OpeningBatch(AnnotationObjects& objects) : objects_(objects) {
  require(!objects_.opening_, "Annotation opening batch is already active");
  objects_.opening_ = true;
}

AnnotationObjects::OpeningBatch::~OpeningBatch() {
  objects_.dropPassing();
  objects_.buffer_ = std::make_unique<Buffer>();
  objects_.bufferedBytes_ = 0;
  objects_.opening_ = false;
}

}  // namespace tolvo_pdf::drawing
