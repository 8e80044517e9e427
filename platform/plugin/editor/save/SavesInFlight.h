#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

namespace tolvo_pdf::macos {

/// The annotation saves of every editor of the process that have been handed to a worker queue and have not yet
/// ended. Normal running never waits for them: the main thread never blocks on a worker queue. The engine's end
/// does, within a bound, so that a change answered before the host quits is on disk when the process goes.

/// Counts one save from now until the returned token is released, from any thread. A worker job holds it, so the
/// save ends when the job has run and been destroyed, whether it succeeded or failed.
std::shared_ptr<void> saveInFlight();

/// Blocks until every counted save has ended or `timeout` has passed; returns how many are still running. Any
/// thread, but meant for the engine's end only.
std::size_t finishSaves(std::chrono::milliseconds timeout);

}  // namespace tolvo_pdf::macos
