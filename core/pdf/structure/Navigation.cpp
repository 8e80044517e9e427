/*
 * Rebuilds the destinations and actions that hang off pages, annotations and form fields. The
 * constructor reads named destinations into a table, resolve uses it to reach an explicit
 * destination on a kept page, and actions rebuilds a chain recursively, after which slot and
 * additional write the outcome back into its holder. In-place mode skips the table and every
 * lookup. Work is charged to a counter owned by the caller, and the two removal counters only
 * grow, so the public methods report the difference over one call.
 */
#include "core/pdf/structure/Navigation.h"

#include <algorithm>

namespace tolvo_pdf::detail {
namespace {

// Inclusive, with the root at depth 0, so 65 levels pass, the same number that kMaxActionDepth
// admits through its strict comparison.
constexpr std::size_t kMaxNameTreeDepth = 64;
constexpr std::size_t kMaxActionDepth = 65;
constexpr int kMaxDestinationSteps = 64;

// These actions refer to form fields, "/Hide" through "/T" and the other two through "/Fields",
// not to pages.
bool targetsFields(QPDFObjectHandle action) {
  QPDFObjectHandle type = action.getKey("/S");
  return type.isNameAndEquals("/Hide") || type.isNameAndEquals("/ResetForm") || type.isNameAndEquals("/SubmitForm");
}

/// The successors an action already lists under "/Next", as a list.
std::vector<QPDFObjectHandle> successors(QPDFObjectHandle action) {
  QPDFObjectHandle next = action.getKey("/Next");
  if (next.isArray()) return next.getArrayAsVector();
  if (next.isNull()) return {};
  return {next};
}

// Removing the key for an empty list matters: the action is a shallow copy and would otherwise
// keep its old chain.
void setNext(QPDFObjectHandle action, const std::vector<QPDFObjectHandle>& next) {
  if (next.empty())
    action.removeKey("/Next");
  else if (next.size() == 1)
    action.replaceKey("/Next", next.front());
  else
    action.replaceKey("/Next", QPDFObjectHandle::newArray(next));
}

}  // namespace

Navigation::Navigation(QPDF& pdf, std::set<QPDFObjGen> keptPages, std::set<QPDFObjGen> keptAnnotations,
                       std::uint64_t& work, bool inPlace)
    : pdf_(pdf),
      keptPages_(std::move(keptPages)),
      keptAnnotations_(std::move(keptAnnotations)),
      dests_(QPDFObjectHandle::newNull()),
      work_(work),
      inPlace_(inPlace) {
  // In-place mode leaves both destination tables empty, since it resolves nothing.
  if (inPlace_) return;
  QPDFObjectHandle root = pdf_.getRoot();
  // Destinations can be named in two places: this dictionary is looked up by name objects, the
  // tree under "/Names" by strings.
  dests_ = root.getKey("/Dests");
  require(dests_.isNull() || dests_.isDictionary(), "Malformed legacy destination dictionary");
  QPDFObjectHandle names = root.getKey("/Names");
  if (names.isNull()) return;
  require(names.isDictionary(), "Malformed PDF names dictionary");
  readNames(names.getKey("/Dests"), 0);
}

// Checks before it counts, so it never takes the counter past the budget. room() relies on that
// bound, because its subtraction is unsigned.
void Navigation::count() {
  require(work_ < kStructureBudget, "Page navigation work budget exceeded");
  ++work_;
}

std::uint64_t Navigation::room() const { return kStructureBudget - work_; }

void Navigation::readNames(QPDFObjectHandle node, std::size_t depth) {
  if (node.isNull()) return;
  count();
  require(depth <= kMaxNameTreeDepth && node.isDictionary(), "Malformed or deeply nested destination name tree");
  // Nodes stay in the set after their visit, so a node shared by two parents is refused just like
  // a loop. Direct nodes have no object number to record; the depth limit bounds them.
  if (node.isIndirect()) require(visitedNames_.insert(node.getObjGen()).second, "Cyclic destination name tree");
  require(!(node.hasKey("/Names") && node.hasKey("/Kids")), "Ambiguous destination name tree");
  if (node.hasKey("/Names")) {
    QPDFObjectHandle pairs = node.getKey("/Names");
    require(pairs.isArray() && pairs.getArrayNItems() % 2 == 0, "Malformed destination names array");
    // Compared with the remaining budget up front, so an oversized array is refused before its
    // first entry is read.
    require(std::uint64_t(pairs.getArrayNItems() / 2) <= room(), "Destination name budget exceeded");
    for (int i = 0; i < pairs.getArrayNItems(); i += 2) {
      count();
      QPDFObjectHandle name = pairs.getArrayItem(i);
      require(name.isString(), "Invalid destination name");
      require(names_.emplace(name.getStringValue(), pairs.getArrayItem(i + 1)).second, "Duplicate destination name");
    }
  }
  if (node.hasKey("/Kids")) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    require(kids.isArray() && std::uint64_t(kids.getArrayNItems()) <= room(), "Invalid destination name children");
    for (QPDFObjectHandle kid : kids.getArrayAsVector()) readNames(kid, depth + 1);
  }
}

