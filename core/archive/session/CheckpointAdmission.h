#pragma once

#include <cstdint>
#include <optional>

namespace tolvo_pdf::drawing {

/// Orders the checkpoints of one editor: at most one runs at a time, requests that arrive meanwhile fold into one
/// follow-up, and a finished checkpoint learns whether it saved the newest changes of the document that is still
/// open. A plain value with no lock: it belongs to one editor and is touched on its main thread only.
///
/// Four counters only ever grow, one step at a time, through `advance`, which refuses to wrap: a reply captured
/// under one value can never be mistaken for one of a later value.
/// - document: the document epoch; 1 at first, advanced by `retire` (the editor closed its document);
/// - intent: advanced by every change (`recordChange`);
/// - serial: advanced by every `begin`;
/// - access: advanced whenever `readable` changes value, and by `retire` while readable.
class CheckpointAdmission {
 public:
  /// The identity of one checkpoint run: the document and intent counters and the new serial when it began.
  struct Flight {
    std::uint64_t document = 0;
    std::uint64_t intent = 0;
    std::uint64_t serial = 0;
    friend bool operator==(const Flight&, const Flight&) = default;
  };

  /// Captured when an operation starts and checked when its reply is due: the editor's document generation and
  /// the admission's access counter at the time.
  struct Authority {
    std::uint64_t document = 0;
    std::uint64_t policy = 0;
    friend bool operator==(const Authority&, const Authority&) = default;
  };

  /// What `finish` found.
  struct Outcome {
    bool current = false;  ///< the flight belongs to the current document epoch
    bool clean = false;    ///< it succeeded and saved the newest changes
    bool again = false;    ///< another checkpoint should run at once
  };

  /// Adds one to `counter`. At 2^64 − 1 the counter is left unchanged and `std::overflow_error` "Checkpoint epoch
  /// exhausted" is thrown.
  static void advance(std::uint64_t& counter);

  /// Empty while a flight is active; otherwise advances the serial, makes {document, intent, serial} the active
  /// flight, clears `pending` and returns the flight. Nothing changes when the serial cannot advance.
  std::optional<Flight> begin();

  /// Ends the active flight, which must be `flight` (else `std::logic_error` "Checkpoint receipt changed", and
  /// nothing changes): `current` when its document is still the current one; `clean` when it also succeeded and
  /// no change arrived after it began (then `dirty` is cleared); `again` when a follow-up is pending and the flight
  /// succeeded or belonged to a closed document. A failed checkpoint of the current document leaves `dirty` set
  /// and does not ask for a retry.
  Outcome finish(Flight flight, bool succeeded);

  /// The editor closed its document: advances the document counter; while readable, advances the access counter
  /// and clears `readable`; clears `pending` and `dirty`. An active flight still finishes, as not current.
  void retire();

  /// A change to save: advances the intent counter and sets `pending` and `dirty`.
  void recordChange();

  /// Storage access is allowed (neither a read-only preview nor suspended) or not; the access counter advances only
  /// when the value changes.
  void setReadable(bool readable);

  /// An automatic checkpoint while a flight is active: a follow-up is wanted when changes arrived, or the document
  /// was closed, after the flight began. Nothing without an active flight.
  void deferAutomatic();

  /// A requested checkpoint waits for the active flight: a follow-up is wanted.
  void deferRequest() { pending_ = true; }

  /// {generation, access}: the authority of an operation that starts now under the editor's `generation`.
  Authority authority(std::uint64_t generation) const { return {generation, access_}; }

  std::uint64_t document() const { return document_; }
  std::uint64_t intent() const { return intent_; }
  std::uint64_t serial() const { return serial_; }
  std::uint64_t access() const { return access_; }
  bool pending() const { return pending_; }
  bool dirty() const { return dirty_; }
  bool readable() const { return readable_; }
  const std::optional<Flight>& active() const { return active_; }

  /// Starts from arbitrary counters, for tests of what happens near their end.
  static CheckpointAdmission withCounters(std::uint64_t document, std::uint64_t intent, std::uint64_t serial,
                                          std::uint64_t access);

 private:
  std::uint64_t document_ = 1;
  std::uint64_t intent_ = 0;
  std::uint64_t serial_ = 0;
  std::uint64_t access_ = 0;
  bool pending_ = false;
  bool dirty_ = false;
  bool readable_ = false;
  std::optional<Flight> active_;
};

}  // namespace tolvo_pdf::drawing
