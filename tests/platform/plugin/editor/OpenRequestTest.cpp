/*
 * Checks which requests to open a document are refused, with which message, and in which order the
 * checks run. Each case takes the smallest acceptable request from arguments(), changes a few keys
 * through with(), and has refusal() turn the outcome of checkOpenRequest into text. The check also
 * reads the fixture's document, so tests set its flags or attach a prepared annotation session
 * beforehand. Object previews go through a second check against what that session reports.
 */
#include <gtest/gtest.h>

#include "core/base/Error.h"
#include "platform/plugin/editor/open/OpenRequest.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"
#include "platform/system/channel/ChannelArguments.h"
#include "tests/platform/plugin/editor/EditorWorkerFixture.h"
#include "tests/support/PdfBuilder.h"

namespace tolvo_pdf::macos {
namespace {

class OpenRequests : public testing::EditorWorkerFixture {
 protected:
  FlutterValue::Map arguments() const {
    return {{"bytes", FlutterValue::bytes(pdf_)}, {"memberId", "member-a"}, {"documentId", "document-a"}};
  }

  // Only Error counts as a refusal. Another kind of exception passes through and fails the test
  // instead of being mistaken for a message.
  std::string refusal(const FlutterValue::Map& map) const {
    try {
      checkOpenRequest(FlutterValue(map), document_);
    } catch (const Error& error) {
      return error.what();
    }
    return "accepted";
  }

  // Replaces the value of an existing key in place and appends a new one, so no key occurs twice.
  // The map is taken by value, which leaves the caller's request as it was.
  static FlutterValue::Map with(FlutterValue::Map map, FlutterValue::Map changes) {
    for (auto& [key, value] : changes) {
      auto same = std::find_if(map.begin(), map.end(), [&](auto& entry) { return entry.first == key; });
      if (same != map.end()) {
        same->second = value;
      } else {
        map.emplace_back(key, value);
      }
    }
    return map;
  }

  // The scope's middle part is the hash of the same PDF bytes that the session and the request
  // use, so session and request agree on the source.
  void prepareSession(const std::string& documentId = "document-a") {
    scope_ = {std::string(64, '1'), TPHash(ByteSpan(pdf_)), std::string(64, '2')};
    document_.objectsSession = std::make_shared<AnnotationSession>(std::make_shared<const Bytes>(pdf_),
                                                                   FlutterValue("member-a"), FlutterValue(documentId),
                                                                   FlutterValue(), scope_, directory_.path().string());
  }

  // The exact name of the prepared session, token and scope together, as a request has to give it.
  FlutterValue named() const {
    return mapOf({{"token", document_.objectsSession->token()}, {"scope", annotationScopeValue(scope_)}});
  }

