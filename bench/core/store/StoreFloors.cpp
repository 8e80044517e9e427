/*
 * Provides the baseline that the store benchmarks are measured against, along with the tools for
 * inspecting a store directory. A store's head is walked to collect its reachable objects, and
 * that list drives everything after it: the floor writer seals the objects into plain numbered
 * files, and the floor reader opens them and checks them against the same list. Writer and reader
 * share no index on disk, so they must agree on file names, sealing context and object order. A
 * separate path parses pack files directly and prints how objects and bytes divide among roles.
 */
#include "bench/core/store/StoreFloors.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "core/base/File.h"
#include "core/drawing/Identity.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing::store_bench {

namespace fs = std::filesystem;

namespace {

// Names run f0, f1, f2 without gaps, which lets the reader find the files by counting.
std::string floorFileName(std::size_t n) {
  std::string name = "f";
  name.append(std::to_string(n));
  return name;
}

// Ties a sealed object to its kind, length and digest. Opening needs exactly the string used for
// sealing, so a change here affects writer and reader together. A ref of kind 1 and length 800
// gives "floor:1:800:" followed by the digest.
std::string context(const AnnotationObjectRef& ref) {
  return "floor:" + std::to_string(static_cast<int>(ref.kind)) + ":" + std::to_string(ref.length) + ":" + ref.digest;
}

}  // namespace

// The values are fixed so that a store written by one call can be opened and decoded by a later
// one.
AnnotationNamespace benchNamespace() { return {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')}; }

// Every object the head reaches, as its encoding.
std::vector<EncodedAnnotationObject> reachable(const std::string& directory) {
  // Walks the object graph from the root with an explicit stack instead of recursion. The store
  // must already have a published root, since the first ref is taken from it.
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  std::vector<EncodedAnnotationObject> out;
  std::set<std::string> seen;
  std::vector<AnnotationObjectRef> pending = {*store.currentRoot()};
  while (!pending.empty()) {
    AnnotationObjectRef ref = pending.back();
    pending.pop_back();
    // An object with several parents is queued once per parent. The digest is checked when a ref
    // is popped, so the object is read and listed just once, as with the metadata blob shared by
    // all the notebook's pages.
    if (!seen.insert(ref.digest).second) continue;
    Bytes bytes = store.read(ref);
    // The children are decoded before the next line moves the bytes away.
    for (const AnnotationObjectRef& child : decodeAnnotationObject(bytes, ref, ns).children) pending.push_back(child);
    out.push_back({ref, std::move(bytes)});
  }
  return out;
}

// Adds up the entries directly inside the directory and does not descend, unlike listStore.
std::uint64_t bytesOnDisk(const std::string& directory) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(directory)) total += entry.file_size();
  return total;
}

// Counts all regular files below the directory and, for packs, reads the entry headers to learn
// what each holds. Nothing is decrypted, so no cipher is needed.
StoreListing listStore(const std::string& directory) {
  constexpr std::string_view kPackSuffix = ".sealed-pack";
  StoreListing listing;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    ++listing.files;
    listing.bytes += entry.file_size();
    const std::string name = entry.path().filename();
    // The length test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix.
    if (name.size() < kPackSuffix.size() ||
        name.compare(name.size() - kPackSuffix.size(), std::string::npos, kPackSuffix) != 0)
      continue;
    ++listing.packs;
    // Reads at most 16 MiB (1 << 24 bytes) of a pack into memory.
    Bytes data = *file::readAll(file::openRegularFile(AT_FDCWD, entry.path().c_str())->get(), 1 << 24);
    ByteReader reader(data, "short pack");
    reader.bytes(8);
    std::uint32_t count = reader.u32();
    // Each entry is a one-byte kind, a four-byte length, the digest, a four-byte sealed size and
    // then the sealed bytes. The fields have to be read in this order, as nothing marks where one
    // starts.
    for (std::uint32_t i = 0; i < count; ++i) {
      StoreListing::Entry packed;
      packed.ref.kind = static_cast<AnnotationObjectKind>(reader.u8());
      packed.ref.length = reader.u32();
      ByteSpan digest = reader.bytes(kAnnotationDigestChars);
      packed.ref.digest = std::string(digest.begin(), digest.end());
      packed.sealed = reader.u32();
      // Steps over the sealed bytes so that the reader stands at the next entry's kind.
      reader.bytes(packed.sealed);
      listing.packed.push_back(std::move(packed));
    }
  }
  return listing;
}

namespace {

// Payloads that start with the four-character mark are labelled by their first eight characters.
// The rest are told apart by kind alone, as "chunk" for a leaf and "node" otherwise. The size test
// covers both reads, so a shorter payload goes to the second case.
std::string roleOf(const EncodedAnnotationObject& object, const AnnotationNamespace& ns) {
  AnnotationObject decoded = decodeAnnotationObject(object.bytes, object.ref, ns);
  if (decoded.payload.size() >= 8 &&
      std::string_view(reinterpret_cast<const char*>(decoded.payload.data()), 4) == "TLVO")
    return std::string(reinterpret_cast<const char*>(decoded.payload.data()), 8);
  return decoded.kind == AnnotationObjectKind::leaf ? "chunk" : "node";
}

struct Tally {
  std::uint64_t objects = 0, bytes = 0, sealed = 0;
};

void printTally(const std::string& name, const std::string& role, const Tally& tally) {
  std::printf("%s %-9s %7llu objects %10llu bytes %10llu sealed\n", name.c_str(), role.c_str(),
              static_cast<unsigned long long>(tally.objects), static_cast<unsigned long long>(tally.bytes),
              static_cast<unsigned long long>(tally.sealed));
}

}  // namespace

