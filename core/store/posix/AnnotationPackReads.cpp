// Reading packs: the few open pack readers, each checked at every use, and the reads ahead that find an entry with
// the store's lock held and read, open and check it without.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "core/store/posix/FileStoreImpl.h"

namespace tolvo_pdf::posix {

AnnotationFileStore::Impl::PackReader& AnnotationFileStore::Impl::packReader(
    const PackFile& pack, std::vector<std::shared_ptr<PackReader>>* evicted) {
  auto drop = [&](std::list<std::shared_ptr<PackReader>>::iterator reader) {
    if (evicted) evicted->push_back(std::move(*reader));
    readers_.erase(reader);
  };
  auto open = std::find_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r->name == pack.name; });
  if (open != readers_.end()) {
    PackReader& reader = **open;
    // The file behind an open reader shows every change through its own descriptor: a write, truncation, mode or
    // link change, and the removal, rename or replacement of its name (the last link going, or the file moving)
    // each moves its change time or link count. While the descriptor's status is the one taken at opening, the
    // name still holds this file unchanged, and the check by name below would find exactly this status.
    //
    // That holds only of a status taken a tick or more after the file's last change. Until the reader's status is
    // settled, the name is checked to name the descriptor's file at every use, and the reader keeps nothing of
    // what it reads: each entry is read from the file as it is then, and opened.
    struct stat own;
    const bool unchanged = file::statusOf(reader.descriptor.get(), own) == 0 && sameFile(own, reader.status) &&
                           privateRegularFile(own, owner_, 1) && static_cast<std::uint64_t>(own.st_size) == pack.size;
    if (unchanged && reader.settled) {
      readers_.splice(readers_.begin(), readers_, open);
      return reader;
    }
    struct stat now;
    if (file::statusAt(directory_.get(), pack.name.c_str(), now) != 0 || !privateRegularFile(now, owner_, 1) ||
        static_cast<std::uint64_t>(now.st_size) != pack.size) {
      failStorage();
    }
    if (unchanged ? now.st_dev == own.st_dev && now.st_ino == own.st_ino : sameFile(now, reader.status)) {
      if (!reader.settled) reader.settled = settled(reader.status);
      readers_.splice(readers_.begin(), readers_, open);
      return reader;
    }
    drop(open);
  }
  if (readers_.size() >= kMaxPackReaders) drop(std::prev(readers_.end()));
  file::Fd fd(::openat(directory_.get(), pack.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) failStorage();
  auto reader = std::make_shared<PackReader>();
  if (file::statusOf(fd.get(), reader->status) != 0 || !privateRegularFile(reader->status, owner_, 1)) failStorage();
  reader->name = pack.name;
  reader->descriptor = std::move(fd);
  reader->settled = settled(reader->status);
  if (static_cast<std::uint64_t>(reader->status.st_size) != pack.size) failStorage();
  readers_.push_front(std::move(reader));
  return *readers_.front();
}

