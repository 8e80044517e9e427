// Packs: a batch of objects written as one file "TLVOPAK1" named by its content hash, each entry holding exactly
// the sealed bytes that a loose object file would hold; their writing, indexing and checking. Their reading is in
// AnnotationPackReads.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/drawing/Identity.h"
#include "core/store/posix/FileStoreImpl.h"

namespace tolvo_pdf::posix {

using drawing::decodeAnnotationObject;
using drawing::validAnnotationObjectRef;

namespace {

constexpr std::string_view kPackMagic = "TLVOPAK1";
constexpr std::string_view kPackSuffix = ".sealed-pack";
constexpr std::size_t kPackHeaderBytes = 12;
constexpr std::size_t kPackNameChars = drawing::kAnnotationDigestChars + kPackSuffix.size();

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> directoryNames(int directory) {
  // A fresh descriptor: a duplicate would share the directory's read offset.
  int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failStorage();
  DIR* listed = ::fdopendir(fd);
  if (!listed) {
    ::close(fd);
    failStorage();
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(listed)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  bool complete = errno == 0;
  ::closedir(listed);
  if (!complete) failStorage();
  return names;
}

void AnnotationFileStore::Impl::watchDirectory() { watch_.emplace(directory_.get()); }

void AnnotationFileStore::Impl::followAgain() {
  // The watch that lost track goes first: a second watch of the directory would share its descriptor. The new one
  // starts before the listing, so that every change after the listing is reported.
  watch_.reset();
  watchDirectory();
  noteListing(directoryNames(directory_.get()));
}

namespace {

/// Whether `name` may be a loose object's file or the temporary of one.
bool looseObjectName(std::string_view name) { return endsWith(name, ".obj") || endsWith(name, ".obj.pending"); }

}  // namespace

void AnnotationFileStore::Impl::noteListing(std::vector<std::string> listed) {
  noteTemporaries(listed);
  names_.clear();
  looseNames_ = 0;
  for (std::string& name : listed) {
    const bool loose = looseObjectName(name);
    if (names_.insert(std::move(name)).second && loose) ++looseNames_;
  }
}

bool AnnotationFileStore::Impl::followNames() {
  // Changes are applied in the order they came; a name made and removed again leaves nothing, and one met again in
  // a later listing is the same name.
  changes_.clear();
  const bool followed = watch_ && watch_->take(changes_);
  if (!followed) {
    directoryDurable_ = false;
    // What happened to the packs since the last changes taken is not known: each is checked again.
    packsFollowed_ = false;
  }
  for (NameChange& change : changes_) {
    // A pack's file altered, removed or replaced is checked again before the next head. The packs this store links
    // are made under their names, which needs no check; the writer lock's times, set to read the clock, and our
    // own temporaries being written change nothing that a check relies on.
    if ((change.altered || !change.added) && change.name.front() != '.' && packChecks_.contains(change.name))
      packsAltered_.insert(change.name);
    // A file altered under its name changes nothing that a flush of the directory makes durable.
    if (change.altered && !change.added) continue;
    directoryDurable_ = false;
    const bool loose = looseObjectName(change.name);
    if (!change.added) {
      if (names_.erase(change.name) != 0 && loose) --looseNames_;
      // A temporary seen to go is no longer there to retire: most are this store's own, renamed or removed by the
      // install that made them.
      if (change.name.front() == '.') temporaries_.erase(change.name);
      continue;
    }
    if (change.name.front() == '.') temporaries_.insert(change.name);
    if (names_.insert(std::move(change.name)).second && loose) ++looseNames_;
  }
  changes_.clear();
  return followed;
}

const std::unordered_set<std::string>& AnnotationFileStore::Impl::currentNames() {
  // Changes lost to an overflowing queue, or never followed: the directory says what it holds, now and at every
  // later batch.
  if (!followNames()) followAgain();
  return names_;
}

namespace {

// The names in the directory that may be packs, in ascending byte order.
std::vector<std::string> packNames(const std::vector<std::string>& listed) {
  std::vector<std::string> names;
  for (const std::string& name : listed)
    if (name.front() != '.' && endsWith(name, kPackSuffix)) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

/// What decoding checks of an object that the writing object layer encoded itself, short of hashing it again: its
/// reference, its length, its kind and its namespace, with decoding's messages.
void requireEncodedUnder(const AnnotationVerifiedWrite& write, const drawing::AnnotationNamespace& ns) {
  constexpr std::size_t kKindOffset = 12;  // after the magic and the version
  constexpr std::size_t kNamespaceOffset = kKindOffset + 1;
  const ByteSpan bytes = write.bytes;
  require(validAnnotationObjectRef(write.ref) && bytes.size() == write.ref.length,
          "Annotation object address mismatch");
  auto field = [&](std::size_t i) {
    const std::size_t at = kNamespaceOffset + i * drawing::kAnnotationDigestChars;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, drawing::kAnnotationDigestChars);
  };
  require(bytes[kKindOffset] == static_cast<std::uint8_t>(write.ref.kind) && field(0) == ns.document &&
              field(1) == ns.source && field(2) == ns.legacy,
          "Annotation object namespace mismatch");
}

}  // namespace

bool AnnotationFileStore::Impl::mayBeStored(const AnnotationObjectRef& ref) const {
  std::optional<drawing::AnnotationDigestKey> key = drawing::annotationDigestKey(ref.digest);
  if (key && packs_.contains(*key)) return true;
  // A store's objects are in packs: a directory that holds no loose object's name needs no name made to ask.
  if (looseNames_ == 0) return false;
  const std::string name = objectName(ref);
  return names_.contains(name) || names_.contains(temporaryOf(name));
}

std::optional<AnnotationFileStore::Impl::PackPlan> AnnotationFileStore::Impl::planPack(
    std::span<const AnnotationVerifiedWrite> writes, bool knownNew) {
  require(writes.size() <= kMaxPackEntries, "Annotation write batch is too large");
  std::map<std::string_view, const AnnotationVerifiedWrite*> first;
  std::size_t total = 0;
  for (const AnnotationVerifiedWrite& write : writes) {
    require(write.bytes.size() <= kMaxPackObjectBytes - total, "Annotation write batch is too large");
    total += write.bytes.size();
    if (write.encodedHere) {
      requireEncodedUnder(write, namespace_);
    } else {
      decodeAnnotationObject(write.bytes, write.ref, namespace_);
    }
    auto [earlier, isFirst] = first.emplace(write.ref.digest, &write);
    if (!isFirst) {
      require(earlier->second->ref == write.ref && earlier->second->bytes == write.bytes,
              "Immutable annotation object changed");
    }
  }

  // Most objects of a batch are new: the directory's names tell which may have a loose copy, or the temporary of
  // one, where asking for each would cost two failed opens an object. The store's lock keeps other writers out
  // meanwhile.
  if (!knownNew) currentNames();
  PackPlan plan;
  ByteWriter pack;
  pack.bytes(kPackMagic);
  pack.u32(0);
  std::uint32_t count = 0;
  for (const AnnotationVerifiedWrite& write : writes) {
    if (first.at(write.ref.digest) != &write) continue;
    if (knownNew || !mayBeStored(write.ref)) {
      require(validAnnotationObjectRef(write.ref), "Invalid annotation object reference");
    } else if (std::optional<Bytes> stored = object(write.ref, nullptr)) {
      require(equalBytes(envelopeObject(*stored), write.bytes), "Immutable annotation object changed");
      continue;
    }
    Bytes plaintext = objectEnvelope(write.bytes);
    Bytes sealed = sealWithin(plaintext, objectContext(write.ref), plaintext.size() + kMaxSealingOverhead,
                              "Invalid annotation cipher output");
    pack.u8(static_cast<std::uint8_t>(write.ref.kind));
    pack.u32(write.ref.length);
    pack.bytes(write.ref.digest);
    pack.u32(static_cast<std::uint32_t>(sealed.size()));
    pack.bytes(sealed);
    plan.digests.push_back(*drawing::annotationDigestKey(write.ref.digest));
    ++count;
  }
  if (count == 0) return std::nullopt;
  plan.bytes = pack.take();
  for (std::size_t i = 0; i < 4; ++i) plan.bytes[8 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  plan.name = drawing::dataSHA256(plan.bytes) + std::string(kPackSuffix);
  plan.temporary = "." + plan.name + ".pending";
  std::sort(plan.digests.begin(), plan.digests.end());
  return plan;
}

bool AnnotationFileStore::Impl::plannableBefore(std::span<const AnnotationVerifiedWrite> writes,
                                                std::span<const PackPlan* const> making) {
  currentNames();
  for (const AnnotationVerifiedWrite& write : writes) {
    std::optional<drawing::AnnotationDigestKey> key = drawing::annotationDigestKey(write.ref.digest);
    if (!key || mayBeStored(write.ref)) return false;
    for (const PackPlan* plan : making)
      if (std::binary_search(plan->digests.begin(), plan->digests.end(), *key)) return false;
  }
  return true;
}

void AnnotationFileStore::Impl::publishPack(const PackPlan& plan, file::PreparedFile& prepared, BatchFlush flush) {
  file::DurableHooks hooks;
  hooks.temporary = plan.temporary;
  hooks.written = [&] { report(AnnotationFileStep::immutableWritten); };
  // Linked, the pack is on disk whole: it was written and flushed before. It is indexed at once, so that a step
  // that fails after this point (the temporary's removal, the directory's flush, an observer) leaves its objects
  // found by the retry, which then flushes the directory before it reports them stored, instead of writing them
  // into another pack.
  hooks.published = [&] {
    indexPack(plan.name, plan.bytes, PackOrigin::written);
    report(AnnotationFileStep::immutablePublished);
  };
  // A batch of its own ends with the directory flushed after the link and the temporary's removal, the last
  // change it makes to the directory: a second flush after indexing would make nothing more durable. A batch of a
  // step leaves that flush to the step's end.
  hooks.flushDirectory = false;
  file::DurableStep failed = file::DurableStep::create;
  if (prepared.publish(plan.name, file::Publish::link, hooks, &failed) != 0) {
    if (failed == file::DurableStep::afterPublish) indexPack(plan.name, plan.bytes, PackOrigin::written);
    failStorage();
  }
  temporaries_.erase(plan.temporary);
  // The status is taken as the pack stands now, which is what was just written: the writer lock keeps every other
  // writer out. Taken within a tick of the write, it makes the next check read the pack once by content.
  const timespec floor = clockFloor_;
  struct stat status {};
  if (file::statusAt(directory_.get(), plan.name.c_str(), status) != 0) status = {};
  notePackChecked(plan.name, status, floor);
  if (flush == BatchFlush::own) {
    syncDirectory();
    report(AnnotationFileStep::immutableSynced);
  }
}

void AnnotationFileStore::Impl::putBatch(std::span<const AnnotationVerifiedWrite> writes) {
  if (writes.empty()) return;
  std::optional<PackPlan> plan = planPack(writes, false);
  if (!plan) {
    confirmDirectoryDurable();
    report(AnnotationFileStep::immutableSynced);
    return;
  }
  retire(plan->temporary, plan->name);
  // Listed before it is created; kept listed if the write fails, whatever it left behind.
  temporaries_.insert(plan->temporary);
  file::PreparedFile prepared(directory_.get(), plan->temporary, plan->bytes);
  publishPack(*plan, prepared, BatchFlush::own);
}

namespace {

/// Runs one job at a time on a thread of its own. Its file calls are counted and failed by the fault seam as those
/// of the thread that made it, whose operation they belong to.
class Worker {
 public:
  Worker() = default;
  ~Worker() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !busy_; });
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  /// Starts `job` once the one before it has run; what it touches must stay in place until `wait`.
  void run(std::function<void()> job) {
    wait();
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { loop(); });
      } catch (const std::system_error&) {
        // Without a thread of its own the job runs here, as it would without a worker.
        job();
        return;
      }
    }
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
      busy_ = true;
    }
    changed_.notify_all();
  }

  /// Returns once the last job has run, throwing what it threw.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void loop() {
    const file::FaultsCountedAs counted(operation_);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return busy_ || stopping_; });
      if (!busy_) return;
      std::function<void()> job = std::move(job_);
      lock.unlock();
      std::exception_ptr error;
      try {
        job();
      } catch (...) {
        error = std::current_exception();
      }
      job = nullptr;
      lock.lock();
      error_ = error;
      busy_ = false;
      changed_.notify_all();
    }
  }

  const std::thread::id operation_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;  ///< a job is started and has not run out
  std::exception_ptr error_;
  bool stopping_ = false;
  std::thread thread_;
};

