#pragma once

// Calls a test sends as the host would and waits for, on the main queue.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/system/channel/EngineMessenger.h"
#include "platform/system/channel/FlutterChannel.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::macos::testing {

/// What a caller hears back for one call; empty until the reply comes. Fails the test when answered twice.
using PendingReply = std::shared_ptr<std::optional<FlutterReply>>;

inline FlutterResult pendingResult(const PendingReply& pending) {
  return FlutterResult([pending](FlutterReply reply) {
    EXPECT_FALSE(pending->has_value()) << "answered twice";
    *pending = std::move(reply);
  });
}

/// Delivers the encoded call `method` with `arguments` on `channel`; the decoded reply fills the result, and no
/// reply at all reads as not implemented.
inline PendingReply deliverCall(EngineMessenger& messenger, const std::string& channel, const std::string& method,
                                FlutterValue arguments = {}) {
  auto pending = std::make_shared<std::optional<FlutterReply>>();
  messenger.deliver(
      channel, standard_codec::encodeMethodCall({method, std::move(arguments)}), [pending](std::optional<Bytes> reply) {
        EXPECT_FALSE(pending->has_value()) << "answered twice";
        *pending = reply ? standard_codec::decodeReply(ByteSpan(*reply)) : FlutterReply(FlutterMethodNotImplemented);
      });
  return pending;
}

/// Runs the main queue until `pending` is answered (or a generous guard passed: then the test fails).
inline FlutterReply awaitReply(const PendingReply& pending) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pending->has_value()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no reply";
      return FlutterMethodNotImplemented;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return **pending;
}

}  // namespace tolvo_pdf::macos::testing