// Splits a store's contents into the given objects, by role and in total, and the packed entries
// that are not among them.
void printCensus(const std::string& name, const StoreListing& listing,
                 const std::vector<EncodedAnnotationObject>& objects, const AnnotationNamespace& ns) {
  // Should a digest be packed more than once, emplace keeps the first sealed size.
  std::map<std::string, std::uint64_t> sealedOf;
  for (const StoreListing::Entry& entry : listing.packed) sealedOf.emplace(entry.ref.digest, entry.sealed);
  std::map<std::string, Tally> roles;
  std::set<std::string> named;
  Tally all;
  for (const EncodedAnnotationObject& object : objects) {
    if (!named.insert(object.ref.digest).second) continue;
    Tally& tally = roles[roleOf(object, ns)];
    const auto sealed = sealedOf.find(object.ref.digest);
    // Adds the object to its role and to the total in one pass. An object found in no pack still
    // counts, with no sealed bytes.
    for (Tally* t : {&tally, &all}) {
      ++t->objects;
      t->bytes += object.ref.length;
      if (sealed != sealedOf.end()) t->sealed += sealed->second;
    }
  }
  for (const auto& [role, tally] : roles) printTally(name, role, tally);
  printTally(name, "named", all);
  // These tallies go over pack entries, not distinct digests, so a repeated entry is counted each
  // time.
  Tally other, entries;
  for (const StoreListing::Entry& entry : listing.packed) {
    ++entries.objects;
    entries.bytes += entry.ref.length;
    entries.sealed += entry.sealed;
    if (named.count(entry.ref.digest)) continue;
    ++other.objects;
    other.bytes += entry.ref.length;
    other.sealed += entry.sealed;
  }
  printTally(name, "unnamed", other);
  printTally(name, "packed", entries);
  // The last figure is what remains of all file bytes after the sealed ones: pack and entry
  // headers plus any files that are not packs.
  std::printf("%s files %llu (packs %llu), %llu bytes, %llu beyond the sealed entries\n", name.c_str(),
              static_cast<unsigned long long>(listing.files), static_cast<unsigned long long>(listing.packs),
              static_cast<unsigned long long>(listing.bytes),
              static_cast<unsigned long long>(listing.bytes - entries.sealed));
  std::fflush(stdout);
}

// Hashes, seals and writes each object once, 64 objects or 512 KiB a flushed file.
void floorWrite(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects) {
  posix::AnnotationCipher cipher = store_test::aesGcmCipher();
  file::Fd dir = *file::openDirectory(AT_FDCWD, directory.c_str());
  ByteWriter pack;
  std::size_t count = 0, bytes = 0, files = 0;
  // Writes the gathered entries as one durable file and resets the counts for the next. The file
  // number advances with each write.
  auto writeOut = [&] {
    Bytes data = pack.take();
    if (file::writeDurably(dir.get(), floorFileName(files++), data, file::Publish::link) != 0) std::abort();
    count = bytes = 0;
  };
  for (const EncodedAnnotationObject& object : objects) {
    // Tested before the object is added, so the current file is closed first: with 524,000 bytes
    // gathered, an 800-byte object would reach 524,800, over 524,288, and starts a new file. The
    // limit counts plain bytes, not sealed ones.
    if (count == 64 || bytes + object.bytes.size() > 524288) writeOut();
    // The digest is already known from the ref; it is computed again so that the floor carries the
    // cost of hashing.
    if (dataSHA256(object.bytes).size() != 64) std::abort();
    Bytes sealed = cipher.seal(object.bytes, context(object.ref));
    // The sealed size goes in front of each entry because the reader has no other way to find
    // where it ends.
    pack.u32(static_cast<std::uint32_t>(sealed.size()));
    pack.bytes(sealed);
    ++count;
    bytes += object.bytes.size();
  }
  // Writes the last, partly filled file; an empty object list writes none.
  if (count) writeOut();
}

// Needs the same list, in the same order, that was given to floorWrite, because the files hold no
// refs of their own.
void floorRead(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects) {
  posix::AnnotationCipher cipher = store_test::aesGcmCipher();
  file::Fd dir = *file::openDirectory(AT_FDCWD, directory.c_str());
  std::size_t next = 0;
  for (std::size_t files = 0;; ++files) {
    auto fd = file::openRegularFile(dir.get(), floorFileName(files).c_str());
    // The first number with no file marks the end, which relies on the writer leaving no gaps.
    if (!fd) break;
    Bytes data = *file::readAll(fd->get(), 1 << 24);
    ByteReader reader(data, "short");
    while (!reader.atEnd()) {
      ByteSpan sealed = reader.bytes(reader.u32());
      // The running index crosses file boundaries and pairs each sealed entry with its ref, which
      // supplies both the context for opening and the digest to compare.
      Bytes plain = cipher.open(sealed, context(objects[next].ref));
      if (dataSHA256(plain) != objects[next].ref.digest) std::abort();
      ++next;
    }
  }
  // Catches files that ended before every object was read back.
  if (next != objects.size()) std::abort();
}

}  // namespace tolvo_pdf::drawing::store_bench
