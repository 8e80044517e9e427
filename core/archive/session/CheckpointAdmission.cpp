/*
 * Decides when a checkpoint may start and what its result is worth, by comparing counters captured
 * at its start with their present values. A change moves the intent counter and closing the
 * document moves the document counter, so a running flight becomes outdated without being touched.
 */
#include "core/archive/session/CheckpointAdmission.h"

#include <limits>
#include <stdexcept>

namespace tolvo_pdf::drawing {

void CheckpointAdmission::advance(std::uint64_t& counter) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) throw std::overflow_error("Checkpoint epoch exhausted");
  ++counter;
}

std::optional<CheckpointAdmission::Flight> CheckpointAdmission::begin() {
  if (active_) return std::nullopt;
  advance(serial_);
  active_ = Flight{document_, intent_, serial_};
  // Cleared at the start, so a pending flag seen by finish was raised while this flight ran.
  pending_ = false;
  return active_;
}

CheckpointAdmission::Outcome CheckpointAdmission::finish(Flight flight, bool succeeded) {
  if (!active_ || *active_ != flight) throw std::logic_error("Checkpoint receipt changed");
  active_.reset();
  Outcome outcome;
  outcome.current = flight.document == document_;
  outcome.clean = succeeded && outcome.current && flight.intent == intent_;
  if (outcome.clean) dirty_ = false;
  // If a change moves intent from 5 to 6 during a flight, a successful finish reports clean false
  // and again true. After a failure in the current document, pending_ stays set until the next
  // begin or retire.
  outcome.again = pending_ && (succeeded || !outcome.current);
  return outcome;
}

void CheckpointAdmission::retire() {
  // Both counters are checked before either moves, so an exhausted counter leaves the admission as it was.
  std::uint64_t document = document_;
  std::uint64_t access = access_;
  advance(document);
  if (readable_) advance(access);
  document_ = document;
  access_ = access;
  readable_ = false;
  pending_ = false;
  dirty_ = false;
}

void CheckpointAdmission::recordChange() {
  advance(intent_);
  pending_ = true;
  dirty_ = true;
}

void CheckpointAdmission::setReadable(bool readable) {
  if (readable == readable_) return;
  advance(access_);
  readable_ = readable;
}

void CheckpointAdmission::deferAutomatic() {
  // A change has already set pending_, but retire clears it; this raises it again when the active
  // flight belongs to a closed document.
  if (active_ && (active_->document != document_ || active_->intent != intent_)) pending_ = true;
}

CheckpointAdmission CheckpointAdmission::withCounters(std::uint64_t document, std::uint64_t intent,
                                                      std::uint64_t serial, std::uint64_t access) {
  CheckpointAdmission admission;
  admission.document_ = document;
  admission.intent_ = intent;
  admission.serial_ = serial;
  admission.access_ = access;
  return admission;
}

}  // namespace tolvo_pdf::drawing