/// How many packs of one step are made, written and flushed side by side. A flush waits for the disk, which takes a
/// few at once in about the time of one.
constexpr std::size_t kPacksInMaking = 4;

/// A pack planned and not yet published, with its file once that is being made.
struct PackInMaking {
  AnnotationFileStore::Impl::PackPlan plan;
  std::optional<file::PreparedFile> file;
  std::size_t worker = 0;  ///< the worker that makes and writes it
  bool started = false;    ///< whether it is being written there, rather than waiting
};

}  // namespace

void AnnotationFileStore::Impl::putBatches(const drawing::AnnotationObjectStore::NextBatch& next) {
  // Every pack is written and flushed whole before it is linked, so no link names a file that could come back
  // short; only the new names wait for the one directory flush. Nothing outside this step can refer to them
  // before it: the step holds the store's mutex until the flush, and its caller publishes no root before it
  // returns.
  //
  // Up to four packs are made, written and flushed side by side, each on a worker of its own, while this thread
  // checks and seals the batches after them. They are published here in batch order, each once it is flushed and
  // the one before it is published; a temporary being made or written is no more than a crash at any point may
  // leave. The seam's verdicts for a pack's write and flush are taken here as its writing starts, in batch order,
  // so that the packs fail and count as they would one after another. Only work that changes nothing on disk but
  // temporaries runs ahead of a pack that is not yet published: a batch that would read the store, or that holds
  // an object of such a pack, waits for them all.
  bool asked = false;
  std::deque<PackInMaking> making;  // oldest first
  std::size_t launched = 0;
  std::array<Worker, kPacksInMaking> workers;  // they stop, and leave what they touch, before `making` goes
  const int directory = directory_.get();
  // A step of one pack starts no thread: the first pack's file is made here, and it is written here unless a
  // batch after it comes to be sealed meanwhile.
  auto startWriting = [&](PackInMaking& pack) {
    const file::WriteVerdicts verdicts = file::claimWrite();
    workers[pack.worker].run([&pack, directory, verdicts] {
      if (!pack.file) pack.file.emplace(directory, pack.plan.temporary);
      pack.file->write(pack.plan.bytes, verdicts);
    });
    pack.started = true;
  };
  auto publishOldest = [&] {
    PackInMaking& oldest = making.front();
    if (oldest.started) {
      workers[oldest.worker].wait();
    } else {
      oldest.file->write(oldest.plan.bytes);
    }
    PackInMaking published = std::move(oldest);
    making.pop_front();
    publishPack(published.plan, *published.file, BatchFlush::step);
  };
  auto publishAll = [&] {
    while (!making.empty()) publishOldest();
  };
  auto launch = [&](PackPlan plan) {
    retire(plan.temporary, plan.name);
    // Listed before it is created; kept listed if the write fails, whatever it left behind.
    temporaries_.insert(plan.temporary);
    PackInMaking& pack = making.emplace_back(PackInMaking{std::move(plan), std::nullopt, launched++ % kPacksInMaking});
    if (making.size() == 1) {
      pack.file.emplace(directory, pack.plan.temporary);
    } else {
      startWriting(pack);
    }
  };
  try {
    for (;;) {
      std::span<const AnnotationVerifiedWrite> batch;
      std::optional<PackPlan> plan;
      try {
        batch = next();
        if (!batch.empty()) {
          asked = true;
          if (!making.empty() && !making.front().started) startWriting(making.front());
          const PackPlan* ahead[kPacksInMaking] = {};
          std::size_t count = 0;
          for (const PackInMaking& pack : making) ahead[count++] = &pack.plan;
          const bool plannable = count != 0 && plannableBefore(batch, std::span(ahead, count));
          if (!plannable) publishAll();
          plan = planPack(batch, plannable);
        }
      } catch (...) {
        // A batch fails as it would have once the packs before it were published: they are published first, and
        // should one fail, its failure is the one that stopped the step.
        publishAll();
        throw;
      }
      if (batch.empty()) break;
      if (!plan) continue;
      if (making.size() == kPacksInMaking) publishOldest();
      // A leftover temporary of this name is retired with no other pack in the making.
      if (temporaries_.contains(plan->temporary)) publishAll();
      launch(std::move(*plan));
    }
    publishAll();
  } catch (...) {
    // What was linked before the failure, the failing batch's pack included, stays published and is made as
    // durable as batches of their own would have left it; the failure that stopped the step is the one reported.
    if (asked) file::syncDirectory(directory_.get());
    throw;
  }
  if (!asked) return;
  syncDirectory();
  report(AnnotationFileStep::immutableSynced);
}

