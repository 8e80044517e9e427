// Snapshots in both transport forms, bound to their source PDF; text drafts, their binding digest, checks,
// commits and recovery archive.

#include "SnapshotFixtures.h"
#include "StoreTestSupport.h"
#include "core/store/snapshot/TextDraft.h"

namespace tolvo_pdf::store_test {
namespace {

using cf::markId;

// Encodes snapshots and text drafts, decodes them again, and checks that damaged or inconsistent
// ones fail with the expected message. Both archive kinds end in a 64-character digest of the
// bytes before it; replacing that trailer lets a deliberate change get past the checksum and reach
// the check under test. Drafts carry the digest of the catalog they were made from, so a test that
// changes a catalog must build its draft afterwards. Byte offsets in the tests follow the archive
// layout and have to move with it.
Bytes resealed(Bytes bytes) {
  bytes.resize(bytes.size() - 64);
  std::string digest = dataSHA256(bytes);
  bytes.insert(bytes.end(), digest.begin(), digest.end());
  return bytes;
}

// Snapshot and draft archives both keep the version as four bytes after an eight-byte magic, so
// one reader serves for both.
std::uint32_t versionOf(const Bytes& archive) { return ByteReader(ByteSpan(archive).subspan(8), "short").u32(); }

AnnotationSnapshot decoded(const Bytes& bytes) {
  return decodeAnnotationSnapshot(bytes, kSnapshotSource, kSourcePages, SourceGeometryPrecision::exact);
}

// Catalogs and drafts are compared through their encodings, which covers the content an archive
// can hold; receipts are compared field by field. The two ASSERT lines guard what follows them:
// without them an absent draft could be dereferenced or a shorter receipt list overrun.
void expectSame(const AnnotationSnapshot& a, const AnnotationSnapshot& b) {
  EXPECT_EQ(encodePageCatalog(a.catalog), encodePageCatalog(b.catalog));
  ASSERT_EQ(a.draft.has_value(), b.draft.has_value());
  if (a.draft) {
    EXPECT_EQ(encodeTextDraft(*a.draft), encodeTextDraft(*b.draft));
  }
  ASSERT_EQ(a.receipts.size(), b.receipts.size());
  for (std::size_t i = 0; i < a.receipts.size(); ++i) {
    EXPECT_EQ(a.receipts[i].applicationId, b.receipts[i].applicationId);
    EXPECT_EQ(a.receipts[i].sourceTag, b.receipts[i].sourceTag);
    EXPECT_EQ(a.receipts[i].page, b.receipts[i].page);
    EXPECT_EQ(a.receipts[i].outputId, b.receipts[i].outputId);
  }
}

TEST(AnnotationSnapshotTest, RoundTripsWithStoriesPaperReceiptsAndADraftOnStickyPaper) {
  RichSnapshot rich = richSnapshot();
  AnnotationSnapshot& snapshot = rich.snapshot;
  snapshot.draft = boxDraft(snapshot.catalog, rich.first, rich.box, "Rewritten");
  snapshot.receipts = {receipt(1, rich.first), receipt(2, rich.paper)};
  // The preference for the session form makes no difference here: a snapshot with a draft and
  // receipts is written in the transport form either way.
  for (bool prefer : {true, false}) {
    Bytes archive = encodeAnnotationSnapshot(snapshot, kSnapshotSource, kSourcePages, prefer);
    EXPECT_TRUE(equalBytes(ByteSpan(archive).first(8), asBytes("TLVOANNO")));
    EXPECT_EQ(versionOf(archive), 2u);
    AnnotationSnapshot back = decoded(archive);
    expectSame(back, snapshot);
    EXPECT_EQ(encodeAnnotationSnapshot(back, kSnapshotSource, kSourcePages, prefer), archive);
  }
  // The draft inside is bound to the catalog bytes before it.
  Bytes archive = encodeAnnotationSnapshot(snapshot, kSnapshotSource, kSourcePages, false);
  ByteReader in(archive, "short");
  // Skips 8 bytes of magic, 4 of version and 64 of source identity. The catalog and draft lengths
  // follow, 4 bytes each, so the catalog starts at 84 and the draft directly after it.
  in.skip(76);
  std::uint32_t c = in.u32(), d = in.u32();
  TextDraft inside = decodeTextDraft(ByteSpan(archive).subspan(84 + c, d));
  EXPECT_EQ(inside.baseCatalogDigest, dataSHA256(ByteSpan(archive).subspan(84, c)));
  // 148 is the 84-byte header plus the 64-byte trailer. Then come a 4-byte receipt count and 112
  // bytes for each of the two receipts: 64 for the tag and 48 for the three ids.
  EXPECT_EQ(archive.size(), 148u + c + d + 4 + 2 * 112);
}

TEST(AnnotationSnapshotTest, TheSessionFormIsUsedOnlyWhenNothingIsLost) {
  std::vector<CatalogPage> pages = cf::pdfPages(3, 2);
  // The bookmark is there to show that the session form keeps it; it does not force the transport
  // form.
  pages[2].bookmarked = true;
  AnnotationSnapshot plain{PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  Bytes session = encodeAnnotationSnapshot(plain, kSnapshotSource, kSourcePages, true);
  EXPECT_TRUE(equalBytes(ByteSpan(session).first(8), asBytes("TOLVOPDF")));
  expectSame(decoded(session), plain);
  Bytes transport = encodeAnnotationSnapshot(plain, kSnapshotSource, kSourcePages, false);
  EXPECT_TRUE(equalBytes(ByteSpan(transport).first(8), asBytes("TLVOANNO")));
  // Without receipts or a draft, this plain catalog is written as version 1.
  EXPECT_EQ(versionOf(transport), 1u);
  expectSame(decoded(transport), plain);
  // Three pages with two strokes each give the six marks.
  EXPECT_EQ(annotationSession(plain, kSnapshotSource, kSourcePages).marks.size(), 6u);

  // One receipt: version 2, exactly one count and one record more.
  AnnotationSnapshot noted = plain;
  noted.receipts = {receipt(1, plain.catalog.page(0).id)};
  // The session form is asked for, but it has no place for a receipt, so the transport form is
  // chosen. A direct projection to a session refuses the same snapshot instead of dropping the
  // receipt.
  Bytes withReceipt = encodeAnnotationSnapshot(noted, kSnapshotSource, kSourcePages, true);
  EXPECT_EQ(versionOf(withReceipt), 2u);
  EXPECT_EQ(withReceipt.size(), transport.size() + 4 + 112);
  EXPECT_EQ(errorOf([&] { annotationSession(noted, kSnapshotSource, kSourcePages); }),
            "Session projection would lose catalog content or an editing draft");
}

TEST(AnnotationSnapshotTest, DamagedOrForeignArchivesAreRefused) {
  RichSnapshot rich = richSnapshot();
  rich.snapshot.receipts = {receipt(1, rich.first)};
  const Bytes good = encodeAnnotationSnapshot(rich.snapshot, kSnapshotSource, kSourcePages, false);
  // Without resealing, a change inside the body stops at the checksum. Resealing is what lets the
  // later checks on version, source, lengths and receipts see the change.
  auto edited = [&](const std::function<void(Bytes&)>& edit, bool reseal) {
    Bytes b = good;
    edit(b);
    return reseal ? resealed(std::move(b)) : b;
  };
  // Counted back from the end: the trailer, the one receipt and the count before it. This holds
  // only while the snapshot has exactly one receipt.
  std::size_t receiptsAt = good.size() - 64 - 112 - 4;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"a changed byte", edited([](Bytes& b) { b[100] ^= 1; }, false), "Annotation checksum mismatch"},
      {"version 3", edited([](Bytes& b) { b[8] = 3; }, true), "Annotation version or source mismatch"},
      {"another source", edited([](Bytes& b) { b[12] = 'f'; }, true), "Annotation version or source mismatch"},
      {"a byte before the trailer", edited([](Bytes& b) { b.insert(b.end() - 64, 0); }, true),
       "Trailing annotation data"},
      {"no receipts in version 2",
       edited(
           [&](Bytes& b) {
             // Cuts the archive at the receipt count, writes a count of zero and adds 64 filler
             // bytes, because resealing drops the last 64 bytes before it hashes.
             b.resize(receiptsAt), b.insert(b.end(), {0, 0, 0, 0}), b.resize(b.size() + 64);
           },
           true),
       "Invalid reviewed note receipt count"},
      {"a catalog too long", edited([](Bytes& b) { b[79] = 0x09; }, true), "Annotation payload exceeds limit"},
      {"a catalog past the end", edited([](Bytes& b) { b[78] = 0x10; }, true), "Truncated annotation snapshot"},
      {"another magic", edited([](Bytes& b) { b[0] = 'X'; }, false), "Unsupported annotation snapshot"},
      {"too short", Bytes(good.begin(), good.begin() + 147), "Unsupported annotation snapshot"},
  };
  // The catalog length sits in bytes 76 to 79, low byte first. Setting byte 79 to 0x09 makes it at
  // least 150,994,944, over the payload limit; setting byte 78 to 0x10 makes it at least
  // 1,048,576, within the limit but past the end of this archive. The short case has 147 bytes,
  // one less than header and trailer need.
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { decoded(c.bytes); }), c.message) << c.what;
  // The limit is 16 MiB inclusive: one byte more fails on size, while exactly 16,777,216 bytes get
  // as far as the magic.
  EXPECT_EQ(errorOf([&] { decoded(Bytes(16777217, 'T')); }), "Annotation snapshot exceeds transport limit");
  EXPECT_EQ(errorOf([&] { decoded(Bytes(16777216, 'T')); }), "Unsupported annotation snapshot");

  // Receipts and pages are checked when writing as when reading.
  AnnotationSnapshot twice = rich.snapshot;
  twice.receipts.push_back(receipt(2, rich.first));
  // The application ids differ but the output id is shared, and one mark may not be claimed by two
  // receipts.
  twice.receipts.back().outputId = twice.receipts.front().outputId;
  EXPECT_EQ(errorOf([&] { encodeAnnotationSnapshot(twice, kSnapshotSource, kSourcePages, false); }),
            "Invalid reviewed note receipt");
  std::vector<CatalogPage> pages = cf::pdfPages(3);
  // Source pages count from 0, so index 3 is the first one past a three-page source.
  pages[2].backing = PDFPageSource{kSnapshotSource, 3};
  AnnotationSnapshot beyond{PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  EXPECT_EQ(errorOf([&] { encodeAnnotationSnapshot(beyond, kSnapshotSource, kSourcePages, false); }),
            "Annotations reference a different source PDF or geometry");
  EXPECT_EQ(errorOf([&] { encodeAnnotationSnapshot(rich.snapshot, "ABC", kSourcePages, false); }),
            "Invalid annotation source identity or geometry");
}

