/*
 * Implements the value type that channel messages are made of: a kind tag plus the one field that
 * belongs to that kind. Constructors and factories set the tag and the field together, and the
 * accessors check the tag before they read, throwing on a mismatch. Lookups are lenient instead
 * and give a shared absent value when there is nothing to find. Strings, lists, maps and typed
 * data sit behind shared pointers to constant objects, so a payload is not changed once its value
 * is built.
 */
#include "platform/system/channel/FlutterValue.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "core/base/Hex.h"
#include "core/base/Utf8.h"

namespace tolvo_pdf::macos {

namespace {

// Lookups return references, so a miss needs an object that outlives the call. This also lets
// lookups be chained: in `value["a"]["b"]` a missing "a" gives absent, and so does the second
// step.
const FlutterValue& absentValue() {
  static const FlutterValue absent;
  return absent;
}

template <typename T>
std::shared_ptr<const T> share(T value) {
  return std::make_shared<const T>(std::move(value));
}

}  // namespace

FlutterValue::FlutterValue() = default;
FlutterValue::FlutterValue(bool value) : kind_(Kind::boolean), bool_(value) {}
FlutterValue::FlutterValue(int value) : kind_(Kind::integer), integer_(value) {}
FlutterValue::FlutterValue(std::int64_t value) : kind_(Kind::integer), integer_(value) {}
FlutterValue::FlutterValue(double value) : kind_(Kind::real), real_(value) {}
FlutterValue::FlutterValue(std::string value) : kind_(Kind::string), string_(share(std::move(value))) {}
FlutterValue::FlutterValue(std::string_view value) : FlutterValue(std::string(value)) {}
// Without this overload a string literal would choose the bool constructor, since pointer to bool
// is a built-in conversion and is preferred to one through a class. The pointer must not be null.
FlutterValue::FlutterValue(const char* value) : FlutterValue(std::string(value)) {}
FlutterValue::FlutterValue(List value) : kind_(Kind::list), list_(share(std::move(value))) {}
FlutterValue::FlutterValue(Map value) : kind_(Kind::map), map_(share(std::move(value))) {}

// Null is a kind of its own and does not compare equal to the absent value that the default
// constructor makes.
FlutterValue FlutterValue::null() {
  FlutterValue value;
  value.kind_ = Kind::null;
  return value;
}

// Zero marks a kind that is not typed data; `isTypedData` and `typedData` both rely on that.
std::size_t FlutterValue::elementSize(Kind kind) {
  switch (kind) {
    case Kind::bytes: return 1;
    case Kind::int32s:
    case Kind::float32s: return 4;
    case Kind::int64s:
    case Kind::float64s: return 8;
    default: return 0;
  }
}

FlutterValue FlutterValue::typedData(Kind kind, std::shared_ptr<const Bytes> elements) {
  std::size_t size = elementSize(kind);
  // The size is tested first, so the remainder is never taken by zero. For 4-byte elements, 12
  // bytes pass as three elements and 10 fail with a remainder of 2; an empty buffer passes.
  require(size != 0 && elements != nullptr && elements->size() % size == 0, "Invalid typed data");
  FlutterValue value;
  value.kind_ = kind;
  value.data_ = std::move(elements);
  return value;
}

FlutterValue FlutterValue::bytes(Bytes data) { return bytes(share(std::move(data))); }

bool FlutterValue::isTypedData() const { return elementSize(kind_) != 0; }

bool FlutterValue::boolValue() const {
  if (!isBool()) throw ChannelValueError();
  return bool_;
}

std::int64_t FlutterValue::integerValue() const {
  if (!isInteger()) throw ChannelValueError();
  return integer_;
}

// More lenient than the other accessors: booleans and integers are converted, whereas
// `integerValue` throws for a boolean or a real. Integers beyond 2^53 in magnitude may be rounded,
// so 9007199254740993 reads as 9007199254740992.
double FlutterValue::doubleValue() const {
  switch (kind_) {
    case Kind::boolean: return bool_ ? 1.0 : 0.0;
    case Kind::integer: return static_cast<double>(integer_);
    case Kind::real: return real_;
    default: throw ChannelValueError();
  }
}

const std::string& FlutterValue::string() const {
  if (!isString()) throw ChannelValueError();
  return *string_;
}

std::size_t FlutterValue::utf16Length() const { return utf8::utf16Length(string()); }

const Bytes& FlutterValue::data() const { return *sharedData(); }

// The reference is to this value's own pointer; a caller that needs the bytes for longer copies
// the pointer, not the buffer.
const std::shared_ptr<const Bytes>& FlutterValue::sharedData() const {
  if (!isTypedData()) throw ChannelValueError();
  return data_;
}

const FlutterValue::List& FlutterValue::list() const {
  if (!isList()) throw ChannelValueError();
  return *list_;
}

const FlutterValue::Map& FlutterValue::map() const {
  if (!isMap()) throw ChannelValueError();
  return *map_;
}

const FlutterValue& FlutterValue::operator[](std::string_view key) const {
  if (!isMap()) return absentValue();
  // From the back, so that a repeated key finds its last entry.
  for (auto entry = map_->rbegin(); entry != map_->rend(); ++entry) {
    // Keys of other kinds are skipped, and the kind is tested before the string pointer is
    // followed. With the entries "a": 1 and "a": 2, looking up "a" gives 2.
    if (entry->first.isString() && *entry->first.string_ == key) return entry->second;
  }
  return absentValue();
}

const FlutterValue& FlutterValue::find(const FlutterValue& key) const {
  if (!isMap()) return absentValue();
  for (auto entry = map_->rbegin(); entry != map_->rend(); ++entry) {
    if (entry->first == key) return entry->second;
  }
  return absentValue();
}

bool operator==(const FlutterValue& a, const FlutterValue& b) {
  using Kind = FlutterValue::Kind;
  // Kinds must match before contents are compared, so the integer 1, the real 1.0 and true all
  // differ from one another.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::absent:
    case Kind::null: return true;
    case Kind::boolean: return a.bool_ == b.bool_;
    case Kind::integer: return a.integer_ == b.integer_;
    // Ordinary floating-point comparison: NaN is not equal to itself, and 0.0 equals -0.0.
    case Kind::real: return a.real_ == b.real_;
    case Kind::string: return *a.string_ == *b.string_;
    case Kind::list: return *a.list_ == *b.list_;
    case Kind::map: {
      if (a.map_->size() != b.map_->size()) return false;
      // Entry order does not matter: {"a": 1, "b": 2} equals {"b": 2, "a": 1}. The absent test
      // keeps a missing key from matching an entry whose own value is absent.
      return std::all_of(a.map_->begin(), a.map_->end(), [&](const auto& entry) {
        const FlutterValue& other = b.find(entry.first);
        return !other.isAbsent() && other == entry.second;
      });
    }
    // The typed data kinds arrive here. Both sides have the same kind, so the element size agrees
    // and the raw bytes can be compared; unlike single reals, float elements 0.0 and -0.0
    // therefore differ.
    default: return equalBytes(*a.data_, *b.data_);
  }
}