namespace {

/// Threads that read, hash and check packs while a store opens, and how many packs each may read ahead of the
/// indexing, which then only merges their entries: with fewer, the indexing waits for them.
constexpr unsigned kMaxIndexThreads = 8;
constexpr std::size_t kPacksPerThread = 8;

/// One pack read, hashed and checked ahead of its indexing. Its bytes are not kept: they are read into the buffer
/// of the thread that reads it, so that an opening holds one pack's bytes a thread, not one a slot.
struct ReadPack {
  bool found = false;                              ///< the file was there to be read
  AnnotationFileStore::Impl::PackEntries entries;  ///< what `parsePack` gave of its bytes, when they were read
  std::exception_ptr error;                    ///< what reading or parsing it threw, raised again where it is indexed
  AnnotationFileStore::Impl::OpenedFile kept;  ///< the file read, with the status its content is checked at
  std::size_t holds = 0;  ///< one more than the position of the pack it holds; 0 while it holds none
};

/// Reads and hashes the packs of an opening on a few threads while the opening indexes them in their order: the
/// indexing of one pack overlaps the reading of the next ones. The readers stay at most a window of packs ahead of
/// the indexing, so that at most that many packs' entries wait at once; the bytes of a pack are held only by the
/// thread reading it. Without helper threads, each pack is read when it is taken.
class PackReadAhead {
 public:
  /// Reads the pack `name` into `buffer` and leaves in `into` what its indexing needs of it.
  using Read = std::function<void(const std::string& name, ReadPack& into, Bytes& buffer)>;

