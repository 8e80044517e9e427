#pragma once

// The structural primitives of the qpdf side of the engine: strict loading, bounded output into memory, form field
// indexes, page copy work, and renewing the annotations of a copied page. Internal to core/pdf. Nothing here calls
// PDFium or takes the engine lock; every object lives for one operation on one thread.

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <clocale>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Error.h"

namespace tolvo_pdf::detail {

inline constexpr std::size_t kMaxStructuralBytes = 512u << 20;
/// Every running count of one composition or transfer (pages, field nodes, annotations, copy and navigation work)
/// stays at or below this.
inline constexpr std::uint64_t kStructureBudget = 100'000;
inline constexpr int kMaxStructuralPages = 10'000;

/// qpdf reads and writes reals in the thread's locale (under de_DE, 595.3 reads as 595). Every qpdf operation
/// runs under the classic locale, for this thread only.
class ClassicLocale {
 public:
  ClassicLocale();
  ~ClassicLocale();
  ClassicLocale(const ClassicLocale&) = delete;
  ClassicLocale& operator=(const ClassicLocale&) = delete;

 private:
  locale_t previous_;
};

/// Collects what a writer produces, refusing to grow past 512 MiB with `Error(overflow)`.
class Output final : public Pipeline {
 public:
  Output(const char* identifier, const char* overflow);
  void write(const unsigned char* data, size_t count) override;
  void finish() override {}

  Bytes bytes;

 private:
  const char* overflow_;
};

/// Loads PDF bytes strictly: warnings suppressed, no recovery. The caller refuses a document with warnings. The
/// bytes are borrowed and must outlive `qpdf` (and every document that copies from it).
void loadStrict(QPDF& qpdf, const char* description, ByteSpan bytes, const std::string& password);

/// Writes through an `Output` without decoding or recompressing streams. With `preserveEncryption` false the
/// result is never encrypted.
Bytes writeStreamsAsStored(QPDF& qpdf, bool preserveEncryption);

/// Writes unencrypted; refuses warnings collected meanwhile ("Composition serialization requires repair").
Bytes writeUnencrypted(QPDF& qpdf);

/// The form field trees of one PDF: every node's top-level field, and each tree's node count.
struct FieldIndex {
  std::map<QPDFObjGen, std::size_t> rootOf;
  std::vector<std::uint64_t> nodeCounts;

  std::size_t size() const { return rootOf.size(); }
  const std::size_t* root(QPDFObjGen node) const {
    auto found = rootOf.find(node);
    return found == rootOf.end() ? nullptr : &found->second;
  }
};

FieldIndex indexFields(QPDF& qpdf);

/// The cost of copying a page with its annotations: their number plus, once per field tree that one of them
/// belongs to, the tree's nodes.
std::uint64_t pageCopyWork(QPDFObjectHandle annots, const FieldIndex& fields);

/// Old annotation identity → its copy.
using AnnotationMap = std::map<QPDFObjGen, QPDFObjectHandle>;

/// Maps the i-th entry of `before` to the i-th of `after`; an identity already mapped keeps its first copy.
void mapAnnotations(QPDFObjectHandle before, QPDFObjectHandle after, AnnotationMap& map);

/// Points the "/Popup", "/IRT" and a popup's "/Parent" of every annotation in `annots` at the copy the map holds.
void redirectRelationships(QPDFObjectHandle annots, const AnnotationMap& map);

/// After a page copy: `after` must be as long as `before` with no shared entry; relationships among them are
/// pointed at the copies.
void reconnectAnnotations(QPDFObjectHandle before, QPDFObjectHandle after);

/// Gives the copied page `copy` fresh annotations and form fields copied from `original` (in the same document or
/// another), reconnects their relationships with `before` (the copy's annotations until now) and points their
/// "/P" at `copy`. `target` is the form helper of the copy's document, `source` that of the original's.
void renewAnnotations(QPDFAcroFormDocumentHelper& target, QPDFObjectHandle copy, QPDFObjectHandle original,
                      QPDFAcroFormDocumentHelper& source, QPDFObjectHandle before);

/// Appends a copy of `page` (sharing contents and resources) to its own document, with its own annotations and
/// fields. Returns the copy.
QPDFObjectHandle duplicatePage(QPDFPageDocumentHelper& pages, QPDFAcroFormDocumentHelper& forms,
                               QPDFPageObjectHelper page);

/// Leaves only the pages marked in `keep` in the page tree, in their order, as direct kids of the root "/Pages".
/// The pages must carry their inherited attributes already (`pushInheritedAttributesToPage`). Unlike removing
/// pages one at a time, this costs time linear in the page count.
void keepOnlyPages(QPDF& qpdf, const std::vector<QPDFPageObjectHelper>& pages, const std::vector<bool>& keep);

/// The number of entries of an "/Annots" value that is an array, else 0.
std::size_t arrayLength(QPDFObjectHandle value);

/// Charges `amount` to a running count bounded by `kStructureBudget`, or throws `Error(exceeded)`.
void charge(std::uint64_t& counter, std::uint64_t amount, const char* exceeded);

/// How an operation reports what escapes from qpdf.
enum class Passwords : std::uint8_t { reported, generic };

/// Runs `work` under the classic locale. `Error` passes through; a qpdf password error becomes `PasswordError`
/// (unless `passwords` is generic); every other standard exception becomes `Error(generic)`.
template <typename Work>
auto translated(const char* generic, Passwords passwords, Work&& work) -> decltype(work()) {
  ClassicLocale locale;
  try {
    return work();
  } catch (const Error&) {
    throw;
  } catch (const QPDFExc& e) {
    if (passwords == Passwords::reported && e.getErrorCode() == qpdf_e_password)
      throw PasswordError("PDF password required or incorrect");
    throw Error(generic);
  } catch (const std::exception&) {
    throw Error(generic);
  }
}

}  // namespace tolvo_pdf::detail