TEST(AnnotationSnapshotTest, ArchivesCompareAsTheirEncodingsWould) {
  RichSnapshot rich = richSnapshot();
  AnnotationSnapshot base = rich.snapshot;
  base.draft = boxDraft(base.catalog, rich.first, rich.box, "Rewritten");
  base.receipts = {receipt(1, rich.first)};
  auto variant = [&](const std::function<void(AnnotationSnapshot&)>& edit) {
    AnnotationSnapshot copy = base;
    edit(copy);
    return copy;
  };
  struct Case {
    const char* what;
    AnnotationSnapshot other;
    bool same;
  } cases[] = {
      {"a decoded copy", decoded(encodeAnnotationSnapshot(base, kSnapshotSource, kSourcePages, false)), true},
      {"another draft", variant([&](AnnotationSnapshot& s) {
         s.draft = boxDraft(s.catalog, rich.first, rich.box, "Written otherwise");
       }),
       false},
      {"no draft", variant([](AnnotationSnapshot& s) { s.draft.reset(); }), false},
      {"another receipt", variant([&](AnnotationSnapshot& s) { s.receipts = {receipt(2, rich.first)}; }), false},
      {"no receipts", variant([](AnnotationSnapshot& s) { s.receipts.clear(); }), false},
      {"a page unbookmarked", variant([&](AnnotationSnapshot& s) {
         // The pages are copied out and put into a new catalog, which changes the bookmark and
         // nothing else about them.
         std::vector<CatalogPage> pages;
         for (const CatalogPagePtr& page : s.catalog.pages()) pages.push_back(*page);
         pages[1].bookmarked = false;
         s.catalog = PageCatalog(std::move(pages), kCatalogHistoryLimits, DrawingAdmission::standard);
         // The old draft holds the digest of the bookmarked catalog, so it is made again to be
         // bound to the new one.
         s.draft = boxDraft(s.catalog, rich.first, rich.box, "Rewritten");
       }),
       false},
  };
  const Bytes encoded = encodeAnnotationSnapshot(base, kSnapshotSource, kSourcePages, false);
  for (const Case& c : cases) {
    // Equality of the encoded bytes is the reference that the direct comparison must agree with,
    // in both argument orders.
    bool byBytes = encodeAnnotationSnapshot(c.other, kSnapshotSource, kSourcePages, false) == encoded;
    EXPECT_EQ(byBytes, c.same) << c.what;
    EXPECT_EQ(sameAnnotationArchive(base, c.other, kSnapshotSource, kSourcePages), c.same) << c.what;
    EXPECT_EQ(sameAnnotationArchive(c.other, base, kSnapshotSource, kSourcePages), c.same) << c.what;
  }

  // Either side fails as encoding it fails, the first before the second.
  AnnotationSnapshot twice = base;
  twice.receipts.push_back(receipt(2, rich.first));
  twice.receipts.back().outputId = twice.receipts.front().outputId;
  EXPECT_EQ(errorOf([&] { sameAnnotationArchive(base, twice, kSnapshotSource, kSourcePages); }),
            "Invalid reviewed note receipt");
  // Passing the same snapshot twice does not skip the checks: a bad source identity is still
  // refused.
  EXPECT_EQ(errorOf([&] { sameAnnotationArchive(base, base, "ABC", kSourcePages); }),
            "Invalid annotation source identity or geometry");
}