  PackReadAhead(const std::vector<std::string>& names, unsigned helpers, Read read)
      : names_(names), read_(std::move(read)), slots_(std::min(names.size(), std::max(1u, helpers) * kPacksPerThread)) {
    // A thread that cannot be started leaves the reading to those that could, or to the indexing itself.
    try {
      for (std::size_t t = 0; t < std::min<std::size_t>(helpers, names_.size()); ++t)
        helpers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
  }
  ~PackReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
  }
  PackReadAhead(const PackReadAhead&) = delete;
  PackReadAhead& operator=(const PackReadAhead&) = delete;

  /// The pack at `position`, once it is read. Positions are taken in increasing order, each once.
  ReadPack& take(std::size_t position) {
    ReadPack& slot = slots_[position % slots_.size()];
    if (helpers_.empty()) {
      fill(position, slot, buffer_);
      return slot;
    }
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slot.holds == position + 1; });
    return slot;
  }
  /// The pack at `position` is indexed: its slot may take the pack a window further on, which one helper reads.
  void release(std::size_t position) {
    {
      std::lock_guard lock(mutex_);
      released_ = position + 1;
    }
    room_.notify_one();
  }

 private:
  void fill(std::size_t position, ReadPack& slot, Bytes& buffer) {
    slot.error = nullptr;
    try {
      read_(names_[position], slot, buffer);
    } catch (...) {
      slot.found = false;
      slot.error = std::current_exception();
    }
  }

  void work() {
    Bytes buffer;
    for (;;) {
      std::size_t position;
      {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stopping_ || next_ == names_.size() || next_ < released_ + slots_.size(); });
        if (stopping_ || next_ == names_.size()) return;
        position = next_++;
      }
      ReadPack& slot = slots_[position % slots_.size()];
      fill(position, slot, buffer);
      {
        std::lock_guard lock(mutex_);
        slot.holds = position + 1;
      }
      ready_.notify_one();
    }
  }

  const std::vector<std::string>& names_;
  const Read read_;
  std::vector<ReadPack> slots_;
  Bytes buffer_;  ///< what the indexing reads into itself when no helper runs
  std::mutex mutex_;
  std::condition_variable room_;   ///< helpers wait here for a slot to read into
  std::condition_variable ready_;  ///< the indexing waits here for the pack it takes
  std::size_t next_ = 0;           ///< the next position a helper reads
  std::size_t released_ = 0;       ///< positions below it are indexed
  bool stopping_ = false;
  std::vector<std::jthread> helpers_;  ///< joined first when the reader goes, after `stopping_` is set
};

}  // namespace

