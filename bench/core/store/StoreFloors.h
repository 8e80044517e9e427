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

/// Hashes, seals and writes each object once into `directory`, 64 objects or 512 KiB a flushed file.
void floorWrite(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);
/// Reads, opens and hashes back what `floorWrite` wrote.
void floorRead(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);

/// The notebook's marks saved through page edits and read back mark by mark: store/first-write, store/footprint
/// and store/read.
void markBenches(const bench::ScratchDirectory& scratch, const bench::Selection& selection);

}  // namespace tolvo_pdf::drawing::store_bench
