#pragma once

#include <exception>
#include <memory>
#include <optional>

#include "core/drawing/Mark.h"
#include "core/store/AnnotationObjects.h"

namespace tolvo_pdf::drawing {

/// A mark's stored form made ahead of the page edit that appends it, so that marks can be encoded and hashed on
/// other threads: the objects that `stageAnnotationMark` stages, held in an object layer of their own under the
/// document's namespace, or the failure that staging met there.
///
/// Construction touches nothing but its own layer and may run on any thread. `stageInto` then runs on the thread
/// that owns the document's objects, once; dropping it afterwards, which frees the layer, may again be done on any
/// thread.
class PreparedAnnotationMark {
 public:
  PreparedAnnotationMark(const AnnotationNamespace& ns, const Mark& mark, PageSize pageSize);
  ~PreparedAnnotationMark();
  PreparedAnnotationMark(PreparedAnnotationMark&&) noexcept;
  PreparedAnnotationMark& operator=(PreparedAnnotationMark&&) noexcept;

  /// Does what `stageAnnotationMark(objects, mark, pageSize)` does, with the same objects staged in the same order,
  /// the same reference and the same failure, for the mark and page size that this was made from. Objects staged
  /// ahead are taken as they were encoded. A mark whose staging would have needed a store (a mark too large to
  /// buffer) is staged here as it stands.
  AnnotationObjectRef stageInto(AnnotationObjects& objects, const Mark& mark, PageSize pageSize);

 private:
  struct Layer;
  std::unique_ptr<Layer> layer_;
  std::optional<AnnotationObjectRef> ref_;
  std::exception_ptr failure_;
  bool stageHere_ = false;
  bool staged_ = false;
};

}  // namespace tolvo_pdf::drawing
