#pragma once

#include <functional>
#include <string>

#include "host/Engine.h"
#include "host/ScriptValues.h"

namespace tolvo_pdf::host {

/// What a window helper does with an answer: the result, or the whole answer ({"error": …} or
/// {"notImplemented": true}) as `jsonFromReply` writes it.
using Answered = std::function<void(const Json&)>;

/// One method call on a channel, answered later from the event loop with `done` or `failed`.
using ChannelCall =
    std::function<void(const std::string& method, FlutterValue arguments, Answered done, Answered failed)>;

/// Calls on `channel` of `engine`, which must outlive what it makes. Main thread only.
ChannelCall channelCall(Engine& engine, std::string channel);

/// A request id that no other request has: 32 lowercase hexadecimal characters.
std::string freshRequestId();

/// The map of `entries`, in their order.
FlutterValue mapOf(std::initializer_list<std::pair<const char*, FlutterValue>> entries);

}  // namespace tolvo_pdf::host
