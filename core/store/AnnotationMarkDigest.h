#pragma once

#include <string>

#include "core/drawing/Geometry.h"
#include "core/drawing/Mark.h"

namespace tolvo_pdf::drawing {

/// Identities to digest a mark under in place of its own.
struct AnnotationMarkIdentity {
  MarkId id;
  MarkId groupId;
  MarkId stickyParent;
};

/// The content identity of one page-local mark on a page of `pageSize`, as 64 lowercase hexadecimal characters:
/// the SHA-256 of what its stored form holds (the seed archive, sticky parent, point count and width flag), chained
/// over its sample records in chunks of 1024 points, so any length is hashed in bounded memory. With `identity`,
/// its id, group and sticky parent are used instead of the mark's. The seed's checks apply; width factors are
/// hashed as they are. Pure.
std::string annotationMarkDigest(const Mark& mark, PageSize pageSize, const AnnotationMarkIdentity* identity);

}  // namespace tolvo_pdf::drawing
