// Derived identities, recorded variants and the receipt tables of a reconciliation.

#include <array>
#include <charconv>

#include "core/base/Error.h"
#include "core/sync/reconcile/Reconciler.h"

namespace tolvo_pdf::drawing::reconciliation {

namespace {

// Starts every text that derived hashes. With another prefix, the identities that registerReceipt
// recomputes would no longer match those in stored receipts, and no aliases would be found for
// them.
constexpr std::string_view kDerivationPrefix = "tolvopdf-reconciliation-v1:";
// Two halves of 32 characters: the source identity in hexadecimal, then the start of the tag it
// was varied by.
constexpr std::size_t kTagLength = 64;
constexpr std::size_t kIdentityDigits = 32;

// Takes lowercase digits only: 'A' gives -1, which identity turns into an error.
int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct ReceiptKind {
  std::string_view name;
  AliasKind alias;
};

// In the order in which a receipt is tried against them; a later match overwrites an earlier alias.
constexpr std::array<ReceiptKind, 6> kReceiptKinds{{{"mark", AliasKind::mark},
                                                    {"group", AliasKind::group},
                                                    {"page", AliasKind::page},
                                                    {"story", AliasKind::story},
                                                    {"page-mark", AliasKind::mark},
                                                    {"page-group", AliasKind::group}}};

}  // namespace

template <typename Tag>
std::string hex(const Identity<Tag>& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(kIdentityDigits, '0');
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    out[2 * i] = kDigits[id.bytes[i] >> 4];
    out[2 * i + 1] = kDigits[id.bytes[i] & 0x0f];
  }
  return out;
}

template std::string hex(const MarkId&);
template std::string hex(const PageId&);

// Reads only the first 32 characters. A 64-character digest is thus cut to its leading 16 bytes,
// and a whole receipt tag yields its source half.
MarkId identity(std::string_view text) {
  require(text.size() >= kIdentityDigits, "Invalid reconciliation digest");
  MarkId id;
  for (std::size_t i = 0; i < kIdentityDigits; i += 2) {
    int high = nibble(text[i]);
    require(high >= 0, "Invalid reconciliation identity");
    int low = nibble(text[i + 1]);
    require(low >= 0, "Invalid reconciliation identity");
    // The digits '3' and 'f' give 3 << 4 | 15 = 63.
    id.bytes[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  require(!id.isZero(), "Empty reconciliation identity");
  return id;
}

std::string decimal(std::uint64_t n) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room here; it writes no
  // terminator, hence the explicit end.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return {buffer, end};
}

bool sameReceipt(const AppliedAnnotationReceipt& a, const AppliedAnnotationReceipt& b) {
  return a.applicationId == b.applicationId && a.sourceTag == b.sourceTag && a.page == b.page &&
         a.outputId == b.outputId;
}

MarkId Reconciler::derived(std::string_view kind, std::string_view a, std::string_view b) const {
  std::string text;
  // The 3 counts the colons put between kind, key, a and b; the prefix brings its own.
  text.reserve(kDerivationPrefix.size() + kind.size() + key_.size() + a.size() + b.size() + 3);
  text.append(kDerivationPrefix).append(kind).append(":").append(key_).append(":").append(a).append(":").append(b);
  return identity(dataSHA256(asBytes(text)));
}

// The result depends only on the key, the kind, the identity and the first 32 characters of the
// tag, so asking again gives the same output and adds no second receipt.
MarkId Reconciler::variant(std::string_view kind, MarkId id, std::string_view tag, PageId page) {
  std::string source = hex(id);
  source.append(tag.substr(0, kIdentityDigits));
  MarkId out = derived("output", kind, source);
  MarkId application = derived("application", kind, source);
  if (auto known = applications_.find(application); known != applications_.end()) {
    // The page is not compared: a known application keeps the page it was first recorded with.
    require(known->second.sourceTag == source && known->second.outputId == out, "Reconciliation provenance collision");
    return out;
  }
  appendReceipt({application, std::move(source), page, out});
  return out;
}

void Reconciler::registerReceipt(const AppliedAnnotationReceipt& receipt) {
  // An entry already present is left as it is, so the check below compares the new receipt with
  // the one recorded first, under both of its identities.
  auto [application, newApplication] = applications_.try_emplace(receipt.applicationId, receipt);
  auto [output, newOutput] = outputs_.try_emplace(receipt.outputId, receipt);
  require((newApplication || sameReceipt(application->second, receipt)) &&
              (newOutput || sameReceipt(output->second, receipt)),
          "Conflicting consumed annotation applications");
  // A tag of another length cannot be split into source and tag halves; its receipt stays
  // registered but gives no alias.
  if (receipt.sourceTag.size() != kTagLength) return;
  for (const ReceiptKind& kind : kReceiptKinds) {
    // A receipt does not name its kind, so each kind is tried by deriving both identities again as
    // variant does.
    if (derived("application", kind.name, receipt.sourceTag) != receipt.applicationId) continue;
    if (derived("output", kind.name, receipt.sourceTag) != receipt.outputId) continue;
    aliases_[{kind.alias, receipt.outputId}] = {identity(receipt.sourceTag), receipt.sourceTag.substr(kIdentityDigits)};
  }
}

void Reconciler::appendReceipt(const AppliedAnnotationReceipt& receipt) {
  // Checked before registering, so that a repeated receipt is not listed twice in receipts_.
  if (auto known = applications_.find(receipt.applicationId); known != applications_.end()) {
    require(sameReceipt(known->second, receipt), "Changed consumed annotation application");
    return;
  }
  registerReceipt(receipt);
  receipts_.push_back(receipt);
}

// The remote list is taken over as it stands, so receipts appended later follow it; registering
// each one fills the lookup tables without touching the list.
void Reconciler::adoptReceipts(const std::vector<AppliedAnnotationReceipt>& remote) {
  receipts_ = remote;
  for (const AppliedAnnotationReceipt& receipt : remote) registerReceipt(receipt);
}

const Alias* Reconciler::alias(AliasKind kind, MarkId id) const {
  auto found = aliases_.find({kind, id});
  return found == aliases_.end() ? nullptr : &found->second;
}

// Goes back one step only, and an identity without an alias stands for itself.
MarkId Reconciler::resolve(AliasKind kind, MarkId id) const {
  const Alias* known = alias(kind, id);
  return known ? known->source : id;
}

}  // namespace tolvo_pdf::drawing::reconciliation
