#include "core/store/PreparedAnnotationMark.h"

#include "core/store/AnnotationMark.h"

namespace tolvo_pdf::drawing {
namespace {

/// What a layer that stages ahead meets when an object does not fit its buffer or a child is not buffered there.
struct NeedsStore {};

/// The store of a layer that stages ahead: it holds nothing, and any use of it ends the staging ahead.
class NoStore final : public AnnotationObjectStore {
 public:
  Bytes read(const AnnotationObjectRef&) override { throw NeedsStore{}; }
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef&, const AnnotationNamespace&) override {
    throw NeedsStore{};
  }
  void putVerified(const AnnotationObjectRef&, ByteSpan) override { throw NeedsStore{}; }
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite>) override { throw NeedsStore{}; }
  void putVerifiedBatches(const NextBatch&) override { throw NeedsStore{}; }
  bool isVerified(const AnnotationObjectRef&) override { throw NeedsStore{}; }
  std::optional<AnnotationObjectRef> currentRoot() override { throw NeedsStore{}; }
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>&, const AnnotationObjectRef&) override {
    throw NeedsStore{};
  }
};

NoStore& noStore() {
  // Stateless: every thread may share it.
  static NoStore store;
  return store;
}

}  // namespace

struct PreparedAnnotationMark::Layer {
  explicit Layer(const AnnotationNamespace& ns) : objects(noStore(), ns), batch(objects) {}
  AnnotationObjects objects;
  AnnotationObjects::OpeningBatch batch;
};

PreparedAnnotationMark::PreparedAnnotationMark(const AnnotationNamespace& ns, const Mark& mark, PageSize pageSize) {
  try {
    layer_ = std::make_unique<Layer>(ns);
    ref_ = stageAnnotationMark(layer_->objects, mark, pageSize);
  } catch (const NeedsStore&) {
    layer_.reset();
    stageHere_ = true;
  } catch (...) {
    // What was staged before the failure is staged into the document too, as staging there would have left it.
    failure_ = std::current_exception();
  }
}

PreparedAnnotationMark::~PreparedAnnotationMark() = default;
PreparedAnnotationMark::PreparedAnnotationMark(PreparedAnnotationMark&&) noexcept = default;
PreparedAnnotationMark& PreparedAnnotationMark::operator=(PreparedAnnotationMark&&) noexcept = default;

AnnotationObjectRef PreparedAnnotationMark::stageInto(AnnotationObjects& objects, const Mark& mark, PageSize pageSize) {
  require(!staged_, "Annotation mark is already staged");
  staged_ = true;
  if (stageHere_ || !layer_) return stageAnnotationMark(objects, mark, pageSize);
  // The layer stays until this is dropped, which may be on another thread.
  objects.stageFrom(layer_->objects);
  if (failure_) std::rethrow_exception(failure_);
  return *ref_;
}

}  // namespace tolvo_pdf::drawing
