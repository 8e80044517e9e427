#pragma once

// What the store and sync benchmarks share: the floors of writing and reading a head's reachable objects once,
// and the measures of a store directory.

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/ScratchDirectory.h"
#include "bench/support/Selection.h"
#include "core/store/AnnotationObject.h"

namespace tolvo_pdf::drawing::store_bench {

AnnotationNamespace benchNamespace();

/// Every object the head of the store in `directory` reaches, as its encoding.
std::vector<EncodedAnnotationObject> reachable(const std::string& directory);
std::uint64_t bytesOnDisk(const std::string& directory);

/// What a store directory holds: the entries of its packs, read from their plain headers, and its files.
struct StoreListing {
  struct Entry {
    AnnotationObjectRef ref;
    std::uint64_t sealed = 0;  ///< the entry's sealed size
  };
  std::vector<Entry> packed;
  std::uint64_t bytes = 0;  ///< every file of the directory and of the directories under it
  std::uint64_t files = 0;
  std::uint64_t packs = 0;
};
StoreListing listStore(const std::string& directory);

/// Prints, under `name`, what the objects of `objects` are, role by role (the magic that begins their payload, or
/// "chunk" for plain leaves): how many, the bytes of their encodings and of their sealed pack entries. Then the
/// same for what the store holds that `objects` does not name, and what the files hold beyond the entries.
void printCensus(const std::string& name, const StoreListing& listing,
                 const std::vector<EncodedAnnotationObject>& objects, const AnnotationNamespace& ns);

/// Hashes, seals and writes each object once into `directory`, 64 objects or 512 KiB a flushed file.
void floorWrite(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);
/// Reads, opens and hashes back what `floorWrite` wrote.
void floorRead(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);

/// The notebook's marks saved through page edits and read back mark by mark: store/first-write, store/footprint
/// and store/read.
void markBenches(const bench::ScratchDirectory& scratch, const bench::Selection& selection);

}  // namespace tolvo_pdf::drawing::store_bench
