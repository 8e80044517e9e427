#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf::detail {

/// Rewrites the navigation of pages and form fields about to be copied out of `pdf`, in place, before the copy:
/// named destinations become the explicit ones they name; destinations and GoTo actions whose page is not kept,
/// and relationships whose annotation is not kept, are dropped and counted; field-targeting actions refuse the
/// copy; every surviving action and additional-actions dictionary becomes a fresh indirect copy. In place mode
/// (pages that stay in their own document) nothing is resolved or dropped; structures are only bounded, checked
/// and re-created. All work is charged to `work`, shared by every object built on the same counter.
///
/// Call `normalizeField` on the field nodes concerned first, then `normalize` once on every page concerned.
class Navigation {
 public:
  Navigation(QPDF& pdf, std::set<QPDFObjGen> keptPages, std::set<QPDFObjGen> keptAnnotations, std::uint64_t& work,
             bool inPlace);

  /// Fixes a field node's "/A" and "/AA"; returns the destinations this call dropped.
  std::uint64_t normalizeField(QPDFObjectHandle field);
  /// Fixes a page's "/AA" and every annotation of its "/Annots"; returns (destinations, relationships) dropped.
  std::pair<std::uint64_t, std::uint64_t> normalize(QPDFObjectHandle page);

 private:
  void count();
  std::uint64_t room() const;
  void readNames(QPDFObjectHandle node, std::size_t depth);
  QPDFObjectHandle resolve(QPDFObjectHandle destination);
  std::vector<QPDFObjectHandle> actions(QPDFObjectHandle node, std::size_t depth);
  void slot(QPDFObjectHandle holder, const std::string& key);
  void additional(QPDFObjectHandle holder);
  void checkRelationships(QPDFObjectHandle annotation);

  QPDF& pdf_;
  std::set<QPDFObjGen> keptPages_;
  std::set<QPDFObjGen> keptAnnotations_;
  std::set<QPDFObjGen> visitedNames_;
  std::set<QPDFObjGen> actionPath_;
  std::map<std::string, QPDFObjectHandle> names_;
  QPDFObjectHandle dests_;
  std::uint64_t& work_;
  bool inPlace_;
  std::uint64_t removedDestinations_ = 0;
  std::uint64_t removedRelationships_ = 0;
};

}  // namespace tolvo_pdf::detail
