#pragma once

// Internal to core/store: the page and item records that the page view and page editing share.

#include <functional>
#include <optional>

#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"

namespace tolvo_pdf::drawing::detail {

/// Reads and checks a page record found under the page key of `expected`, and opens its metadata blob.
AnnotationPageState decodePage(AnnotationObjects& objects, const AnnotationObjectRef& record, PageId expected);

/// Throws "Invalid annotation page state" unless the state keeps the page invariants.
void validate(const AnnotationPageState& state);

/// Stages the page record of `state`; the state has been validated.
AnnotationObjectRef stagePageRecord(AnnotationObjects& objects, const AnnotationPageState& state);

/// Stages the item record that binds the stored mark `mark` to order `order` of page `page`.
AnnotationObjectRef stageItem(AnnotationObjects& objects, PageId page, std::uint64_t order,
                              const AnnotationObjectRef& mark);

/// Looks a key up in the page's order index as the caller sees it.
using OrderLookup = std::function<std::optional<AnnotationObjectRef>(const AnnotationKey&)>;

/// A stored mark already opened by the caller's operation.
struct OpenedMark {
  AnnotationObjectRef ref;
  AnnotationMarkReader reader;
};

/// A checked item with its opened stored mark, so that the caller need not open it again.
struct CheckedItem {
  AnnotationPageItem item;
  AnnotationMarkReader reader;
};

/// Reads the item record `record` of mark `id` and checks that it binds the page, an order below `nextOrder` and a
/// stored mark of that identity which the order index names. When the record's stored mark is `opened`'s, that
/// reader is moved into the result instead of opening the same object again.
CheckedItem item(AnnotationObjects& objects, const AnnotationPageState& state, MarkId id,
                 const AnnotationObjectRef& record, const OrderLookup& orderIndex, OpenedMark* opened = nullptr);

/// The order number of an order key; throws "Invalid annotation order key" when it is not one.
std::uint64_t orderOf(const AnnotationKey& key);

}  // namespace tolvo_pdf::drawing::detail