void AnnotationFileStore::Impl::indexPacks(const std::vector<std::string>& names) {
  std::vector<std::string> packs = packNames(names);
  packs_.reserve(packs_.size() + packs.size() * kMaxPackEntries);
  // Reading, hashing and checking every pack whole is most of what an opening spends on its packs, and needs
  // nothing of the store but its directory. A few threads do it ahead while the packs are indexed one by one in
  // their order, each failure raised where that pack is indexed, as if it had been read and checked just then.
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned helpers = cores <= 1 ? 0 : std::min(cores, kMaxIndexThreads);
  // Every status the helpers take comes after this reading of the file system's clock.
  const timespec floor = readClock();
  PackReadAhead ahead(packs, helpers, [this](const std::string& name, ReadPack& read, Bytes& buffer) {
    read.entries = {};
    read.kept = {};
    const std::optional<ByteSpan> bytes = file(name, kMaxPackFileBytes, buffer, &read.kept);
    read.found = bytes.has_value();
    if (!bytes) return;
    read.entries = parsePack(name, *bytes, PackOrigin::found, drawing::dataSHA256(*bytes));
  });
  for (std::size_t i = 0; i < packs.size(); ++i) {
    ReadPack& read = ahead.take(i);
    try {
      if (read.error) std::rethrow_exception(read.error);
      if (read.found) {
        mergePack(std::move(read.entries));
        notePackChecked(packs[i], read.kept.status, floor);
        read.kept = {};
      } else {
        deferMaintenance();
      }
    } catch (const Error&) {
      // A damaged pack must not keep the document from opening; its objects may have other copies.
      deferMaintenance();
    }
    ahead.release(i);
  }
}

