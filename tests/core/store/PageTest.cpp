// Pages of a document: the read view, and edits inside transactions that keep the page's indexes, the ownership
// entries and the group records consistent, and leave everything as it was when any step fails.

#include <cmath>
#include <functional>
#include <limits>

#include "StoreTestSupport.h"
#include "core/drawing/store/Store.h"
#include "core/store/AnnotationBlob.h"
#include "core/store/AnnotationMark.h"
#include "core/store/AnnotationPage.h"
#include "core/store/AnnotationPageEdit.h"
#include "tests/core/archive/SessionFixtures.h"

namespace tolvo_pdf::store_test {
namespace {

namespace fx = drawing::testing;
using fx::markId;
using fx::pageId;

constexpr PageSize kPage{612, 792};
constexpr auto kStrict = AnnotationPageAdmission::strict;
constexpr auto kRelaxed = AnnotationPageAdmission::relaxed;

// Passes a mark through a Store and returns it in the form the Store keeps, so tests hold marks as
// the drawing side would hand them over. The Store is local and holds this one mark; returning by
// value copies it out before the Store is gone.
Mark normalized(Mark mark, MarkId id) {
  mark.page = 0;
  mark.id = id;
  Store store;
  store.replace({mark}, 1);
  return store.marks().front();
}

// Gives distinct ids for many marks by writing `n` into bytes 12 to 15, highest byte first: 0x0102
// puts 0x01 in byte 14 and 0x02 in byte 15. The 0x10 in byte 0 sets even `n` = 0 apart from a
// default id, which lookups refuse.
MarkId numbered(std::uint32_t n) {
  MarkId id;
  id.bytes[0] = 0x10;
  for (int i = 0; i < 4; ++i) id.bytes[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
  return id;
}

Mark penMark(MarkId id, double y = 0.3) {
  return normalized(fx::stroke(Tool::pen, {{0.1, y}, {0.2, y + 0.05}, {0.4, y + 0.02}}), id);
}

// The parent is set after normalizing, because the Store in `normalized` holds this mark alone and
// has no note for it to belong to.
Mark held(MarkId id, MarkId note) {
  Mark m = penMark(id);
  m.stickyParent = note;
  return m;
}

// Like `held`, it sets its link on the finished mark. One group id on several marks makes them
// members of the same group.
Mark grouped(MarkId id, MarkId group) {
  Mark m = penMark(id);
  m.groupId = group;
  return m;
}

// An object store that fails its n-th call from when it is armed, as a full disk or a lost mount would.
class FailingStore final : public AnnotationObjectStore {
 public:
  explicit FailingStore(AnnotationObjectStore& inner) : inner_(inner) {}
  void arm(std::size_t n) {
    // Counting restarts here, so `arm(1)` fails the very next call. `fired_` is left as it was;
    // clearing it takes `reset`.
    calls_ = 0;
    failAt_ = n;
  }
  void disarm() { failAt_ = 0; }
  bool fired() const { return fired_; }
  void reset() { fired_ = false; }

  template <typename F>
  auto call(F&& f) {
    // Only the call whose number equals `failAt_` fails. With `arm(3)`, calls 1 and 2 pass, 3
    // throws and 4 passes again, so code that carries on after the failure meets a working store.
    // While disarmed, `failAt_` is 0 and nothing is counted.
    if (failAt_ != 0 && ++calls_ == failAt_) {
      fired_ = true;
      // Thrown before `f` runs, so the inner store never sees the failed call and cannot be half
      // changed by it.
      throw Error("Injected store failure");
    }
    return f();
  }

  Bytes read(const AnnotationObjectRef& ref) override {
    return call([&] { return inner_.read(ref); });
  }
  ValidatedAnnotationObject readValidated(const AnnotationObjectRef& ref, const AnnotationNamespace& ns) override {
    return call([&] { return inner_.readValidated(ref, ns); });
  }
  void putVerified(const AnnotationObjectRef& ref, ByteSpan bytes) override {
    call([&] { inner_.putVerified(ref, bytes); });
  }
  void putVerifiedBatch(std::span<const AnnotationVerifiedWrite> writes) override {
    call([&] { inner_.putVerifiedBatch(writes); });
  }
  bool isVerified(const AnnotationObjectRef& ref) override {
    return call([&] { return inner_.isVerified(ref); });
  }
  std::optional<AnnotationObjectRef> currentRoot() override {
    return call([&] { return inner_.currentRoot(); });
  }
  bool compareAndSwapRoot(const std::optional<AnnotationObjectRef>& expected,
                          const AnnotationObjectRef& root) override {
    return call([&] { return inner_.compareAndSwapRoot(expected, root); });
  }

 private:
  AnnotationObjectStore& inner_;
  std::size_t calls_ = 0;
  std::size_t failAt_ = 0;
  bool fired_ = false;
};

class AnnotationPageTest : public ::testing::Test {
 protected:
  // Stores the text as a blob and returns its reference. Page metadata has to be such a blob
  // reference; the forged records below show that a bare leaf is refused.
  AnnotationObjectRef metadata(std::string_view text = "page metadata") {
    AnnotationBlobWriter writer(objects_);
    writer.append(asBytes(text));
    return writer.finish();
  }
  // The edit starts from the head at the time of the call, so an edit meant to build on another
  // must be made after that one is committed.
  AnnotationPageEdit newPage(PageId page, AnnotationPageAdmission admission = kStrict) {
    return AnnotationPageEdit::create(objects_, document_, document_.checkpoint().root, page, kPage, metadata(),
                                      admission);
  }
  AnnotationPageEdit openPage(PageId page, AnnotationPageAdmission admission = kStrict) {
    return AnnotationPageEdit::open(objects_, document_, document_.checkpoint().root, page, admission);
  }
  // A failing ASSERT leaves only this helper; the calling test goes on.
  void commit(AnnotationPageEdit& edit) { ASSERT_EQ(edit.commit().outcome, AnnotationPublishOutcome::published); }
  AnnotationPage view(PageId page) { return AnnotationPage(objects_, document_, document_.checkpoint(), page); }

  // Every mark of the page in order, through repeated scans.
  std::vector<AnnotationPageItem> all(AnnotationPage& page) {
    std::vector<AnnotationPageItem> out;
    // The first scan includes order 0. Later ones start strictly after the last mark received;
    // without the `true` that mark would be returned again and the loop would not end.
    std::vector<AnnotationPageItem> batch = page.scan(0, false);
    while (!batch.empty()) {
      out.insert(out.end(), batch.begin(), batch.end());
      batch = page.scan(out.back().order, true);
    }
    return out;
  }
  std::vector<std::uint64_t> orders(PageId id) {
    AnnotationPage page = view(id);
    std::vector<std::uint64_t> out;
    for (const AnnotationPageItem& item : all(page)) out.push_back(item.order);
    return out;
  }
  // The member count of a group's record, 0 when it has none.
  std::uint64_t members(MarkId group) {
    std::optional<AnnotationObjectRef> record = document_.find(document_.checkpoint(), annotationGroupKey(group));
    if (!record) return 0;
    AnnotationObject object = objects_.read(*record);
    ByteReader in(object.payload, "short");
    in.skip(24);
    return in.u64();
  }

  // Each member is constructed from those declared before it, so this order has to stay.
  AnnotationNamespace ns_ = testNamespace();
  MemoryStore store_{ns_};
  AnnotationObjects objects_{store_, ns_};
  AnnotationDocument document_{objects_};
};

TEST_F(AnnotationPageTest, OrderNumbersScansAndLookups) {
  const PageId p = pageId(1);
  AnnotationPageEdit empty = newPage(p);
  commit(empty);
  // Kept for the end of the test, where it must still show the page without marks.
  AnnotationCheckpoint emptyCheckpoint = document_.checkpoint();
  {
    AnnotationPage page = view(p);
    EXPECT_EQ(page.state().count, 0u);
    // An index exists only once there is something to put in it, so a page without marks has none
    // of the three.
    EXPECT_FALSE(page.state().orderIndex || page.state().identityIndex || page.state().stickyIndex);
    AnnotationObject record = objects_.read(*document_.find(emptyCheckpoint, annotationPageKey(p)));
    // The record is 8 + 4 + 16 bytes of tag, number and page id, four 8-byte fields and one flag
    // byte, 61 in all. Byte 60 is the flags, 0 without indexes, and the single child is the
    // metadata.
    EXPECT_EQ(record.payload.size(), 61u);
    EXPECT_EQ(record.payload[60], 0);
    EXPECT_EQ(record.children.size(), 1u);
    EXPECT_TRUE(page.scan(0, false).empty());
    EXPECT_FALSE(page.find(markId(1)));
  }

  AnnotationPageEdit edit = openPage(p);
  edit.append(penMark(markId(1)));
  edit.append(penMark(markId(2)));
  // Orders count from 0 in the sequence of appends, so the second mark has order 1.
  EXPECT_EQ(edit.lookup(markId(2))->order, 1u);
  EXPECT_TRUE(edit.erase(markId(1)));
  // Erasing a mark that is not there is answered with false and is no error.
  EXPECT_FALSE(edit.erase(markId(1)));
  edit.append(penMark(markId(3)));
  // The number freed by the erased mark is not given out again: mark 3 gets 2, and the page keeps
  // a gap at 0.
  EXPECT_EQ(edit.lookup(markId(3))->order, 2u);
  commit(edit);
  EXPECT_EQ(orders(p), (std::vector<std::uint64_t>{1, 2}));
  AnnotationPage page = view(p);
  EXPECT_EQ(page.scan(0, false).front().order, 1u);
  EXPECT_EQ(page.scan(1, true).size(), 1u);
  EXPECT_EQ(page.scan(1, true).front().id, markId(3));
  EXPECT_FALSE(page.find(markId(1)));
  // A default id is a caller's error, unlike a valid id that the page lacks, for which `find`
  // returns nothing.
  EXPECT_EQ(errorOf([&] { page.find(MarkId{}); }), "Invalid annotation mark identity");

  // A second page: its marks are not this page's, and identities stay unique across the document.
  AnnotationPageEdit other = newPage(pageId(2));
  EXPECT_EQ(errorOf([&] { other.append(penMark(markId(2))); }), "Duplicate annotation mark identity");
  // The edit stays usable after the refused append, and the refusal took no order number: mark 4
  // gets 0 on this page.
  other.append(penMark(markId(4)));
  commit(other);
  EXPECT_FALSE(view(p).find(markId(4)));
  EXPECT_EQ(view(pageId(2)).find(markId(4))->order, 0u);

  AnnotationPageEdit cleared = openPage(p);
  // Unlike erasing marks one by one, clearing starts the order numbers again, so mark 5 gets 0
  // although this page had already reached 2.
  cleared.clear();
  EXPECT_EQ(cleared.count(), 0u);
  cleared.append(penMark(markId(5)));
  EXPECT_EQ(cleared.lookup(markId(5))->order, 0u);
  commit(cleared);
  EXPECT_EQ(orders(p), (std::vector<std::uint64_t>{0}));

  // Old checkpoints still show the page as it was; a page they lack does not exist there.
  EXPECT_EQ(AnnotationPage(objects_, document_, emptyCheckpoint, p).state().count, 0u);
  EXPECT_EQ(errorOf([&] { AnnotationPage(objects_, document_, emptyCheckpoint, pageId(2)); }),
            "Annotation page does not exist");
  EXPECT_EQ(errorOf([&] { AnnotationPage(objects_, document_, emptyCheckpoint, PageId{}); }),
            "Invalid annotation page identity");

  // After prepare, only lookups work.
  AnnotationPageEdit prepared = openPage(p);
  prepared.prepare();
  // Preparing twice is allowed and changes nothing.
  prepared.prepare();
  EXPECT_TRUE(prepared.lookup(markId(5)));
  EXPECT_EQ(errorOf([&] { prepared.append(penMark(markId(6))); }), "Annotation page command is already prepared");
  EXPECT_EQ(errorOf([&] { prepared.clear(); }), "Annotation page command is already prepared");
  EXPECT_EQ(errorOf([&] { prepared.erase(markId(5)); }), "Annotation page command is already prepared");
  // The value 2 names neither admission mode, and is refused while opening.
  EXPECT_EQ(errorOf([&] { openPage(p, static_cast<AnnotationPageAdmission>(2)); }),
            "Invalid annotation page admission mode");
  EXPECT_EQ(errorOf([&] { newPage(p); }), "Annotation page already exists");
}

TEST_F(AnnotationPageTest, TheLargestOrderNumberIsNeverHandedOut) {
  AnnotationPageState state;
  state.pageId = pageId(1);
  state.size = kPage;
  state.metadata = metadata();
  // Starting from a hand-made state avoids appending marks up to this number. The mark takes 2^64
  // - 2 and the next order becomes 2^64 - 1, which the second append may not use, as no number
  // would follow it.
  state.nextOrder = std::numeric_limits<std::uint64_t>::max() - 1;
  AnnotationPageEdit edit(objects_, document_.begin(std::nullopt), state, kStrict);
  edit.append(penMark(markId(1)));
  EXPECT_EQ(edit.lookup(markId(1))->order, std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(errorOf([&] { edit.append(penMark(markId(2))); }), "Annotation page order representation overflow");
  // The refused append leaves the edit as it was, so the first mark can still be committed.
  commit(edit);
  EXPECT_EQ(view(pageId(1)).scan(0, false).size(), 1u);
}

TEST_F(AnnotationPageTest, StickyNotesHoldMarksAndTakeThemAlong) {
  const PageId p = pageId(1);
  const MarkId note = markId(0xF0);
  AnnotationPageEdit edit = newPage(p);
  // The note is not on the page yet. A parent must have been appended before the marks it holds.
  EXPECT_EQ(errorOf([&] { edit.append(held(markId(1), note)); }),
            "Sticky annotation parent is missing or follows its child");
  edit.append(normalized(fx::stickyNote(note), note));
  // The parent is the mark itself, which is refused as an ownership error and not as a missing
  // parent.
  Mark self = held(markId(2), markId(2));
  EXPECT_EQ(errorOf([&] { edit.append(self); }), "Invalid sticky content ownership");
  // A mark made by `fx::note` cannot lie on sticky paper, even though the paper itself is present.
  Mark heldNote = normalized(fx::note(), markId(3));
  heldNote.stickyParent = note;
  EXPECT_EQ(errorOf([&] { edit.append(heldNote); }), "Invalid sticky content ownership");
  const MarkId pen = markId(4);
  edit.append(penMark(pen));
  // Here the parent exists and comes first, but it is a pen mark and not sticky paper, hence a
  // different message.
  EXPECT_EQ(errorOf([&] { edit.append(held(markId(5), pen)); }), "Sticky annotation parent is unavailable");
  for (std::uint32_t i = 0; i < 100; ++i) edit.append(held(numbered(i), note));
  // The note, the pen mark and the 100 held marks; the refused appends are not counted.
  EXPECT_EQ(edit.count(), 102u);
  // A rectangle cannot hold marks, so the change would leave 100 of them without a parent.
  // Exchanging the note for another sticky note under the same id is allowed.
  EXPECT_EQ(errorOf([&] { edit.replace(note, normalized(fx::shape(Tool::rectangle), note)); }),
            "Sticky paper still owns annotations");
  Mark otherPaper = normalized(fx::stickyNote(note), note);
  otherPaper.sticky->width = 240;
  edit.replace(note, otherPaper);
  commit(edit);

  AnnotationPageEdit erasing = openPage(p);
  // Erasing the note takes its 100 marks along and leaves the pen mark. The next order stays at
  // 102, since orders 0 to 101 were handed out.
  EXPECT_TRUE(erasing.erase(note));
  EXPECT_EQ(erasing.count(), 1u);
  EXPECT_EQ(erasing.nextOrder(), 102u);
  commit(erasing);
  AnnotationPage page = view(p);
  std::vector<AnnotationPageItem> left = all(page);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, pen);
  EXPECT_FALSE(page.state().stickyIndex);
  // The erased children lose their document-wide ownership entries too, as one from the middle of
  // the range shows. An entry left behind would make its id count as a duplicate later.
  EXPECT_FALSE(document_.find(document_.checkpoint(), annotationOwnershipKey(numbered(50))));
}

TEST_F(AnnotationPageTest, GroupRecordsCountTheirMembers) {
  const PageId p = pageId(1);
  const MarkId g = markId(0xA0), h = markId(0xB0);
  AnnotationPageEdit edit = newPage(p);
  edit.append(grouped(markId(1), g));
  edit.append(grouped(markId(2), g));
  commit(edit);
  EXPECT_EQ(members(g), 2u);

  AnnotationPageEdit regroup = openPage(p);
  // Replacing a mark moves it between groups: the record of `g` goes from 2 to 1, and one for `h`
  // is made with 1.
  regroup.replace(markId(1), grouped(markId(1), h));
  commit(regroup);
  EXPECT_EQ(members(g), 1u);
  EXPECT_EQ(members(h), 1u);

  AnnotationPageEdit erase = openPage(p);
  EXPECT_TRUE(erase.erase(markId(2)));
  commit(erase);
  EXPECT_EQ(members(g), 0u);
  // `members` returns 0 for an absent record as well as for one that counts 0, so this checks that
  // the record itself is gone with its last member.
  EXPECT_FALSE(document_.find(document_.checkpoint(), annotationGroupKey(g)));

  // A group's record belongs to one page: another page cannot add members to it.
  AnnotationPageEdit other = newPage(pageId(2));
  EXPECT_EQ(errorOf([&] { other.append(grouped(markId(3), h)); }),
            "Annotation group belongs to another page or is invalid");
  // The mark that failed on its group has not been entered in the page's indexes either.
  EXPECT_FALSE(other.lookup(markId(3)));
}

TEST_F(AnnotationPageTest, LocksUnderEachAdmission) {
  const PageId p = pageId(1);
  const MarkId picture = markId(1);
  Mark image = normalized(fx::image(fx::imageAsset(0x40)), picture);
  // The rest of the test relies on an image being locked from the start, so it stops here if that
  // changes.
  ASSERT_TRUE(image.locked);
  AnnotationPageEdit edit = newPage(p);
  edit.append(image);
  edit.append(penMark(markId(2)));
  const MarkId note = markId(3);
  Mark lockedNote = normalized(fx::stickyNote(note), note);
  lockedNote.locked = true;
  edit.append(lockedNote);
  EXPECT_EQ(errorOf([&] { edit.append(held(markId(4), note)); }), "Sticky annotation parent is unavailable");
  commit(edit);

  AnnotationPageEdit strict = openPage(p);
  // The replacement is itself unlocked, which does not help: the lock on the stored mark decides.
  Mark moved = image;
  moved.locked = false;
  EXPECT_EQ(errorOf([&] { strict.replace(picture, moved); }), "Unlock the annotation before editing it");
  EXPECT_EQ(errorOf([&] { strict.erase(picture); }), "Unlock the annotation before editing it");
  EXPECT_EQ(errorOf([&] { strict.clear(); }), "Unlock the annotation before editing it");
  EXPECT_EQ(strict.count(), 3u);
  EXPECT_EQ(errorOf([&] { strict.setLocked(markId(2), true); }), "This annotation does not support locking");
  // Asking for the unlocked state is refused as well, so the kind of mark is checked before
  // whether anything would change.
  EXPECT_EQ(errorOf([&] { strict.setLocked(markId(2), false); }), "This annotation does not support locking");
  // Counts the objects written one at a time, which is how staging writes outside a batch.
  std::size_t puts = store_.singles.size();
  strict.setLocked(picture, true);
  EXPECT_EQ(store_.singles.size(), puts);  // nothing changes, nothing is staged
  // Unlocking is the one change a locked mark accepts under strict admission, and the erase works
  // after it.
  strict.setLocked(picture, false);
  EXPECT_TRUE(strict.erase(picture));
  commit(strict);

  AnnotationPageEdit relaxed = openPage(p, kRelaxed);
  // Relaxed admission passes over the lock: the locked note takes a new mark and can be erased
  // with it. Of the pen mark, the note and the held mark, only the first is left.
  relaxed.append(held(markId(4), note));
  EXPECT_TRUE(relaxed.erase(note));
  EXPECT_EQ(relaxed.count(), 1u);
  commit(relaxed);
}

// A page record assembled by hand, every hash correct.
struct ForgedPage {
  PageId id = pageId(1);
  double width = 612, height = 792;
  std::uint64_t count = 0, nextOrder = 0;
  std::uint8_t flags = 0;
  std::vector<AnnotationObjectRef> children;

  AnnotationObjectRef stage(AnnotationObjects& objects) const {
    // Fields are written in the record's own order and add up to its 61 bytes. Since the result is
    // staged like any object, its digest is right and only the page's own checks can refuse it.
    ByteWriter out;
    out.bytes(std::string_view("TLVOPGV1"));
    out.u32(1);
    out.bytes(id.bytes);
    out.f64(width);
    out.f64(height);
    out.u64(count);
    out.u64(nextOrder);
    out.u8(flags);
    return objects.stage(AnnotationObjectKind::node, out.data(), children);
  }
};

TEST_F(AnnotationPageTest, ForgedPageRecordsAreRefused) {
  AnnotationObjectRef meta = metadata();
  AnnotationObjectRef leaf = objects_.stage(AnnotationObjectKind::leaf, asBytes("leaf"), {});
  AnnotationTree tree(objects_);
  // A well-formed tree node that stands in as an index wherever a case needs one. Its entry is not
  // looked at, because these records are refused earlier.
  AnnotationObjectRef node = tree.put(std::nullopt, {annotationOrderKey(0), meta});
  struct Case {
    const char* what;
    ForgedPage page;
    const char* message;
  } cases[] = {
      {"an order index flagged but missing", {.flags = 1, .children = {meta}}, "Invalid annotation page index"},
      {"an index that is a leaf",
       {.count = 1, .nextOrder = 1, .flags = 3, .children = {meta, leaf, node}},
       "Invalid annotation page index"},
      {"a child too many", {.children = {meta, node}}, "Invalid annotation page children"},
      {"unknown flags", {.flags = 8, .children = {meta}}, "Invalid annotation page index flags"},
      {"more marks than orders",
       {.count = 3, .nextOrder = 2, .flags = 3, .children = {meta, node, node}},
       "Invalid annotation page state"},
      {"no width", {.width = 0, .children = {meta}}, "Invalid annotation page state"},
      {"too tall", {.height = 65536.5, .children = {meta}}, "Invalid annotation page state"},
      {"a NaN height", {.height = std::nan(""), .children = {meta}}, "Invalid annotation page state"},
      {"metadata that is a leaf", {.children = {leaf}}, "Invalid annotation page state"},
      {"another page's record", {.id = pageId(2), .children = {meta}}, "Annotation page identity mismatch"},
      {"the tallest page", {.height = 65536, .children = {meta}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the record under the key of page 1, so the next one needs no cleaning up.
    // Committing does not check the page record; opening the view does.
    AnnotationTransaction transaction = document_.begin(document_.checkpoint().root);
    transaction.put({annotationPageKey(pageId(1)), c.page.stage(objects_)});
    ASSERT_EQ(transaction.commit().outcome, AnnotationPublishOutcome::published);
    if (c.message) {
      EXPECT_EQ(errorOf([&] { view(pageId(1)); }), c.message);
    } else {
      EXPECT_NO_THROW(view(pageId(1)));
    }
  }

  // An item record that binds a stored mark of another identity, all indexes agreeing with it.
  AnnotationObjectRef other = stageAnnotationMark(objects_, penMark(markId(2)), kPage);
  ByteWriter item;
  item.bytes(std::string_view("TLVOITEM"));
  item.bytes(pageId(3).bytes);
  item.u64(0);
  AnnotationObjectRef itemChildren[] = {other};
  AnnotationObjectRef record = objects_.stage(AnnotationObjectKind::node, item.data(), itemChildren);
  ForgedPage page{.id = pageId(3), .count = 1, .nextOrder = 1, .flags = 3};
  // The order index leads from 0 to the mark with id 2, while the identity index and the ownership
  // entry file it under id 1. The counts and flags are valid, so the page opens.
  page.children = {meta, tree.put(std::nullopt, {annotationOrderKey(0), other}),
                   tree.put(std::nullopt, {annotationIdentityKey(markId(1)), record})};
  AnnotationTransaction transaction = document_.begin(document_.checkpoint().root);
  transaction.put({annotationPageKey(pageId(3)), page.stage(objects_)});
  transaction.put({annotationOwnershipKey(markId(1)), record});
  ASSERT_EQ(transaction.commit().outcome, AnnotationPublishOutcome::published);
  // The lookup of id 1 finds the item record, but the mark it binds says it is 2.
  EXPECT_EQ(errorOf([&] { view(pageId(3)).find(markId(1)); }), "Annotation mark identity mismatch");
  // The scan arrives from the other side: order 0 gives a mark with id 2, which the identity index
  // does not list.
  EXPECT_EQ(errorOf([&] { view(pageId(3)).scan(0, false); }), "Annotation page lookup mismatch");
}

// Failing the n-th store call of each page operation, for every n, leaves the page and its transaction as they
// were: preparing afterwards gives the document index of the base state.
TEST_F(AnnotationPageTest, AFailedStoreCallAtAnyStepLeavesThePageAsItWas) {
  const PageId p = pageId(1);
  const MarkId note = markId(0xF0), g = markId(0xA0);
  {
    AnnotationPageEdit edit = newPage(p);
    // The page gives every operation below something to act on: a note with three marks, a group
    // of two, and a text box, since a pen mark cannot be locked.
    edit.append(normalized(fx::stickyNote(note), note));
    for (std::uint8_t i = 1; i <= 3; ++i) edit.append(held(markId(i), note));
    edit.append(grouped(markId(4), g));
    edit.append(grouped(markId(5), g));
    edit.append(normalized(fx::textBox(), markId(6)));
    commit(edit);
  }
  const AnnotationCheckpoint base = document_.checkpoint();

  // Wraps the same `store_`, so the prepared page is visible through it, while the fixture's own
  // objects bypass the failures.
  FailingStore failing(store_);
  struct Operation {
    const char* name;
    std::function<void(AnnotationPageEdit&)> run;
  } operations[] = {
      {"append", [&](AnnotationPageEdit& e) { e.append(held(markId(7), note)); }},
      {"replace", [&](AnnotationPageEdit& e) { e.replace(markId(4), grouped(markId(4), markId(0xB0))); }},
      {"lock", [&](AnnotationPageEdit& e) { e.setLocked(markId(6), true); }},
      {"erase a sticky note", [&](AnnotationPageEdit& e) { e.erase(note); }},
      {"erase a group member", [&](AnnotationPageEdit& e) { e.erase(markId(5)); }},
      {"clear", [&](AnnotationPageEdit& e) { e.clear(); }},
      {"metadata", [&](AnnotationPageEdit& e) { e.replaceMetadata(metadata("other")); }},
  };
  for (const Operation& op : operations) {
    std::size_t failures = 0;
    // There is no fixed upper bound. The loop ends at the first `n` the operation does not reach,
    // when it has run to its end without a failure.
    for (std::size_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(op.name) + " failing call " + std::to_string(n));
      // New objects for each round, as they remember which children are stored. Reusing them would
      // save reads and shift which call is the n-th.
      AnnotationObjects objects(failing, ns_);
      AnnotationDocument document(objects);
      AnnotationPageEdit edit = AnnotationPageEdit::open(objects, document, base.root, p, kStrict);
      std::uint64_t count = edit.count(), nextOrder = edit.nextOrder();
      // Armed only after opening, so that the calls counted are those of the operation.
      failing.reset();
      failing.arm(n);
      std::string error;
      try {
        op.run(edit);
      } catch (const Error& e) {
        error = e.what();
      }
      // The checks below read through the same store and must not be hit by the failure
      // themselves.
      failing.disarm();
      if (!failing.fired()) {
        EXPECT_EQ(error, "");
        break;
      }
      ++failures;
      EXPECT_EQ(error, "Injected store failure");
      EXPECT_EQ(edit.count(), count);
      EXPECT_EQ(edit.nextOrder(), nextOrder);
      for (std::uint8_t i = 1; i <= 6; ++i) EXPECT_TRUE(edit.lookup(markId(i)));
      AnnotationTransaction transaction = edit.takeTransaction();
      // The reference follows from the content, so an equal index root means the transaction kept
      // none of the failed operation's changes.
      EXPECT_EQ(transaction.prepare().indexRoot, base.indexRoot);
    }
    // Makes sure at least two different calls were failed; an operation that made no store calls
    // would otherwise pass without testing anything.
    EXPECT_GT(failures, 1u) << op.name;
  }

  // A commit that fails at any call publishes the old state or the new one, and the page reads whole.
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE("commit failing call " + std::to_string(n));
    AnnotationObjects objects(failing, ns_);
    AnnotationDocument document(objects);
    // Read from the store directly in each round, because an earlier round may have moved the
    // head.
    std::optional<AnnotationObjectRef> head = store_.currentRoot();
    AnnotationPageEdit edit = AnnotationPageEdit::open(objects, document, head, p, kStrict);
    // Each round needs a new id, since the mark of an earlier one may have been published: 0x41
    // for `n` = 1, 0x42 for 2. The append runs before arming, so only the commit's calls are
    // counted.
    edit.append(penMark(markId(static_cast<std::uint8_t>(0x40 + n))));
    failing.reset();
    failing.arm(n);
    bool committed = false;
    try {
      committed = edit.commit().outcome == AnnotationPublishOutcome::published;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Injected store failure");
    }
    failing.disarm();
    AnnotationCheckpoint now = document_.checkpoint();
    // Without an injected failure, the head may differ from before only if the commit reported
    // that it published.
    EXPECT_TRUE(now.root == head || committed || failing.fired());
    // Read through the fixture's own objects, which share nothing with the failed commit but the
    // store, so the scan shows what was really stored.
    AnnotationPage page(objects_, document_, now, p);
    EXPECT_NO_THROW(all(page));
    if (!failing.fired()) break;
  }
}

}  // namespace
}  // namespace tolvo_pdf::store_test