std::ostream& operator<<(std::ostream& out, const FlutterValue& value) {
  using Kind = FlutterValue::Kind;
  switch (value.kind()) {
    case Kind::absent: return out << "absent";
    case Kind::null: return out << "null";
    case Kind::boolean: return out << (value.boolValue() ? "true" : "false");
    case Kind::integer: return out << value.integerValue();
    case Kind::real: {
      char text[32];
      // Writes the shortest text that reads back as the same double, at most 24 characters, so the
      // buffer is large enough. No terminator is written, hence the explicit length. The suffix
      // tells the real 1.0, shown as 1d, from the integer 1.
      auto end = std::to_chars(text, text + sizeof text, value.doubleValue()).ptr;
      return out << std::string_view(text, static_cast<std::size_t>(end - text)) << 'd';
    }
    case Kind::string: return out << '"' << value.string() << '"';
    case Kind::list: {
      out << '[';
      const char* separator = "";
      // The exchange yields the current separator and leaves a comma for the next round, so
      // nothing precedes the first element.
      for (const auto& element : value.list()) out << std::exchange(separator, ", ") << element;
      return out << ']';
    }
    case Kind::map: {
      out << '{';
      const char* separator = "";
      for (const auto& [key, element] : value.map()) out << std::exchange(separator, ", ") << key << ": " << element;
      return out << '}';
    }
    default: {
      // Enough of the bytes to recognise them; a buffer may be hundreds of megabytes.
      constexpr std::size_t kShownBytes = 32;
      const Bytes& data = value.data();
      ByteSpan shown(data.data(), std::min(data.size(), kShownBytes));
      out << "typed(" << FlutterValue::elementSize(value.kind()) << "-byte elements, " << data.size()
          << " bytes: " << toHex(shown);
      return out << (data.size() > kShownBytes ? "...)" : ")");
    }
  }
}

// Keys are copied into strings, so the views need only last for the call. Entries keep their
// order, and a repeated key is not merged: lookups then find the last one.
FlutterValue mapOf(std::initializer_list<std::pair<std::string_view, FlutterValue>> entries) {
  FlutterValue::Map map;
  map.reserve(entries.size());
  for (const auto& [key, value] : entries) map.emplace_back(FlutterValue(key), value);
  return FlutterValue(std::move(map));
}

}  // namespace tolvo_pdf::macos
