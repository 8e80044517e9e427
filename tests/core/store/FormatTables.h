/*
 * Builds the bytes and references that tests expect for stored objects and tree nodes, to be
 * compared with the program's own. Expected collects bytes in the order of its calls, so callers
 * have to follow the field order of the table. expectedObject wraps a payload into a whole object,
 * whose reference can then serve as a child of the next one, so trees are built from the leaves
 * up.
 */
#pragma once

// Encoders of the object formats written from the format tables alone, with OpenSSL's SHA-256, so that a fault
// shared by the program's encoder and decoder cannot hide.

#include <openssl/sha.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/Bytes.h"
#include "core/store/AnnotationObject.h"
#include "core/store/AnnotationTree.h"

namespace tolvo_pdf::store_test {

using namespace tolvo_pdf::drawing;

inline std::string hexSha256(ByteSpan bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// An encoder written from the tables alone.
struct Expected {
  Bytes bytes;
  // Lowest byte first: le(1, 4) appends 1, 0, 0, 0. The width may be at most 8.
  void le(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void text(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  void raw(ByteSpan b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

inline AnnotationObjectRef expectedObject(std::uint8_t kind, const AnnotationNamespace& ns,
                                          const std::vector<AnnotationObjectRef>& children, ByteSpan payload,
                                          Bytes* encoded = nullptr) {
  Expected e;
  e.text("TLVOOBJ1");
  e.le(1, 4);
  e.le(kind, 1);
  e.text(ns.document);
  e.text(ns.source);
  e.text(ns.legacy);
  e.le(children.size(), 4);
  e.le(payload.size(), 4);
  for (const AnnotationObjectRef& child : children) {
    e.le(static_cast<std::uint8_t>(child.kind), 1);
    e.le(child.length, 4);
    e.text(child.digest);
  }
  e.raw(payload);
  // The trailer hashes everything before it. The digest in the reference covers the trailer too,
  // so the trailer has to be appended first.
  e.text(hexSha256(e.bytes));
  if (encoded) *encoded = e.bytes;
  return {static_cast<AnnotationObjectKind>(kind), static_cast<std::uint32_t>(e.bytes.size()), hexSha256(e.bytes)};
}

inline Bytes treeNodePayload(std::uint32_t level, const std::vector<AnnotationKey>& keys) {
  Expected e;
  e.text("TLVOTREE");
  e.le(level, 4);
  for (const AnnotationKey& key : keys) e.raw(key);
  return e.bytes;
}

// Big-endian in bytes 24 to 31, so that comparing keys byte by byte follows the chunk numbers.
inline AnnotationKey chunkKey(std::uint64_t n) {
  AnnotationKey key{};
  for (int i = 0; i < 8; ++i) key[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return key;
}

}  // namespace tolvo_pdf::store_test