void AnnotationFileStore::Impl::indexPack(const std::string& name, ByteSpan bytes, PackOrigin origin,
                                          std::string_view hashed) {
  mergePack(parsePack(name, bytes, origin, hashed));
}

AnnotationFileStore::Impl::PackEntries AnnotationFileStore::Impl::parsePack(const std::string& name, ByteSpan bytes,
                                                                            PackOrigin origin,
                                                                            std::string_view hashed) {
  const std::string_view named = std::string_view(name).substr(0, drawing::kAnnotationDigestChars);
  // A pack this store just wrote was named by the hash of these very bytes.
  if (name.size() != kPackNameChars || !endsWith(name, kPackSuffix) || bytes.size() < kPackHeaderBytes ||
      bytes.size() > kMaxPackFileBytes || std::memcmp(bytes.data(), kPackMagic.data(), kPackMagic.size()) != 0 ||
      (origin == PackOrigin::found && (hashed.empty() ? drawing::dataSHA256(bytes) != named : hashed != named))) {
    failStorage();
  }
  ByteReader reader(bytes, "Annotation storage I/O failed; existing notes were retained");
  reader.skip(kPackMagic.size());
  std::uint32_t count = reader.u32();
  if (count < 1 || count > kMaxPackEntries) failStorage();
  PackEntries parsed{std::make_unique<const PackFile>(PackFile{name, bytes.size()}), {}};
  std::vector<std::pair<drawing::AnnotationDigestKey, PackedObject>>& entries = parsed.entries;
  entries.reserve(count);
  std::size_t total = 0;
  AnnotationObjectRef ref;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (reader.remaining() < kPackEntryHeaderBytes) failStorage();
    ref.kind = static_cast<drawing::AnnotationObjectKind>(reader.u8());
    ref.length = reader.u32();
    // Spelled into the same string for every entry, which keeps its storage.
    ByteSpan digest = reader.bytes(drawing::kAnnotationDigestChars);
    ref.digest.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    std::uint32_t size = reader.u32();
    const std::optional<drawing::AnnotationDigestKey> key = drawing::validAnnotationObjectKey(ref);
    if (!key || ref.length > kMaxPackObjectBytes - total) failStorage();
    total += ref.length;
    if (size < 1 || size > std::size_t{ref.length} + kObjectFileOverhead || size > reader.remaining()) failStorage();
    entries.push_back({*key,
                       {.pack = parsed.file.get(),
                        .offset = static_cast<std::uint32_t>(reader.offset()),
                        .size = size,
                        .length = ref.length,
                        .kind = static_cast<std::uint8_t>(ref.kind)}});
    reader.skip(size);
  }
  if (!reader.atEnd()) failStorage();
  // Merged in digest order; a digest twice in one pack is a damaged pack.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::memcmp(a.first.bytes.data(), b.first.bytes.data(), a.first.bytes.size()) < 0;
  });
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i - 1].first == entries[i].first) failStorage();
  return parsed;
}

