#include "bench/core/store/StoreFloors.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/base/File.h"
#include "core/drawing/Identity.h"
#include "core/store/posix/AnnotationFileStore.h"
#include "tests/core/store/TestCipher.h"

namespace tolvo_pdf::drawing::store_bench {

namespace fs = std::filesystem;

namespace {

std::string floorFileName(std::size_t n) {
  std::string name = "f";
  name.append(std::to_string(n));
  return name;
}

std::string context(const AnnotationObjectRef& ref) {
  return "floor:" + std::to_string(static_cast<int>(ref.kind)) + ":" + std::to_string(ref.length) + ":" + ref.digest;
}

}  // namespace

AnnotationNamespace benchNamespace() { return {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')}; }

// Every object the head reaches, as its encoding.
std::vector<EncodedAnnotationObject> reachable(const std::string& directory) {
  AnnotationNamespace ns = benchNamespace();
  posix::AnnotationFileStore store(directory, ns, store_test::aesGcmCipher(), {});
  std::vector<EncodedAnnotationObject> out;
  std::set<std::string> seen;
  std::vector<AnnotationObjectRef> pending = {*store.currentRoot()};
  while (!pending.empty()) {
    AnnotationObjectRef ref = pending.back();
    pending.pop_back();
    if (!seen.insert(ref.digest).second) continue;
    Bytes bytes = store.read(ref);
    for (const AnnotationObjectRef& child : decodeAnnotationObject(bytes, ref, ns).children) pending.push_back(child);
    out.push_back({ref, std::move(bytes)});
  }
  return out;
}

std::uint64_t bytesOnDisk(const std::string& directory) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(directory)) total += entry.file_size();
  return total;
}

// Hashes, seals and writes each object once, 64 objects or 512 KiB a flushed file.
void floorWrite(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects) {
  posix::AnnotationCipher cipher = store_test::aesGcmCipher();
  file::Fd dir = *file::openDirectory(AT_FDCWD, directory.c_str());
  ByteWriter pack;
  std::size_t count = 0, bytes = 0, files = 0;
  auto writeOut = [&] {
    Bytes data = pack.take();
    if (file::writeDurably(dir.get(), floorFileName(files++), data, file::Publish::link) != 0) std::abort();
    count = bytes = 0;
  };
  for (const EncodedAnnotationObject& object : objects) {
    if (count == 64 || bytes + object.bytes.size() > 524288) writeOut();
    if (dataSHA256(object.bytes).size() != 64) std::abort();
    Bytes sealed = cipher.seal(object.bytes, context(object.ref));
    pack.u32(static_cast<std::uint32_t>(sealed.size()));
    pack.bytes(sealed);
    ++count;
    bytes += object.bytes.size();
  }
  if (count) writeOut();
}

void floorRead(const std::string& directory, const std::vector<EncodedAnnotationObject>& objects) {
  posix::AnnotationCipher cipher = store_test::aesGcmCipher();
  file::Fd dir = *file::openDirectory(AT_FDCWD, directory.c_str());
  std::size_t next = 0;
  for (std::size_t files = 0;; ++files) {
    auto fd = file::openRegularFile(dir.get(), floorFileName(files).c_str());
    if (!fd) break;
    Bytes data = *file::readAll(fd->get(), 1 << 24);
    ByteReader reader(data, "short");
    while (!reader.atEnd()) {
      ByteSpan sealed = reader.bytes(reader.u32());
      Bytes plain = cipher.open(sealed, context(objects[next].ref));
      if (dataSHA256(plain) != objects[next].ref.digest) std::abort();
      ++next;
    }
  }
  if (next != objects.size()) std::abort();
}

}  // namespace tolvo_pdf::drawing::store_bench