  Bytes pdf_ = tolvo_pdf::testing::simpleDocument({{}, {}});
  drawing::AnnotationNamespace scope_;
};

TEST_F(OpenRequests, RefuseInTheFixedOrderOfTheChecks) {
  const std::string uuid = "0123abcd-0123-4567-89ab-0123456789ab";
  struct Case {
    FlutterValue::Map changes;
    std::string expected;
  };
  // Cases with two faults fix the order: where both archives are one byte too large, the message
  // about the legacy one wins. Others mark limits from both sides, such as 512 characters against
  // 513 and page 10000 against 10001. Page 10000 is accepted for this small PDF, so the number is
  // checked against a fixed range here and not against the document.
  const Case cases[] = {
      {{}, "accepted"},
      {{{"recoveryBranch", uuid}}, "accepted"},
      {{{"recoveryBranch", "0123ABCD-0123-4567-89ab-0123456789ab"}}, "Invalid recovery branch"},
      {{{"recoveryBranch", uuid + "0"}}, "Invalid recovery branch"},
      // The branch is checked before the identity.
      {{{"recoveryBranch", 7}, {"memberId", ""}}, "Invalid recovery branch"},
      {{{"bytes", FlutterValue::bytes(Bytes{})}}, "Invalid source or document identity"},
      {{{"bytes", "%PDF"}}, "Invalid source or document identity"},
      {{{"memberId", std::string(512, 'm')}}, "accepted"},
      {{{"memberId", std::string(513, 'm')}}, "Invalid source or document identity"},
      {{{"documentId", 5}}, "Invalid source or document identity"},
      {{{"legacyAdditions", FlutterValue::bytes(Bytes(kMaxOpenArchiveBytes))}}, "accepted"},
      {{{"legacyAdditions", FlutterValue::bytes(Bytes(kMaxOpenArchiveBytes + 1))},
        {"initialSnapshot", FlutterValue::bytes(Bytes(kMaxOpenArchiveBytes + 1))}},
       "Legacy annotation budget exceeded"},
      {{{"initialSnapshot", FlutterValue::bytes(Bytes(kMaxOpenArchiveBytes + 1))}}, "Annotation budget exceeded"},
      {{{"annotationObjects", mapOf({{"token", "t"}})}}, "Prepared annotation storage changed"},
      {{{"initialObjectRoot", mapOf({})}}, "Object checkpoint requires prepared storage"},
      {{{"initialPage", 0}}, "Invalid initial page"},
      {{{"initialPage", 10001}}, "Invalid initial page"},
      {{{"initialPage", 10000}}, "accepted"},
      {{{"watermarkLabel", ""}}, "Invalid watermark label"},
      {{{"watermarkLabel", std::string(257, 'w')}}, "Invalid watermark label"},
  };
  // The number of changed keys is printed only when a case fails.
  for (const Case& c : cases) EXPECT_EQ(refusal(with(arguments(), c.changes)), c.expected) << c.changes.size();

  // Either flag alone must block an opening. The document is copied and put back around each, so
  // the second flag is not tested with the first still set.
  for (auto flag : {&EditorDocument::opening, &EditorDocument::closing}) {
    EditorDocument before = document_;
    document_.*flag = true;
    EXPECT_EQ(refusal(arguments()), "Close the current document before opening another");
    document_ = before;
  }
}

TEST_F(OpenRequests, ReadTheFlagsAndDerivedValues) {
  OpenRequest request = checkOpenRequest(
      FlutterValue(with(arguments(), {{"progressiveOpening", 1}, {"initialPage", 3}, {"screenCaptureAllowed", true}})),
      document_);
  EXPECT_TRUE(request.progressive);
  // The channel counts pages from one and the request from zero, so page 3 becomes 2.
  EXPECT_EQ(request.openingPage, 2u);
  EXPECT_TRUE(request.captureAllowed);
  // No label was given, so the member's id takes its place.
  EXPECT_EQ(request.watermarkLabel, "member-a");
  EXPECT_FALSE(request.objectMode());
  // Legacy additions, even empty ones, or a preview make an opening complete.
  for (FlutterValue::Map changes : {FlutterValue::Map{{"legacyAdditions", FlutterValue::bytes(Bytes{1})}},
                                    FlutterValue::Map{{"readOnlyPreview", 1}}})
    EXPECT_FALSE(
        checkOpenRequest(FlutterValue(with(with(arguments(), {{"progressiveOpening", 1}}), changes)), document_)
            .progressive);
}

TEST_F(OpenRequests, NameThePreparedSessionExactly) {
  prepareSession();
  // Once a session is prepared, a request that does not mention it is refused, although the same
  // request passes without one.
  EXPECT_EQ(refusal(arguments()), "Use or close prepared annotation storage before opening");
  EXPECT_EQ(refusal(with(arguments(), {{"annotationObjects", named()}})), "accepted");
  FlutterValue otherToken = mapOf({{"token", "other"}, {"scope", annotationScopeValue(scope_)}});
  EXPECT_EQ(refusal(with(arguments(), {{"annotationObjects", otherToken}})), "Prepared annotation storage changed");
  // The token stays right and one of the scope's parts differs, which is enough for a refusal.
  drawing::AnnotationNamespace otherScope = scope_;
  otherScope.legacy = std::string(64, '3');
  FlutterValue wrongScope =
      mapOf({{"token", document_.objectsSession->token()}, {"scope", annotationScopeValue(otherScope)}});
  EXPECT_EQ(refusal(with(arguments(), {{"annotationObjects", wrongScope}})), "Prepared annotation storage changed");
  EXPECT_EQ(refusal(with(arguments(), {{"annotationObjects", "token"}})), "Prepared annotation storage changed");
  // A scope that cannot be read at all has its own message, apart from a readable one that does
  // not match.
  FlutterValue badScope = mapOf({{"token", document_.objectsSession->token()}, {"scope", 1}});
  EXPECT_EQ(refusal(with(arguments(), {{"annotationObjects", badScope}})), "Invalid annotation scope");

  // The two references differ only in kind, so the refusal of the leaf cannot come from its size
  // or digest.
  drawing::AnnotationObjectRef leaf{drawing::AnnotationObjectKind::leaf, 300, std::string(64, 'a')};
  drawing::AnnotationObjectRef root{drawing::AnnotationObjectKind::documentRoot, 300, std::string(64, 'a')};
  FlutterValue::Map objects = with(arguments(), {{"annotationObjects", named()}});
  EXPECT_EQ(refusal(with(objects, {{"initialObjectRoot", annotationReferenceValue(leaf)}})),
            "Invalid annotation root kind");
  EXPECT_EQ(refusal(with(objects, {{"initialObjectRoot", mapOf({{"kind", 3}})}})), "Invalid annotation reference");

  // An object preview shows one root under an identity of its own.
  FlutterValue::Map preview =
      with(objects, {{"readOnlyPreview", 1}, {"initialObjectRoot", annotationReferenceValue(root)}});
  // The document id is still the plain one, which an object preview may not use.
  EXPECT_EQ(refusal(preview), "Object preview requires an isolated revision cache");
  // The accepted id ends in the digest of the requested root, here 64 times the letter a.
  FlutterValue::Map isolated = with(preview, {{"documentId", "document-a:preview:" + std::string(64, 'a')}});
  EXPECT_EQ(refusal(isolated), "accepted");
  // Each of these keys alone spoils the preview. The legacy additions are empty, so it is their
  // presence that counts and not their content.
  for (FlutterValue::Map changes : {FlutterValue::Map{{"recoveryBranch", "0123abcd-0123-4567-89ab-0123456789ab"}},
                                    FlutterValue::Map{{"legacyAdditions", FlutterValue::bytes(Bytes{})}},
                                    FlutterValue::Map{{"initialSnapshot", FlutterValue::bytes(Bytes{1})}}})
    EXPECT_EQ(refusal(with(isolated, changes)), "Object preview requires an isolated revision cache");

  OpenRequest request = checkOpenRequest(FlutterValue(isolated), document_);
  // The session was only just prepared and holds nothing that conflicts with the preview.
  EXPECT_NO_THROW(checkPreviewPreparation(request, document_.objectsSession->preparation()));
  EXPECT_THROW(checkPreviewPreparation(request, mapOf({{"root", FlutterValue::null()}, {"hasLegacyRecovery", true}})),
               Error);
  drawing::AnnotationObjectRef other = root;
  // Kind and size still match the requested root, so the digest alone decides.
  other.digest = std::string(64, 'b');
  EXPECT_THROW(checkPreviewPreparation(
                   request, mapOf({{"root", annotationReferenceValue(other)}, {"hasLegacyRecovery", false}})),
               Error);
}

}  // namespace
}  // namespace tolvo_pdf::macos
