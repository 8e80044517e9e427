#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tolvo_pdf::macos {

/// A failure as the services report it: an error domain, an integer code and a fixed localized description.
/// Callers translate errors by domain and code; the description is what a user may be shown.
struct ServiceError {
  std::string domain;
  std::int64_t code = 0;
  std::string description;

  friend bool operator==(const ServiceError&, const ServiceError&) = default;
  bool is(std::string_view errorDomain, std::int64_t errorCode) const {
    return domain == errorDomain && code == errorCode;
  }
};

// Domains of errors that the services pass through from the layers below them.
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr std::string_view kPosixErrorDomain = "NSPOSIXErrorDomain";
/// Errors of the cryptography library (AES-GCM sealing and opening).
inline constexpr std::string_view kCryptoErrorDomain = "TolvoPDFCrypto";

/// Codes of the Cocoa domain that the services use.
enum class CocoaCode : std::int64_t {
  fileReadUnknown = 256,
  fileReadCorruptFile = 259,
  fileWriteUnknown = 512,
  fileWriteInvalidFileName = 514,
  propertyListReadCorrupt = 3840,  ///< the JSON reader's syntax error
};

/// Codes of the cryptography library's errors.
enum class CryptoCode : std::int64_t {
  incorrectKeySize = 1,
  incorrectParameterSize = 2,  ///< a box too short to hold a nonce and a tag
  authenticationFailure = 3,   ///< wrong key, owner or context, or altered bytes
  libraryFailure = 4,          ///< the library itself failed
};

ServiceError cocoaError(CocoaCode code);
ServiceError osStatusError(std::int32_t status);
ServiceError posixError(int error);
ServiceError cryptoError(CryptoCode code);

/// The outcome of a service call: a value, or the error that stopped it. Never throws on its own.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(ServiceError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const ServiceError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, ServiceError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ServiceError error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const ServiceError& error() const { return *error_; }

 private:
  std::optional<ServiceError> error_;
};

}  // namespace tolvo_pdf::macos