namespace {

// Reads exactly `size` bytes at `offset`; false at an error or an early end of the file.
bool readAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ByteSpan AnnotationFileStore::Impl::packedCiphertext(const PackedObject& entry) {
  PackReader& reader = packReader(*entry.pack);
  // A pack's entries were written together and are mostly read together: when a second entry is asked of one
  // reader, the whole file is read in one call and serves the rest (a read ahead reads it as this does, without the
  // mutex: `aheadCopy`). The status check above still runs for every entry, and a reader whose file changed is
  // dropped with what it read; at most 8 files are held. Should the whole file not read, its
  // entries are read one by one as before, each failing only for itself. A reader whose status is not settled keeps
  // nothing: each entry is read from the file as it is then.
  if (!reader.whole && !reader.wholeComing && reader.settled && ++reader.reads == kWholeFileAt) {
    std::shared_ptr<std::uint8_t[]> whole(new std::uint8_t[entry.pack->size]);
    if (readAt(reader.descriptor.get(), whole.get(), entry.pack->size, 0)) reader.whole = std::move(whole);
  }
  if (reader.whole) return ByteSpan(reader.whole.get() + entry.offset, entry.size);
  if (sealedScratch_.size() < entry.size) sealedScratch_.resize(entry.size);
  if (!readAt(reader.descriptor.get(), sealedScratch_.data(), entry.size, entry.offset)) failStorage();
  return {sealedScratch_.data(), entry.size};
}

std::optional<AnnotationFileStore::Impl::AheadCopy> AnnotationFileStore::Impl::aheadCopy(
    const AnnotationObjectRef& ref, const drawing::AnnotationDigestKey& key, AheadBatch& batch) {
  if (!temporaries_.empty() && temporaries_.contains(temporaryOf(objectName(ref)))) return std::nullopt;
  const PackCopies* copies = packs_.find(key);
  if (!copies) return std::nullopt;
  const PackedObject& copy = *copies->begin();
  if (copy.kind != static_cast<std::uint8_t>(ref.kind) || copy.length != ref.length) return std::nullopt;
  AheadCopy out;
  out.offset = copy.offset;
  out.size = copy.size;
  out.packSize = copy.pack->size;
  const std::string& name = copy.pack->name;
  // The copy before opens this pack: this one reads through the same new reader.
  if (!batch.opening.empty() && batch.opening == name) {
    out.open = copy.pack;
    return out;
  }
  batch.opening = {};
  // A kept reader whose status is settled is checked where it is read through, without the mutex, by the same
  // comparison that `packReader` makes of it; the copies of one pack taken in one hold of the mutex share that
  // check. A pack without a reader is opened there too, and its reader kept once it is read. A kept reader whose
  // status is not settled yet is checked by name here.
  auto kept = std::find_if(readers_.begin(), readers_.end(), [&](const auto& r) { return r->name == name; });
  if (kept == readers_.end()) {
    out.open = copy.pack;
    out.floor = clockFloor_;
    batch.opening = copy.pack->name;
    batch.checked = nullptr;
    return out;
  }
  try {
    if (kept->get() == batch.checked || (*kept)->settled) {
      out.check = kept->get() != batch.checked;
      readers_.splice(readers_.begin(), readers_, kept);
    } else {
      packReader(*copy.pack, &batch.evicted);
    }
  } catch (const Error&) {
    batch.checked = nullptr;
    return std::nullopt;
  }
  PackReader& reader = *readers_.front();
  out.reader = readers_.front();
  batch.checked = &reader;
  out.whole = reader.whole;
  if (!reader.whole && !reader.wholeComing && reader.settled && ++reader.reads == kWholeFileAt) {
    reader.wholeComing = true;
    out.readWhole = true;
  }
  return out;
}

std::optional<ByteSpan> AnnotationFileStore::Impl::readAheadCopy(AheadCopy& copy, Bytes& scratch,
                                                                 AheadBatch& batch) const {
  if (copy.open) {
    if (batch.opened && batch.reading == batch.opened.get() && batch.opened->name == copy.open->name) {
      // Opened by the copy before.
      copy.reader = batch.opened;
    } else {
      // Opened and checked as `packReader` opens a reader: a file that fails is left to the read that meets it.
      batch.reading = nullptr;
      batch.opened = nullptr;
      file::Fd fd(::openat(directory_.get(), copy.open->name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
      if (!fd) return std::nullopt;
      auto reader = std::make_shared<PackReader>();
      if (file::statusOf(fd.get(), reader->status) != 0 || !privateRegularFile(reader->status, owner_, 1) ||
          static_cast<std::uint64_t>(reader->status.st_size) != copy.packSize)
        return std::nullopt;
      reader->name = copy.open->name;
      reader->descriptor = std::move(fd);
      copy.reader = std::move(reader);
      batch.opened = copy.reader;
      batch.reading = copy.reader.get();
      batch.verdict = true;
    }
  }
  const PackReader& reader = *copy.reader;
  const int descriptor = reader.descriptor.get();
  if (copy.check || batch.reading != &reader) {
    struct stat own;
    batch.verdict =
        !copy.check || (file::statusOf(descriptor, own) == 0 && sameFile(own, reader.status) &&
                        privateRegularFile(own, owner_, 1) && static_cast<std::uint64_t>(own.st_size) == copy.packSize);
    batch.reading = &reader;
  }
  // A file that changed is left to a read that checks it with the mutex held, which drops its reader.
  if (!batch.verdict) {
    copy.changed = true;
    return std::nullopt;
  }
  if (copy.whole) return ByteSpan(copy.whole.get() + copy.offset, copy.size);
  if (copy.readWhole) {
    std::shared_ptr<std::uint8_t[]> whole(new std::uint8_t[copy.packSize]);
    if (readAt(descriptor, whole.get(), copy.packSize, 0)) {
      copy.whole = std::move(whole);
      return ByteSpan(copy.whole.get() + copy.offset, copy.size);
    }
  }
  if (scratch.size() < copy.size) scratch.resize(copy.size);
  if (!readAt(descriptor, scratch.data(), copy.size, copy.offset)) return std::nullopt;
  return ByteSpan(scratch.data(), copy.size);
}

std::optional<ByteSpan> AnnotationFileStore::Impl::lockedAheadCiphertext(const AnnotationObjectRef& ref,
                                                                         const drawing::AnnotationDigestKey& key,
                                                                         Bytes& scratch) {
  if (!temporaries_.empty() && temporaries_.contains(temporaryOf(objectName(ref)))) return std::nullopt;
  const PackCopies* copies = packs_.find(key);
  if (!copies) return std::nullopt;
  const PackedObject& copy = *copies->begin();
  if (copy.kind != static_cast<std::uint8_t>(ref.kind) || copy.length != ref.length) return std::nullopt;
  try {
    ByteSpan sealed = packedCiphertext(copy);
    if (scratch.size() < sealed.size()) scratch.resize(sealed.size());
    std::copy(sealed.begin(), sealed.end(), scratch.begin());
    return ByteSpan(scratch.data(), sealed.size());
  } catch (const Error&) {
    return std::nullopt;
  }
}

void AnnotationFileStore::Impl::keepAheadCopy(AheadCopy& copy, std::vector<std::shared_ptr<PackReader>>& evicted) {
  if (copy.readWhole) {
    copy.reader->wholeComing = false;
    if (copy.whole && !copy.reader->whole) copy.reader->whole = copy.whole;
  }
  if (!copy.open || !copy.reader) return;
  PackReader& reader = *copy.reader;
  // Copies of one pack read together share their reader, which is kept once.
  for (const auto& open : readers_)
    if (open == copy.reader || open->name == reader.name) return;
  // Its status was taken after the clock was read into `floor`: settled as `settled` tells of a status taken
  // after a reading of the clock.
  reader.settled = file::earlier(reader.status.st_ctim, copy.floor) && !clockSetBack();
  if (!reader.settled) readClock();
  if (reader.settled) reader.reads = 1;
  if (readers_.size() >= kMaxPackReaders) {
    evicted.push_back(std::move(readers_.back()));
    readers_.pop_back();
  }
  readers_.push_front(copy.reader);
}

}  // namespace tolvo_pdf::posix
