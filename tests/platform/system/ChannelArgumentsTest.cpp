/*
 * Checks how values from the channel are judged and how failures are described to the host. The
 * number, flag and storage-failure tests walk tables of inputs and expected answers, and
 * SCOPED_TRACE names the row in a failure. The last test touches a set shared by the whole process
 * and cleans up after itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/system/channel/ChannelArguments.h"
#include "platform/system/channel/ChannelError.h"
#include "platform/system/channel/OpenArchives.h"

namespace tolvo_pdf::macos {
namespace {

// Up to here each integer has a double of its own; 2^53 + 1 would round to 2^53, so neighbours
// could no longer be told apart.
constexpr double kLargestSafeInteger = 9007199254740991.0;  // 2^53 - 1

// Gives the message of the Error thrown for `value`, or an empty string when the array is
// accepted.
std::string failureOf(const FlutterValue& value, std::size_t count) {
  try {
    TPArrayNumbers(value, count);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Both bounds belong to the range: 0.25 passes for 0.25 to 96, while 0.2 and 96.5 do not. An
// integer may be stored as a double, so 3.0 passes both checks and 2.5 only the first. The
// infinity row has an infinite maximum, so the range alone would admit it and the finiteness check
// has to refuse it.
TEST(ChannelArguments, NumbersAndIntegersCheckKindFinitenessAndRange) {
  struct Case {
    const char* name;
    FlutterValue value;
    double minimum, maximum;
    bool number, integer;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"page 1", 1, 1, 10000, true, true},
      {"page 0", 0, 1, 10000, false, false},
      {"page 10001", 10001, 1, 10000, false, false},
      {"page 2.5", 2.5, 1, 10000, true, false},
      {"whole double", 3.0, 1, 10000, true, true},
      {"string", "1", 1, 10000, false, false},
      {"null", FlutterValue::null(), 0, 1, false, false},
      {"absent", FlutterValue(), 0, 1, false, false},
      {"NaN", nan, -infinity, infinity, false, false},
      {"infinity", infinity, 0, infinity, false, false},
      {"true is 1", true, 0, 1, true, true},
      {"false is 0", false, 0, 1, true, true},
      {"largest safe integer", std::int64_t{9007199254740991}, 0, kLargestSafeInteger, true, true},
      {"2^53", std::int64_t{9007199254740992}, 0, kLargestSafeInteger, false, false},
      {"-1", -1, 0, kLargestSafeInteger, false, false},
      {"width at its low end", 0.25, 0.25, 96, true, false},
      {"width below it", 0.2, 0.25, 96, false, false},
      {"width beyond its high end", 96.5, 0.25, 96, false, false},
      {"list", FlutterValue::List{1}, 0, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPNumber(c.value, c.minimum, c.maximum), c.number);
    EXPECT_EQ(TPInteger(c.value, c.minimum, c.maximum), c.integer);
  }
}

// TPBoolean tells whether a value is a flag at all, TPBoolValue whether it counts as on. They
// differ for other numbers: 2, 0.5 and NaN are no flags, yet count as on, so TPBoolValue alone
// does not validate its input.
TEST(ChannelArguments, FlagsAreTheNumbersZeroAndOne) {
  struct Case {
    const char* name;
    FlutterValue value;
    bool boolean, on;
  };
  const std::vector<Case> cases = {
      {"true", true, true, true},
      {"false", false, true, false},
      {"1", 1, true, true},
      {"0", 0, true, false},
      {"1.0", 1.0, true, true},
      {"2", 2, false, true},
      {"0.5", 0.5, false, true},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false, true},
      {"string", "1", false, false},
      {"null", FlutterValue::null(), false, false},
      {"absent", FlutterValue(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TPBoolean(c.value), c.boolean);
    EXPECT_EQ(TPBoolValue(c.value), c.on);
  }
}

// A wrong kind or count and a wrong element give different messages. {1, 0, 0, 1} passes for 4 and
// fails for 3 as an array; {1.5, 0} has the right count, but 1.5 lies above 1, so the value is
// refused. Booleans pass as 0 and 1.
TEST(ChannelArguments, NumericArraysNeedTheirCountOfFractions) {
  EXPECT_EQ(failureOf(FlutterValue::List{0, 0.5, 1}, 3), "");
  EXPECT_EQ(failureOf(FlutterValue::List{1, 0, 0, 1}, 4), "");
  EXPECT_EQ(failureOf(FlutterValue::List{1, 0, 0, 1}, 3), "Invalid numeric array");
  EXPECT_EQ(failureOf(FlutterValue::List{1, 0}, 3), "Invalid numeric array");
  EXPECT_EQ(failureOf(FlutterValue::null(), 2), "Invalid numeric array");
  EXPECT_EQ(failureOf(mapOf({{"x", 0}}), 1), "Invalid numeric array");
  EXPECT_EQ(failureOf(FlutterValue::List{1.5, 0}, 2), "Invalid numeric array value");
  EXPECT_EQ(failureOf(FlutterValue::List{0, "1"}, 2), "Invalid numeric array value");
  EXPECT_EQ(failureOf(FlutterValue::List{false, true}, 2), "");
  EXPECT_EQ(failureOf(FlutterValue::List{0, std::numeric_limits<double>::quiet_NaN()}, 2),
            "Invalid numeric array value");
}

TEST(ChannelArguments, HashIsLowercaseSha256) {
  EXPECT_EQ(TPHash(asBytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The whole message has to match: a letter in another case, a missing full stop or a trailing
// space leaves the details empty. The recovery-key message also matches with a key_status suffix,
// provided something follows the equals sign.
TEST(ChannelError, StorageFailuresCarryTheirReason) {
  struct Case {
    const char* message;
    const char* reason;  // null: empty details
  };
  const std::vector<Case> cases = {
      {"Annotation storage unavailable", "local_storage"},
      {"This document is already open in another editor.", "duplicate_session"},
      {"Annotation document is already open for writing", "duplicate_session"},
      {"Annotation recovery key unavailable; existing notes retained", "local_key"},
      {"Annotation recovery key unavailable; existing notes retained; key_status=osstatus:-25308", "local_key"},
      {"Annotation recovery key unavailable; existing notes retained; key_status=", nullptr},
      {"Annotation recovery key unavailable; existing notes retained ", nullptr},
      {"Invalid verified annotation object", "snapshot_integrity"},
      {"Cannot authenticate local recovery; existing notes retained", "local_crypto_auth"},
      {"Private annotation directory unavailable; existing notes retained", "local_storage"},
      {"Invalid page", nullptr},
      {"annotation storage unavailable", nullptr},
      {"This document is already open in another editor", nullptr},
      {"Annotation storage unavailable ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FlutterError error = TPError(c.message);
    EXPECT_EQ(error.code, "tolvo_pdf_error");
    EXPECT_EQ(error.message, c.message);
    FlutterValue expected =
        c.reason ? mapOf({{"reason", c.reason}, {"exception", "none"}}) : FlutterValue(FlutterValue::Map{});
    EXPECT_EQ(error.details, expected);
    EXPECT_EQ(TPStorageFailureContext(std::string_view(c.message)), expected);
  }
  // No message at all gives the same empty map as an unknown one.
  EXPECT_EQ(TPStorageFailureContext(std::nullopt), FlutterValue(FlutterValue::Map{}));
}

TEST(OpenArchives, IsOneSetForTheProcess) {
  EXPECT_EQ(&TPOpenArchives(), &TPOpenArchives());
  TPOpenArchives().insert("key");
  EXPECT_EQ(TPOpenArchives().count("key"), 1u);
  // The set outlives this test, so the key must not stay behind for others.
  TPOpenArchives().erase("key");
}

}  // namespace
}  // namespace tolvo_pdf::macos
