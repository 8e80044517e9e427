#pragma once

// What the store benchmarks share: timing, the floors of writing and reading a head's reachable objects once,
// and the measures of a store directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/store/AnnotationObject.h"

namespace tolvo_pdf::drawing::store_bench {

AnnotationNamespace benchNamespace();

double seconds(const std::function<void()>& run);
double median(std::vector<double> values);
/// Prints one line: name, ours, floor, their ratio and the target ratio.
void report(const char* name, double ours, double floor, double target);

/// An empty directory of mode 0700 named `name` under `parent`.
std::string freshDirectory(const std::string& parent, const std::string& name);
/// Every object the head of the store in `directory` reaches, as its encoding.
std::vector<EncodedAnnotationObject> reachable(const std::string& directory);
std::uint64_t bytesOnDisk(const std::string& directory);

/// Hashes, seals and writes each object once into `directory`, 64 objects or 512 KiB a flushed file.
void floorWrite(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);
/// Reads, opens and hashes back what `floorWrite` wrote.
void floorRead(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects);

/// The notebook's marks saved through page edits and read back mark by mark: store/first-write, store/footprint
/// and store/read.
void markBenches(const std::string& parent, const std::function<bool(const std::string&)>& wanted);

}  // namespace tolvo_pdf::drawing::store_bench