// Follows names, strings and "/D" dictionaries until another kind of value remains. A name that
// leads to a dictionary whose "/D" is an array takes three rounds: name, dictionary, then the
// array settles. Null comes back both for an unknown name and for a page that is not kept, so
// callers drop the two cases alike.
QPDFObjectHandle Navigation::resolve(QPDFObjectHandle destination) {
  bool settled = false;
  for (int step = 0; step <= kMaxDestinationSteps && !settled; ++step) {
    count();
    if (destination.isNull()) return destination;
    // Rounds 0 to 63 may each follow one link; round 64 may only settle or end on null.
    if (step == kMaxDestinationSteps && (destination.isName() || destination.isString() || destination.isDictionary()))
      throw Error("Cyclic or deeply nested local destination");
    if (destination.isName()) {
      destination = dests_.isNull() ? QPDFObjectHandle::newNull() : dests_.getKey(destination.getName());
    } else if (destination.isString()) {
      auto found = names_.find(destination.getStringValue());
      destination = found == names_.end() ? QPDFObjectHandle::newNull() : found->second;
    } else if (destination.isDictionary()) {
      destination = destination.getKey("/D");
    } else {
      settled = true;
    }
  }
  // The page and the fit type make two items, as in [page /Fit]; "/FitR" with its four coordinates
  // makes the longest form, six.
  require(destination.isArray() && destination.getArrayNItems() >= 2 && destination.getArrayNItems() <= 6,
          "Malformed local destination");
  QPDFObjectHandle page = destination.getArrayItem(0);
  require(page.isIndirect() && page.isDictionary(), "Invalid local destination page reference");
  return keptPages_.count(page.getObjGen()) != 0 ? destination : QPDFObjectHandle::newNull();
}

// Returns what takes the place of `node`: one copy for a surviving action, the joined results for
// an array, and the surviving successors for a dropped GoTo. If GoTo A is dropped and its "/Next"
// is [B, C], the result is the copies of B and C. Arrays use up a depth level too.
std::vector<QPDFObjectHandle> Navigation::actions(QPDFObjectHandle node, std::size_t depth) {
  if (node.isNull()) return {};
  count();
  require(depth < kMaxActionDepth, "Action chain depth exceeded");
  bool indirect = node.isIndirect();
  // The set holds only the path from the root to this node, as the entry is erased on the way out.
  // An action shared by two branches is therefore accepted and copied twice; only one that leads
  // back to itself is refused.
  if (indirect) require(actionPath_.insert(node.getObjGen()).second, "Cyclic PDF action chain");

  std::vector<QPDFObjectHandle> result;
  if (node.isArray()) {
    require(std::uint64_t(node.getArrayNItems()) <= room(), "Action chain budget exceeded");
    for (QPDFObjectHandle item : node.getArrayAsVector()) {
      std::vector<QPDFObjectHandle> kept = actions(item, depth + 1);
      result.insert(result.end(), kept.begin(), kept.end());
    }
  } else if (node.isDictionary() && node.getKey("/S").isName()) {
    if (!inPlace_ && targetsFields(node))
      throw Error("Page transfer of field-targeting actions requires field-target remapping");
    // Edits go to the copy, so other holders that refer to the original action see no change.
    QPDFObjectHandle copy = node.shallowCopy();
    // Successors are rebuilt before the GoTo is judged, since they survive even if it is dropped.
    std::vector<QPDFObjectHandle> next = actions(node.getKey("/Next"), depth + 1);
    bool dropped = false;
    if (!inPlace_ && node.getKey("/S").isNameAndEquals("/GoTo")) {
      QPDFObjectHandle target = resolve(node.getKey("/D"));
      if (target.isNull()) {
        ++removedDestinations_;
        result = std::move(next);
        dropped = true;
      } else {
        copy.replaceKey("/D", target);
      }
    }
    if (!dropped) {
      setNext(copy, next);
      result.push_back(pdf_.makeIndirectObject(copy));
    }
  } else {
    throw Error("Malformed PDF action");
  }
  if (indirect) actionPath_.erase(node.getObjGen());
  return result;
}

