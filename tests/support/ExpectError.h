#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/base/Error.h"

/// Expects `statement` to throw `type` (or a subclass) whose message is exactly `message`.
#define EXPECT_THROW_MESSAGE(statement, type, message) \
  EXPECT_THAT([&] { statement; }, ::testing::ThrowsMessage<type>(::testing::StrEq(message)))

#define EXPECT_ERROR(statement, message) EXPECT_THROW_MESSAGE(statement, ::tolvo_pdf::Error, message)

namespace tolvo_pdf::testing_support {

/// The message that `action` throws as `Error`, or "" when it throws nothing.
template <typename Action>
std::string errorOf(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "";
}

}  // namespace tolvo_pdf::testing_support