void AnnotationFileStore::Impl::mergePack(PackEntries parsed) {
  bool merged = false;
  for (auto& [key, entry] : parsed.entries) {
    PackCopies& copies = packs_[key];
    bool known = false;
    for (const PackedObject& copy : copies) known |= copy.pack->name == entry.pack->name && copy.offset == entry.offset;
    if (!known) copies.push_back(entry);
    merged |= !known;
  }
  // A pack indexed again adds no entry: its file goes with what was parsed.
  if (merged) packFiles_.push_back(std::move(parsed.file));
}

void AnnotationFileStore::Impl::notePackChecked(const std::string& name, const struct stat& status,
                                                const timespec& floor) {
  const bool settledThen = file::earlier(status.st_ctim, floor) && !clockSetBack();
  auto [check, added] = packChecks_.insert_or_assign(name, PackCheck{status, settledThen});
  if (added) sweepOrder_.push_back(&check->first);
  if (settledThen) {
    unsettledPacks_.erase(name);
    return;
  }
  unsettledPacks_.insert(name);
  // A status taken within the clock's tick of the change is taken again at the next check, against a floor read from
  // now on.
  readClock();
}

AnnotationFileStore::Impl::PackVerdict AnnotationFileStore::Impl::checkPackAgain(const std::string& name,
                                                                                 bool altered) {
  PackCheck& check = packChecks_.at(name);
  // Every status below is taken after this reading of the clock.
  const timespec floor = clockFloor_;
  struct stat now;
  if (file::Errno e = file::statusAt(directory_.get(), name.c_str(), now); e != 0)
    return e == ENOENT ? PackVerdict::damaged : PackVerdict::unreadable;
  // Something else under the pack's name (another type, owner, mode, link count or size) is not the pack its
  // entries were read from. A status that could not be taken when the pack was written tells nothing: its content
  // is read.
  const bool known = check.status.st_ino != 0;
  if (!privateRegularFile(now, owner_, 1) || (known && now.st_size != check.status.st_size))
    return PackVerdict::damaged;
  altered |= !known;
  const bool same = known && sameFile(now, check.status);
  if (same && check.settled) return PackVerdict::intact;
  if (same && !altered) {
    // Neither the watch nor the status shows a change since the content checked out, or since this store wrote the
    // pack from the bytes its name is the hash of: the status is kept, and settles once taken a tick after the
    // file's last change.
    notePackChecked(name, now, floor);
    return PackVerdict::intact;
  }
  // A pack's name is the hash of its bytes: read whole, they still are what every entry of it was read as. Only bytes
  // read whole and found to be others, or a pack found gone, are damage; a call that fails (too many open files, an
  // I/O error, no memory, no permission) tells nothing of the pack, and the next check asks again.
  file::Errno error = 0;
  std::optional<file::Fd> fd = file::openRegularFile(directory_.get(), name.c_str(), &error);
  if (!fd) return error == ENOENT || error == ELOOP || error == EINVAL ? PackVerdict::damaged : PackVerdict::unreadable;
  struct stat opened;
  if (file::statusOf(fd->get(), opened) != 0) return PackVerdict::unreadable;
  if (!privateRegularFile(opened, owner_, 1) || opened.st_size != now.st_size) return PackVerdict::damaged;
  std::optional<Bytes> bytes;
  try {
    bytes = file::readAll(fd->get(), kMaxPackFileBytes, &error);
  } catch (const std::bad_alloc&) {
    return PackVerdict::unreadable;
  }
  if (!bytes) return error == EFBIG ? PackVerdict::damaged : PackVerdict::unreadable;
  if (static_cast<off_t>(bytes->size()) != opened.st_size ||
      drawing::dataSHA256(*bytes) != std::string_view(name).substr(0, drawing::kAnnotationDigestChars))
    return PackVerdict::damaged;
  notePackChecked(name, opened, floor);
  return PackVerdict::intact;
}

