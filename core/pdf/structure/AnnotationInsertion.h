#pragma once

// What the qpdf annotation writers share: their number text and the insertion of new annotations at the positions
// the caller asked for among a page's existing ones. Internal to core/pdf.

#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/pdf/structure/Structure.h"

namespace tolvo_pdf::detail {

/// Numbers in a writer's own format: classic locale, fixed notation, `decimals` places.
class NumberText {
 public:
  /// `overflow` is thrown for a value that is not finite or beyond ±10,000,000.
  NumberText(int decimals, const char* overflow) : decimals_(decimals), overflow_(overflow) {}
  /// A fresh stream in the format, for content streams.
  std::ostringstream stream() const;
  /// One checked value.
  std::string number(double value) const;
  /// A direct array of reals whose text is `number` of each value.
  QPDFObjectHandle array(const std::vector<double>& values) const;

 private:
  int decimals_;
  const char* overflow_;
};

/// A number with enough places for the digits of a double: max(0, 16 − ⌊log10 |v|⌋) in fixed notation, none for
/// zero, zeros kept, classic locale. `overflow` is thrown for a value that is not finite or beyond ±10,000,000.
std::string preciseNumber(double value, const char* overflow);

/// A direct dictionary of the given entries.
QPDFObjectHandle dictionary(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries);

/// A form XObject stream of `content` with its bounding box and resources.
QPDFObjectHandle formXObject(QPDF& pdf, const std::string& content, QPDFObjectHandle bbox, QPDFObjectHandle resources);

/// A printable "/Stamp" annotation over `rect` with `appearance` as its normal appearance, made indirect.
QPDFObjectHandle stampAnnotation(QPDF& pdf, QPDFObjectHandle rect, QPDFObjectHandle appearance);

/// Writes `pdf` unencrypted with qpdf's default settings into an `Output` of that identifier and overflow message.
Bytes writeAnnotated(QPDF& pdf, const char* identifier, const char* overflow);

/// The messages of one writer for the checks of its targets in qpdf.
struct InsertionTexts {
  const char* invalidPage;
  const char* invalidArray;
  const char* countChanged;
  const char* invalidIndex;
};

/// Collects new annotations by page and position, then rebuilds each page's "/Annots" with them in place.
class AnnotationInsertion {
 public:
  AnnotationInsertion(std::vector<QPDFPageObjectHelper> pages, const InsertionTexts& texts)
      : pages_(std::move(pages)), texts_(texts) {}

  /// Checks the target (its page exists; its "/Annots" still holds `annotationCount` entries; the index is at
  /// most that) and returns the position of the new annotation: the index, or the end when absent.
  std::size_t position(int page, std::size_t annotationCount, std::optional<std::size_t> insertionIndex) const;
  /// Queues `annotation` before the existing entry `position`; queued annotations keep their order.
  void add(int page, std::size_t position, QPDFObjectHandle annotation);
  /// Replaces the "/Annots" of every page that received annotations, in ascending page order.
  void apply();

 private:
  std::size_t existing(int page) const;

  std::vector<QPDFPageObjectHelper> pages_;
  InsertionTexts texts_;
  std::map<int, std::map<std::size_t, std::vector<QPDFObjectHandle>>> queued_;
};

/// What distinguishes the qpdf halves of the annotation writers: their load description and their messages.
struct WriterProfile {
  const char* description;  ///< of the loaded source
  InsertionTexts insertion;
  const char* sourceRepair;      ///< qpdf warned while loading or building
  const char* outputIdentifier;  ///< of the output pipeline
  const char* outputOverflow;    ///< output beyond 512 MiB
  const char* outputRepair;      ///< qpdf warned while writing
  const char* failure;           ///< prefix of any other exception's text
};

/// The qpdf half of every annotation writer: loads `source`, adds `build(pdf)(input)` for every input at its
/// position on its page, and writes the result unencrypted into memory. `Error` passes through; any other
/// exception becomes `Error(profile.failure + what())`. Each input has `page`, `annotationCount` and
/// `insertionIndex`.
template <typename Input, typename MakeBuilder>
Bytes annotatePDF(const Bytes& source, const std::vector<Input>& inputs, const WriterProfile& profile,
                  MakeBuilder&& makeBuilder) {
  ClassicLocale locale;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(profile.description, reinterpret_cast<const char*>(source.data()), source.size());
    AnnotationInsertion insertion(QPDFPageDocumentHelper(pdf).getAllPages(), profile.insertion);
    auto build = makeBuilder(pdf);
    for (const Input& input : inputs) {
      std::size_t position = insertion.position(input.page, input.annotationCount, input.insertionIndex);
      insertion.add(input.page, position, build(input));
    }
    insertion.apply();
    require(!pdf.anyWarnings(), profile.sourceRepair);
    Bytes written = writeAnnotated(pdf, profile.outputIdentifier, profile.outputOverflow);
    require(!pdf.anyWarnings(), profile.outputRepair);
    return written;
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(std::string(profile.failure) + e.what());
  }
}

}  // namespace tolvo_pdf::detail
