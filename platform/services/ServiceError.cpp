/*
 * Builds `ServiceError` values for four error domains. Cocoa and cryptography codes pick a fixed
 * sentence from a switch, while OSStatus and POSIX errors write their number into the description.
 */
#include "platform/services/ServiceError.h"

#include <charconv>

namespace tolvo_pdf::macos {
namespace {

std::string decimal(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so `to_chars` cannot run out of
  // room here. It writes no terminating NUL; `end` marks where the string stops.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return {buffer, end};
}

const char* cocoaDescription(CocoaCode code) {
  switch (code) {
    case CocoaCode::fileReadUnknown: return "The file couldn't be opened.";
    case CocoaCode::fileReadCorruptFile: return "The file couldn't be opened because it isn't in the correct format.";
    case CocoaCode::fileWriteUnknown: return "The file couldn't be saved.";
    case CocoaCode::fileWriteInvalidFileName: return "The file couldn't be saved because the file name is invalid.";
    case CocoaCode::propertyListReadCorrupt: return "The data couldn't be read because it isn't in the correct format.";
  }
  // Reached only by a value that is no enumerator, which a cast can produce. With no `default` in
  // the switch, compilers can warn when a new code lacks a sentence.
  return "The operation couldn't be completed.";
}

const char* cryptoDescription(CryptoCode code) {
  switch (code) {
    case CryptoCode::incorrectKeySize: return "The key has the wrong size.";
    case CryptoCode::incorrectParameterSize: return "A sealed box has the wrong size.";
    case CryptoCode::authenticationFailure: return "The sealed data could not be authenticated.";
    case CryptoCode::libraryFailure: return "The cryptography library failed.";
  }
  return "The cryptography library failed.";
}

}  // namespace

ServiceError cocoaError(CocoaCode code) {
  return {std::string(kCocoaErrorDomain), static_cast<std::int64_t>(code), cocoaDescription(code)};
}

// The sign is kept: status -50 ends in "(OSStatus error -50.)".
ServiceError osStatusError(std::int32_t status) {
  return {std::string(kOSStatusErrorDomain), status,
          "The operation couldn't be completed. (OSStatus error " + decimal(status) + ".)"};
}

ServiceError posixError(int error) {
  return {std::string(kPosixErrorDomain), error,
          "The operation couldn't be completed. (POSIX error " + decimal(error) + ".)"};
}

ServiceError cryptoError(CryptoCode code) {
  return {std::string(kCryptoErrorDomain), static_cast<std::int64_t>(code), cryptoDescription(code)};
}

}  // namespace tolvo_pdf::macos