void AnnotationFileStore::Impl::recheckPacks() {
  static constexpr const char* kChanged = "Annotation storage changed on disk; existing notes were retained";
  if (damaged_) throw drawing::AnnotationStoreDamaged(kChanged);
  // The watch names the packs altered since they were checked, each change however soon after the last one; where
  // it lost track, or follows nothing, every pack is checked by its status, and by content where that status
  // cannot tell.
  if (!followNames()) followAgain();
  const bool everything = !packsFollowed_;
  packsFollowed_ = followNames();
  bool damaged = false;
  bool unreadable = false;
  std::vector<std::string> failed;
  auto check = [&](const std::string& name, bool altered) {
    switch (checkPackAgain(name, altered)) {
      case PackVerdict::intact: return;
      case PackVerdict::damaged: damaged = true; return;
      case PackVerdict::unreadable:
        unreadable = true;
        failed.push_back(name);
        return;
    }
  };
  if (everything) {
    for (const std::string* name : sweepOrder_) check(*name, true);
  } else {
    // Altered, or written or checked within a tick of a change; then a few of the others in turn, for what the watch
    // does not report (a write through a mapping or through a link elsewhere): by status, and by content where the
    // status is not settled. Every pack comes round once in so many checks, and a check costs the same however many
    // packs the store holds.
    std::vector<std::string> altered(packsAltered_.begin(), packsAltered_.end());
    std::vector<std::string> unsettled;
    for (const std::string& name : unsettledPacks_)
      if (!packsAltered_.contains(name)) unsettled.push_back(name);
    for (const std::string& name : altered) check(name, true);
    for (const std::string& name : unsettled) check(name, false);
    for (std::size_t i = 0; i < std::min(kPacksSweptEachCheck, sweepOrder_.size()); ++i) {
      if (sweepNext_ >= sweepOrder_.size()) sweepNext_ = 0;
      const std::string& name = *sweepOrder_[sweepNext_++];
      if (!packsAltered_.contains(name)) check(name, !packChecks_.at(name).settled);
    }
  }
  if (damaged) {
    damaged_ = true;
    throw drawing::AnnotationStoreDamaged(kChanged);
  }
  packsAltered_.clear();
  if (!unreadable) return;
  // The packs that could not be read are asked again by the next check, and no head is published before they are.
  packsAltered_.insert(failed.begin(), failed.end());
  failStorage();
}

}  // namespace tolvo_pdf::posix
