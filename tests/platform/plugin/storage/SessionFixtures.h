#pragma once

#include <memory>
#include <string>

#include "StorageFixtures.h"
#include "platform/plugin/storage/AnnotationSession.h"
#include "platform/plugin/storage/AnnotationStorageValues.h"

namespace tolvo_pdf::macos::storage_test {

/// One document of one member in a data directory of its own.
struct DocumentFixture {
  explicit DocumentFixture(std::size_t pages = 2) : pdf(pdfOf(pages)), scope(scopeOf(pdf)) {}

  std::unique_ptr<AnnotationSession> session(const FlutterValue& branch = FlutterValue()) const {
    return std::make_unique<AnnotationSession>(std::make_shared<const Bytes>(pdf), FlutterValue(member),
                                               FlutterValue(document), branch, scope, data.path().string());
  }

  /// The arguments of a storage call of `session` with `extra` entries.
  static FlutterValue call(const AnnotationSession& session, FlutterValue::Map extra = {}) {
    FlutterValue::Map map{{"token", session.token()}, {"scope", annotationScopeValue(session.scope())}};
    for (auto& entry : extra) map.push_back(std::move(entry));
    return FlutterValue(std::move(map));
  }

  TempDirectory data;
  std::string member = uniqueMember();
  std::string document = "document-" + randomHex().substr(0, 8);
  Bytes pdf;
  drawing::AnnotationNamespace scope;
};

/// Opens the annotations of a session whose store is empty: the first checkpoint, migrated from nothing.
inline drawing::AnnotationOpening openEmpty(AnnotationSession& session) {
  return session.open({}, std::nullopt, false, {}, {});
}

}  // namespace tolvo_pdf::macos::storage_test
