/*
 * Lets the rich text code stop with an error when it is called off the main thread, using one
 * shared message.
 */
#pragma once

#include "core/base/Error.h"
#include "platform/system/dispatch/Dispatch.h"

// Internal to platform/richtext.
namespace tolvo_pdf::macos::detail {

inline bool onMainThread() { return isMainThread(); }

inline void requireMainThread(const char* message) { require(isMainThread(), message); }

inline constexpr const char* kAdapterThread = "Rich text AppKit adapter requires the main thread";

}  // namespace tolvo_pdf::macos::detail
