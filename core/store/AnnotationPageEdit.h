#pragma once

#include <cstdint>
#include <optional>

#include "core/drawing/Mark.h"
#include "core/store/AnnotationPage.h"
#include "core/store/AnnotationWorkingTree.h"
#include "core/store/PreparedAnnotationMark.h"

namespace tolvo_pdf::drawing {

/// Which edits of existing marks a page edit admits.
enum class AnnotationPageAdmission : std::uint32_t {
  /// Locked marks are neither replaced nor erased, and a sticky note that holds marks must be unlocked.
  strict = 0,
  /// Any mark may be edited, and a locked sticky note may hold marks; used to write snapshots and migrations.
  relaxed = 1,
};

/// Changes one page of a document inside a transaction that it owns: creates or opens the page, appends, replaces,
/// locks and erases marks (a sticky note with the marks it holds), counts each group's members in a group record
/// "TLVOGRP1", replaces the metadata blob or clears the page, and finally writes the page record "TLVOPGV1" into the
/// transaction (`prepare`) and hands the transaction back or commits it.
///
/// Every operation keeps the page's three indexes, the document's ownership entries and the group records
/// consistent, and either completes or leaves the page and the transaction as they were; objects it staged before
/// a failure stay unreferenced. The page's indexes are edited in memory and staged at `prepare`, with the roots that
/// staging every edit would give. Not copyable; refers to its `AnnotationObjects`, which must outlive it. One thread
/// at a time.
class AnnotationPageEdit {
 public:
  /// A new, empty page; "Annotation page already exists" when the transaction holds it.
  static AnnotationPageEdit create(AnnotationObjects& objects, AnnotationTransaction transaction, PageId page,
                                   PageSize size, AnnotationObjectRef metadata, AnnotationPageAdmission admission);
  /// The same in a transaction begun on the head, which must be `expected`.
  static AnnotationPageEdit create(AnnotationObjects& objects, AnnotationDocument& document,
                                   const std::optional<AnnotationObjectRef>& expected, PageId page, PageSize size,
                                   AnnotationObjectRef metadata, AnnotationPageAdmission admission);
  /// An existing page; "Annotation page does not exist" when the transaction lacks it.
  static AnnotationPageEdit open(AnnotationObjects& objects, AnnotationTransaction transaction, PageId page,
                                 AnnotationPageAdmission admission);
  static AnnotationPageEdit open(AnnotationObjects& objects, AnnotationDocument& document,
                                 const std::optional<AnnotationObjectRef>& expected, PageId page,
                                 AnnotationPageAdmission admission);

  /// Refuses an admission other than `strict` and `relaxed`.
  AnnotationPageEdit(AnnotationObjects& objects, AnnotationTransaction transaction, AnnotationPageState state,
                     AnnotationPageAdmission admission);
  AnnotationPageEdit(AnnotationPageEdit&&) = default;
  AnnotationPageEdit(const AnnotationPageEdit&) = delete;
  AnnotationPageEdit& operator=(const AnnotationPageEdit&) = delete;

  /// Throws "Annotation page command is already prepared" once prepared.
  void editable() const;
  /// The mark as the transaction sees it now.
  std::optional<AnnotationPageItem> lookup(MarkId id);
  /// Adds the mark at the end of the page's order; a sticky note that holds it must be earlier on the page.
  void append(const Mark& mark);
  /// The same with the mark's stored form made ahead from `mark` and this page's size.
  void append(const Mark& mark, PreparedAnnotationMark& prepared);
  /// Replaces a mark, keeping its identity and order number.
  void replace(MarkId id, const Mark& mark);
  /// Locks or unlocks an image, text box or sticky note; nothing is staged when the flag does not change.
  void setLocked(MarkId id, bool locked);
  /// Erases the mark and, for a sticky note, the marks it holds first; false when the page does not hold it.
  bool erase(MarkId id);
  void replaceMetadata(AnnotationObjectRef metadata);
  /// Erases every mark and restarts the order numbers at 0.
  void clear();
  /// Writes the page record into the transaction; afterwards every change is refused. Repeatable.
  void prepare();
  /// Prepares and moves the still open transaction out, for more pages or a commit by the caller.
  AnnotationTransaction takeTransaction();
  /// Prepares and commits the transaction.
  AnnotationCommit commit();

  PageId pageId() const { return state_.pageId; }
  PageSize size() const { return state_.size; }
  const AnnotationObjectRef& metadata() const { return state_.metadata; }
  std::uint64_t count() const { return state_.count; }
  std::uint64_t nextOrder() const { return state_.nextOrder; }
  bool prepared() const { return prepared_; }

 private:
  struct Checked;
  /// The page as edited: counters, metadata and the three index trees' states.
  struct Snapshot {
    AnnotationPageState state;
    AnnotationWorkingTree::State order;
    AnnotationWorkingTree::State identity;
    AnnotationWorkingTree::State sticky;
  };

  Snapshot snapshot() const;
  void restore(const Snapshot& snapshot);
  /// Runs `body`; when it throws, the page and the transaction return to where they were.
  template <typename Body>
  auto guarded(Body&& body);

  std::optional<Checked> lookupChecked(MarkId id);
  template <typename Stage>
  void appendStaged(const Mark& mark, Stage&& stage);
  void replaceImpl(MarkId id, const Mark& mark, bool lockChange);
  bool eraseOne(MarkId id);
  bool eraseCascade(MarkId id);
  void changeGroup(MarkId group, bool add);
  void requireEditableMark(const Mark& mark);
  void parent(const Mark& mark, std::uint64_t limit);

  AnnotationObjects& objects_;
  AnnotationTransaction transaction_;
  AnnotationPageState state_;  ///< its index roots are set at `prepare`; the trees below are the live ones
  AnnotationWorkingTree order_;
  AnnotationWorkingTree identity_;
  AnnotationWorkingTree sticky_;
  AnnotationPageAdmission admission_;
  bool prepared_ = false;
};

}  // namespace tolvo_pdf::drawing
