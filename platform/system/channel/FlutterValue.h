#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Bytes.h"
#include "core/base/Error.h"

namespace tolvo_pdf::macos {

/// Thrown by a `FlutterValue` accessor asked for a kind that the value does not hold: the counterpart of the
/// platform's exception for a message sent to an argument of an unexpected class. Handlers that answer such a
/// mistake differently from their own failures catch it before `tolvo_pdf::Error`.
class ChannelValueError : public Error {
 public:
  ChannelValueError() : Error("Invalid channel value") {}
};

/// A value that crosses a method channel: what the standard codec carries. Absent (no value at all, as a missing
/// argument or a map lookup that found nothing) and null are different. Booleans, integers and doubles are all
/// numbers to `isNumber`, as they were on the platform: a boolean is the number 0 or 1 wherever a number is read, and
/// a reader that must not take one asks `isBool` as well. Booleans stay a kind of their own to equality and to the
/// codec. Strings are UTF-8. Byte buffers, lists and maps are shared, never copied: a value is cheap to copy whatever
/// it holds. A value is immutable once built, so copies may be read from any thread.
class FlutterValue {
 public:
  enum class Kind : std::uint8_t {
    absent,
    null,
    boolean,
    integer,
    real,
    string,
    bytes,     ///< typed data of uint8
    int32s,    ///< typed data of int32
    int64s,    ///< typed data of int64
    float32s,  ///< typed data of float32
    float64s,  ///< typed data of float64
    list,
    map,
  };
  using List = std::vector<FlutterValue>;
  /// Entries in the order they were added or decoded.
  using Map = std::vector<std::pair<FlutterValue, FlutterValue>>;

  FlutterValue();  // absent
  FlutterValue(bool value);
  FlutterValue(int value);
  FlutterValue(std::int64_t value);
  FlutterValue(std::uint64_t value) = delete;  // say which: integers on the channel are signed 64-bit
  FlutterValue(double value);
  FlutterValue(std::string value);
  FlutterValue(std::string_view value);
  FlutterValue(const char* value);
  FlutterValue(List value);
  FlutterValue(Map value);

  static FlutterValue null();
  /// Typed data. `elements` holds the little-endian bytes of the elements; its size must be a multiple of the element
  /// size of `kind`; otherwise this throws `tolvo_pdf::Error("Invalid typed data")`.
  static FlutterValue typedData(Kind kind, std::shared_ptr<const Bytes> elements);
  static FlutterValue bytes(std::shared_ptr<const Bytes> data) { return typedData(Kind::bytes, std::move(data)); }
  static FlutterValue bytes(Bytes data);

  /// Bytes of one element of a typed-data kind (1, 4 or 8); 0 for every other kind.
  static std::size_t elementSize(Kind kind);

  Kind kind() const { return kind_; }
  bool isAbsent() const { return kind_ == Kind::absent; }
  bool isNull() const { return kind_ == Kind::null; }
  /// Present means neither absent nor null.
  bool isPresent() const { return kind_ != Kind::absent && kind_ != Kind::null; }
  bool isBool() const { return kind_ == Kind::boolean; }
  bool isInteger() const { return kind_ == Kind::integer; }
  bool isNumber() const { return kind_ == Kind::boolean || kind_ == Kind::integer || kind_ == Kind::real; }
  bool isString() const { return kind_ == Kind::string; }
  bool isTypedData() const;
  bool isList() const { return kind_ == Kind::list; }
  bool isMap() const { return kind_ == Kind::map; }

  /// Accessors; each throws `ChannelValueError` ("Invalid channel value") when the value is of another kind.
  bool boolValue() const;
  std::int64_t integerValue() const;
  /// A number as a double: booleans are 0 or 1, integers are converted.
  double doubleValue() const;
  const std::string& string() const;
  /// Length of a string in UTF-16 code units, as the platform counted it.
  std::size_t utf16Length() const;
  /// Typed data: the raw element bytes, shared.
  const Bytes& data() const;
  const std::shared_ptr<const Bytes>& sharedData() const;
  const List& list() const;
  const Map& map() const;

  /// Looks up a string key in a map. Absent when this is not a map or has no such key. When a decoded map repeats a
  /// key, the last entry wins, as it did on the platform.
  const FlutterValue& operator[](std::string_view key) const;
  /// Looks up any key in a map (compared by value).
  const FlutterValue& find(const FlutterValue& key) const;

  /// Same kind and same contents; maps compare their entries regardless of order, doubles by `==`.
  friend bool operator==(const FlutterValue& a, const FlutterValue& b);

 private:
  Kind kind_ = Kind::absent;
  bool bool_ = false;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::shared_ptr<const std::string> string_;
  std::shared_ptr<const Bytes> data_;
  std::shared_ptr<const List> list_;
  std::shared_ptr<const Map> map_;
};

/// A readable form for logs and test failures, close to JSON: bytes in hexadecimal, absent as "absent".
std::ostream& operator<<(std::ostream& out, const FlutterValue& value);

/// Builds a map value with string keys: `mapOf({{"id", 1}, {"name", "x"}})`.
FlutterValue mapOf(std::initializer_list<std::pair<std::string_view, FlutterValue>> entries);

}  // namespace tolvo_pdf::macos