void Navigation::slot(QPDFObjectHandle holder, const std::string& key) {
  if (!holder.hasKey(key)) return;
  QPDFObjectHandle value = holder.getKey(key);
  require(value.isNull() || value.isDictionary(), "Invalid root PDF action");
  std::vector<QPDFObjectHandle> kept = actions(value, 0);
  if (kept.empty()) {
    holder.removeKey(key);
    return;
  }
  QPDFObjectHandle first = kept.front();
  // The value is a single dictionary, so several survivors mean that the root GoTo was dropped and
  // its successors moved up. The holder has room for one: with B and C left and D already after B,
  // B takes the slot and its "/Next" becomes [D, C]. Only a fresh copy is edited here.
  if (kept.size() > 1) {
    // Execution order is kept: the first survivor's own successors, then the others.
    std::vector<QPDFObjectHandle> next = successors(first);
    next.insert(next.end(), kept.begin() + 1, kept.end());
    first.replaceKey("/Next", QPDFObjectHandle::newArray(next));
  }
  holder.replaceKey(key, first);
}

void Navigation::additional(QPDFObjectHandle holder) {
  QPDFObjectHandle triggers = holder.getKey("/AA");
  if (triggers.isNull()) return;
  require(triggers.isDictionary(), "Malformed additional PDF actions");
  QPDFObjectHandle copy = triggers.shallowCopy();
  // Collected before the loop because slot may remove entries from the copy.
  std::set<std::string> keys = copy.getKeys();  // ascending byte order
  require(std::uint64_t(keys.size()) <= room(), "Additional action budget exceeded");
  for (const std::string& key : keys) {
    count();
    slot(copy, key);
  }
  // The dictionary is written back even when all its triggers were dropped, which leaves it empty.
  holder.replaceKey("/AA", pdf_.makeIndirectObject(copy));
}

void Navigation::checkRelationships(QPDFObjectHandle annotation) {
  bool popup = annotation.getKey("/Subtype").isNameAndEquals("/Popup");
  for (const char* key : {"/Popup", "/IRT", "/Parent"}) {
    // On a popup "/Parent" is the annotation it belongs to; on a widget it links to the form field
    // and must be left alone.
    if (std::string_view(key) == "/Parent" && !popup) continue;
    QPDFObjectHandle target = annotation.getKey(key);
    if (target.isNull()) continue;
    require(target.isIndirect() && target.isDictionary(), "Malformed annotation relationship");
    if (keptAnnotations_.count(target.getObjGen()) != 0) continue;
    annotation.removeKey(key);
    ++removedRelationships_;
  }
}

std::uint64_t Navigation::normalizeField(QPDFObjectHandle field) {
  std::uint64_t before = removedDestinations_;
  slot(field, "/A");
  additional(field);
  return removedDestinations_ - before;
}

std::pair<std::uint64_t, std::uint64_t> Navigation::normalize(QPDFObjectHandle page) {
  std::uint64_t destinations = removedDestinations_, relationships = removedRelationships_;
  auto growth = [&] { return std::pair{removedDestinations_ - destinations, removedRelationships_ - relationships}; };
  additional(page);
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return growth();
  for (QPDFObjectHandle annotation : annots.getArrayAsVector()) {
    // In place, "/Dest" and the links between annotations stay as they are, names included; only
    // the actions below are rebuilt.
    if (!inPlace_) {
      checkRelationships(annotation);
      if (annotation.hasKey("/Dest")) {
        QPDFObjectHandle target = resolve(annotation.getKey("/Dest"));
        if (target.isNull()) {
          annotation.removeKey("/Dest");
          ++removedDestinations_;
        } else {
          annotation.replaceKey("/Dest", target);
        }
      }
    }
    slot(annotation, "/A");
    additional(annotation);
  }
  return growth();
}

}  // namespace tolvo_pdf::detail
