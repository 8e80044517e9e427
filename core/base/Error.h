#pragma once

#include <stdexcept>
#include <string>

namespace tolvo_pdf {

/// The one exception type of the core. Its message is a fixed English text that callers may compare and show.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A PDF needs a password, or the one given is wrong.
class PasswordError : public Error {
 public:
  using Error::Error;
};

/// Throws `Error(message)` unless `condition` holds. Write conditions so that NaN fails them.
inline void require(bool condition, const char* message) {
  if (!condition) throw Error(message);
}

[[noreturn]] inline void fail(const char* message) { throw Error(message); }

}  // namespace tolvo_pdf