TEST(AnnotationSnapshotTest, ABodysDigestIsTheDigestOfTheBodyHashedAsItIsWritten) {
  RichSnapshot rich = richSnapshot();
  AnnotationSnapshot noted = rich.snapshot;
  noted.receipts = {receipt(1, rich.first), receipt(2, rich.second)};
  AnnotationSnapshot drafted = noted;
  drafted.draft = boxDraft(drafted.catalog, rich.first, rich.box, "Rewritten");
  // Enough ink, with an image among it, that the drawings pass through many pieces.
  std::vector<CatalogPage> inked = cf::pdfPages(3);
  // Three pages of 120 strokes with 200 points each come to 72,000 points, enough to fill many
  // pieces.
  for (CatalogPage& page : inked)
    for (int k = 0; k < 120; ++k) page.marks.push_back(cf::penStroke(0.1 + 0.8 * k / 120.0, 200));
  inked[1].marks.push_back(cf::imageMark(cf::smallImage()));
  AnnotationSnapshot dense{PageCatalog(std::move(inked), kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  struct Case {
    const char* what;
    // The snapshots are held by reference, because the loop recognises the dense one by its
    // address. With copies, that comparison would be false each time and the check on the number
    // of pieces would silently be skipped.
    const AnnotationSnapshot& snapshot;
  } cases[] = {{"a story over two pages and a sticky note", rich.snapshot},
               {"with receipts", noted},
               {"with a draft", drafted},
               {"dense ink", dense}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes body = annotationArchiveBody(c.snapshot, kSnapshotSource, kSourcePages);
    EXPECT_EQ(annotationArchiveBodyDigest(c.snapshot, kSnapshotSource, kSourcePages), dataSHA256(body));
    const Bytes catalog = encodePageCatalog(c.snapshot.catalog);
    const PageCatalogStream stream(c.snapshot.catalog);
    Bytes streamed;
    std::size_t pieces = 0;
    // The pieces are joined in the order they arrive and must give exactly the bytes of the
    // one-shot encoding, whose length the stream also has to report.
    stream.write([&](ByteSpan piece) {
      streamed.insert(streamed.end(), piece.begin(), piece.end());
      ++pieces;
    });
    EXPECT_EQ(stream.size(), catalog.size());
    EXPECT_TRUE(equalBytes(streamed, catalog));
    if (&c.snapshot == &dense) {
      EXPECT_GT(pieces, 8u);
    }
  }
  // Confirms that the dense body is over 524,288 bytes, eight times 64 KiB, so that expecting more
  // than eight pieces is reasonable.
  EXPECT_GT(annotationArchiveBody(dense, kSnapshotSource, kSourcePages).size(), std::size_t{8} << 16);

  // It fails as the body would.
  AnnotationSnapshot twice = noted;
  twice.receipts.back().outputId = twice.receipts.front().outputId;
  EXPECT_EQ(errorOf([&] { annotationArchiveBodyDigest(twice, kSnapshotSource, kSourcePages); }),
            "Invalid reviewed note receipt");
  EXPECT_EQ(errorOf([&] { annotationArchiveBodyDigest(noted, "ABC", kSourcePages); }),
            "Invalid annotation source identity or geometry");
}

TEST(AnnotationSnapshotTest, SourcePagesAreTheRecordedGeometry) {
  std::vector<CatalogPage> pages = cf::pdfPages(2);
  // Near 612, neighbouring single-precision values lie about 0.00006 apart, so 612.00001 rounds to
  // 612. It matches the source in single precision and differs from it in exact comparison.
  pages[1].size = {612.00001, 792};
  CatalogPage again = cf::pdfPage(1);
  again.size = pages[1].size;
  pages.push_back(again);
  AnnotationSnapshot snapshot{PageCatalog(pages, kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  std::vector<PageSize> source(3, cf::kLetter);
  std::vector<PageSize> recorded =
      annotationSourcePages(snapshot, kSnapshotSource, source, SourceGeometryPrecision::singlePrecision);
  EXPECT_EQ(recorded[1].width, 612.00001);
  // No catalog page shows source page 2, so its size comes from the given source pages.
  EXPECT_EQ(recorded[2].width, 612);
  EXPECT_THROW(annotationSourcePages(snapshot, kSnapshotSource, source, SourceGeometryPrecision::exact), Error);
  // This page shows source page 1 again. Its width also rounds to 612, but two pages with the same
  // source page must record the very same size.
  pages[2].size = {612.00002, 792};
  AnnotationSnapshot inconsistent{PageCatalog(pages, kCatalogHistoryLimits, DrawingAdmission::standard), {}, {}};
  EXPECT_EQ(errorOf([&] {
              annotationSourcePages(inconsistent, kSnapshotSource, source, SourceGeometryPrecision::singlePrecision);
            }),
            "Inconsistent archived source geometry");
}

TEST(TextDraftTest, ADraftOnStickyPaperValidatesTravelsAndCommits) {
  RichSnapshot rich = richSnapshot();
  PageCatalog& catalog = rich.snapshot.catalog;
  TextDraft draft = boxDraft(catalog, rich.first, rich.box, "Rewritten words");
  EXPECT_NO_THROW(validateTextDraft(draft, catalog));
  Bytes archive = encodeTextDraft(draft);
  EXPECT_EQ(versionOf(archive), 2u);
  TextDraft back = decodeTextDraft(archive);
  const auto& box = std::get<TextBoxDraft>(back.content);
  EXPECT_EQ(box.mark.stickyParent, rich.note);
  EXPECT_EQ(box.mark.id, rich.box);
  EXPECT_EQ(box.mark.richText->plainText(), "Rewritten words");
  EXPECT_EQ(encodeTextDraft(back), archive);

  // The decoded copy is committed rather than the original, so the archive is shown to carry what
  // a commit needs. For a text box, the returned story id is the id of the box.
  PageTextCommit commit = commitTextDraft(catalog, back, {}, std::nullopt);
  EXPECT_TRUE(commit.changed);
  EXPECT_EQ(commit.story, rich.box);
  EXPECT_EQ(catalog.page(0).marks[1].richText->plainText(), "Rewritten words");
  // The commit changed the catalog, and with it the digest, so the same draft cannot be applied a
  // second time.
  EXPECT_EQ(errorOf([&] { validateTextDraft(draft, catalog); }), "Text draft belongs to a different document version");

  // A new box on the paper: a zero id on the way through the archive, a fresh id as the page's last mark.
  Mark fresh = boxOn(rich.note, "New words");
  // A zero id stands for a box that is not on the page yet; the commit gives it its real one.
  fresh.id = MarkId{};
  TextDraft created{textDraftCatalogDigest(catalog), TextBoxDraft{rich.first, fresh}, {9, 0}};
  TextDraft createdBack = decodeTextDraft(encodeTextDraft(created));
  EXPECT_TRUE(std::get<TextBoxDraft>(createdBack.content).mark.id.isZero());
  // A page to append is only meaningful for flowing text. The refusal must come before any edit,
  // and the same draft then commits normally because its catalog digest still holds.
  std::uint64_t revision = catalog.revision();
  EXPECT_EQ(errorOf([&] { commitTextDraft(catalog, createdBack, {}, catalog.page(1).id); }),
            "Text box cannot append flow pages");
  EXPECT_EQ(catalog.revision(), revision);
  PageTextCommit added = commitTextDraft(catalog, createdBack, {}, std::nullopt);
  EXPECT_EQ(catalog.page(0).marks.back().id, added.story);
  EXPECT_EQ(catalog.page(0).marks.back().stickyParent, rich.note);
}

TEST(TextDraftTest, ChecksAgainstTheCatalog) {
  RichSnapshot rich = richSnapshot();
  const PageCatalog& catalog = rich.snapshot.catalog;
  TextDraft base = boxDraft(catalog, rich.first, rich.box, "Other words");
  // Edits a copy of a valid draft, so each case differs from it only in what its edit touches.
  auto with = [&](const std::function<void(TextDraft&)>& edit) {
    TextDraft d = base;
    edit(d);
    return d;
  };
  auto box = [](TextDraft& d) -> Mark& { return std::get<TextBoxDraft>(d.content).mark; };
  // Keeps the pages and regions of the saved story and changes only its words; the later story
  // cases each break one part of it.
  PageTextDraft story{rich.story,
                      cf::plainText("Flowing, rewritten"),
                      {{rich.second, cf::middleRegion()}, {rich.paper, cf::middleRegion()}}};
  TextDraft storyDraft{textDraftCatalogDigest(catalog), story, {0, 0}};
  EXPECT_NO_THROW(validateTextDraft(storyDraft, catalog));
  struct Case {
    const char* what;
    TextDraft draft;
    const char* message;
  } cases[] = {
      {"uppercase digest", with([](TextDraft& d) { d.baseCatalogDigest = std::string(64, 'A'); }),
       "Invalid text draft catalog identity"},
      {"moved", with([&](TextDraft& d) {
         for (Point& p : box(d).points.edit()) p.x += 0.01;
       }),
       "Text draft box placement differs from its original"},
      {"another paper", with([&](TextDraft& d) { box(d).stickyParent = newMarkId(); }),
       "Text draft sticky paper is unavailable"},
      {"locked", with([&](TextDraft& d) { box(d).locked = true; }), "Invalid text box draft"},
      {"selection in a character", with([](TextDraft& d) {
         d.selection = {0, 40};
       }),
       "Text draft selection splits Unicode or exceeds content"},
      {"gone", with([&](TextDraft& d) { std::get<TextBoxDraft>(d.content).page = newPageId(); }),
       "Text draft page no longer exists"},
      {"new box in a group", with([&](TextDraft& d) {
         box(d).id = MarkId{};
         box(d).groupId = newMarkId();
       }),
       "New text draft cannot join an existing group"},
      {"story moved", with([&](TextDraft& d) {
         PageTextDraft moved = story;
         moved.regions[0].bounds.x += 1;
         d.content = moved;
       }),
       "Text draft story ownership changed"},
      {"new story on a story's page", with([&](TextDraft& d) {
         PageTextDraft fresh = story;
         fresh.existingStory.reset();
         d.content = fresh;
       }),
       "New text draft page already belongs to a story"},
      {"two regions on one page", with([&](TextDraft& d) {
         PageTextDraft twice = story;
         twice.regions[1].page = twice.regions[0].page;
         d.content = twice;
       }),
       "Invalid text draft region"},
      {"257 regions", with([&](TextDraft& d) {
         PageTextDraft many = story;
         many.regions.assign(257, {PageId{}, {}});
         d.content = many;
       }),
       "Invalid page text draft ownership"},
      {"past the page", with([&](TextDraft& d) {
         PageTextDraft wide = story;
         wide.regions[0].bounds = {0, 0, 65536, 10};
         d.content = wide;
       }),
       "Text draft region lies outside its page"},
  };
  // The 40-long selection overruns the 11 bytes of "Other words". The 257 regions have zero page
  // ids, yet the message is about ownership, so their number is judged before the single regions.
  // The wide region is 65536 across on a page of 612.
  for (const Case& c : cases) EXPECT_EQ(errorOf([&] { validateTextDraft(c.draft, catalog); }), c.message) << c.what;
  // These four faults show without a catalog: digest form, selection, repeated page and number of
  // regions. Encoding therefore refuses them too. They are picked by position, so a case inserted
  // earlier in the table shifts the numbers.
  for (const Case& c : {cases[0], cases[4], cases[9], cases[10]}) {
    EXPECT_EQ(errorOf([&] { encodeTextDraft(c.draft); }), c.message) << c.what;
  }
  // Selections end at the text's end or between characters.
  TextDraft atEnd = with([](TextDraft& d) { d.selection = {11, 0}; });
  EXPECT_NO_THROW(validateTextDraft(atEnd, catalog));
  Mark accented = box(base);
  accented.richText = cf::richText("é");
  TextDraft inside = with([&](TextDraft& d) {
    box(d) = accented;
    // Offsets count UTF-8 bytes. The accented letter takes two, so offset 1 falls inside it.
    d.selection = {1, 0};
  });
  EXPECT_EQ(errorOf([&] { encodeTextDraft(inside); }), "Text draft selection splits Unicode or exceeds content");
}

TEST(TextDraftTest, TheLargeCatalogDigestFollowsContentNotHistory) {
  RichSnapshot rich = richSnapshot();
  const PageCatalog& standard = rich.snapshot.catalog;
  std::vector<CatalogPage> pages;
  for (const CatalogPagePtr& page : standard.pages()) pages.push_back(*page);
  // The same pages under the other admission, so only the way the digest is formed can differ.
  PageCatalog complete(pages, kCatalogHistoryLimits, DrawingAdmission::complete);
  // A draft bound by the archive digest is accepted by the large catalog too; not the other way round.
  TextDraft draft = boxDraft(standard, rich.first, rich.box, "Words");
  EXPECT_NO_THROW(validateTextDraft(draft, complete));
  TextDraft chained = boxDraft(complete, rich.first, rich.box, "Words");
  EXPECT_NE(chained.baseCatalogDigest, draft.baseCatalogDigest);
  EXPECT_EQ(errorOf([&] { validateTextDraft(chained, standard); }),
            "Text draft belongs to a different document version");

  const std::string digest = textDraftCatalogDigest(complete);
  PageCatalog edited = complete;
  std::vector<Mark> marks = edited.page(0).marks;
  // Mark 2 is the pen stroke, after the sticky note and its box. Moving one of its 40 points by a
  // thousandth must already change the digest.
  marks[2].points.edit()[5].y += 0.001;
  edited.replaceMarks(edited.page(0).id, marks);
  EXPECT_NE(textDraftCatalogDigest(edited), digest);
  // After the undo the content is as before although the catalog has been edited, and the digest
  // returns to its first value. Undoing between the edits also makes each of them start from that
  // same content.
  edited.undo();
  EXPECT_EQ(textDraftCatalogDigest(edited), digest);
  edited.setBookmark(edited.page(0).id, true);
  EXPECT_NE(textDraftCatalogDigest(edited), digest);
  edited.undo();
  edited.replacePageText(rich.story, cf::plainText("Other flow"));
  EXPECT_NE(textDraftCatalogDigest(edited), digest);
  edited.undo();
  // Only the order of the pages changes here, and the digest has to notice that as well.
  edited.move({edited.page(3).id}, edited.page(0).id);
  EXPECT_NE(textDraftCatalogDigest(edited), digest);
}

TEST(TextDraftTest, DamagedArchivesAreRefused) {
  RichSnapshot rich = richSnapshot();
  PageTextDraft story{std::nullopt, cf::plainText("Fresh"), {{rich.first, cf::middleRegion()}}};
  // Encoding has no catalog to compare with, so a made-up digest will do as long as it is 64
  // lowercase hex characters.
  TextDraft draft{std::string(64, 'a'), story, {5, 0}};
  Bytes good = encodeTextDraft(draft);
  EXPECT_EQ(versionOf(good), 1u);
  EXPECT_FALSE(std::get<PageTextDraft>(decodeTextDraft(good).content).existingStory);
  Bytes flipped = good;
  // Byte 9 belongs to the version, yet the expected message is about the checksum, which is
  // therefore checked first.
  flipped[9] ^= 1;
  Bytes longer = good;
  longer.insert(longer.end() - 64, 0);
  Bytes version2 = good;
  version2[8] = 2;
  Bytes kind = good;
  // Offset 92 holds the kind of the draft; the value 2 names neither a text box nor page text.
  kind[92] = 2;
  Bytes upper = good;
  upper[12] = 'A';
  EXPECT_EQ(errorOf([&] { decodeTextDraft(Bytes(63, 0)); }), "Invalid text draft archive size");
  EXPECT_EQ(errorOf([&] { decodeTextDraft(flipped); }), "Text draft checksum mismatch");
  EXPECT_EQ(errorOf([&] { decodeTextDraft(resealed(longer)); }), "Trailing text draft data");
  EXPECT_EQ(errorOf([&] { decodeTextDraft(resealed(kind)); }), "Unknown text draft kind");
  EXPECT_EQ(errorOf([&] { decodeTextDraft(resealed(upper)); }), "Invalid text draft catalog identity");
  EXPECT_NO_THROW(decodeTextDraft(resealed(version2)));  // page text reads alike in both versions
  // Resealing drops 64 of the 100 bytes, which leaves 36 before the new trailer. The data then
  // ends inside the catalog digest, which begins at byte 12.
  EXPECT_EQ(errorOf([&] { decodeTextDraft(resealed(Bytes(good.begin(), good.begin() + 100))); }),
            "Truncated text draft");
}

}  // namespace
}  // namespace tolvo_pdf::store_test
