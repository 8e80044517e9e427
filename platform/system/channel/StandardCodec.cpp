/*
 * Turns `FlutterValue` trees into channel messages and back. `Encoder` walks a value recursively
 * and appends to one `ByteWriter`; `Decoder` reads the same layout from one `ByteReader`, so a
 * change to one needs its match in the other. The functions at the end make one of them per
 * message and take its parts in wire order: envelope byte or method name, then the values. Padding
 * depends on the position in the whole message, so a value cannot be encoded apart and spliced in
 * behind a prefix.
 */
#include "platform/system/channel/StandardCodec.h"

#include <limits>

#include "core/base/Utf8.h"

namespace tolvo_pdf::macos::standard_codec {

namespace {

using Kind = FlutterValue::Kind;

// These numbers go into the message as they stand, so none may be renumbered. No enumerator has 5,
// so a message with that type byte is refused as unknown.
enum class Type : std::uint8_t {
  null = 0,
  trueValue = 1,
  falseValue = 2,
  int32 = 3,
  int64 = 4,
  float64 = 6,
  string = 7,
  uint8List = 8,
  int32List = 9,
  int64List = 10,
  float64List = 11,
  list = 12,
  map = 13,
  float32List = 14,
};

constexpr std::uint8_t kSizeU16 = 254;
constexpr std::uint8_t kSizeU32 = 255;
constexpr std::uint8_t kSuccessEnvelope = 0;
constexpr std::uint8_t kErrorEnvelope = 1;

constexpr char kTruncated[] = "Truncated channel message";
constexpr char kOversized[] = "Channel message count exceeds its bytes";
constexpr char kBadUtf8[] = "Invalid UTF-8 in channel message";
constexpr char kUnknownType[] = "Unknown channel value type";
constexpr char kTooDeep[] = "Channel message nested too deeply";
constexpr char kTrailing[] = "Trailing bytes in channel message";
constexpr char kBadCall[] = "Invalid method call";
constexpr char kBadEnvelope[] = "Invalid reply envelope";

std::optional<Type> typedListType(Kind kind) {
  switch (kind) {
    case Kind::bytes: return Type::uint8List;
    case Kind::int32s: return Type::int32List;
    case Kind::int64s: return Type::int64List;
    case Kind::float32s: return Type::float32List;
    case Kind::float64s: return Type::float64List;
    default: return std::nullopt;
  }
}

// Inverse of `typedListType`: the two tables must change together. An empty result also tells
// `Decoder::value` that the type byte is unknown.
std::optional<Kind> typedListKind(Type type) {
  switch (type) {
    case Type::uint8List: return Kind::bytes;
    case Type::int32List: return Kind::int32s;
    case Type::int64List: return Kind::int64s;
    case Type::float32List: return Kind::float32s;
    case Type::float64List: return Kind::float64s;
    default: return std::nullopt;
  }
}

// An upper bound of the encoded size, so that a large buffer is copied into the message once.
std::size_t sizeBound(const FlutterValue& value, int depth = 0) {
  constexpr std::size_t kHeader = 1 + 5 + 7;  // type, largest size form, largest padding
  switch (value.kind()) {
    case Kind::string: return kHeader + value.string().size();
    case Kind::list: {
      // This walk runs before the encoder's, so it needs the limit itself to keep its recursion
      // bounded. Depth starts at 0: 512 lists inside one another pass, a 513th throws.
      require(depth < kMaxNesting, kTooDeep);
      std::size_t total = kHeader;
      for (const auto& element : value.list()) total += sizeBound(element, depth + 1);
      return total;
    }
    case Kind::map: {
      require(depth < kMaxNesting, kTooDeep);
      std::size_t total = kHeader;
      for (const auto& [key, element] : value.map()) total += sizeBound(key, depth + 1) + sizeBound(element, depth + 1);
      return total;
    }
    default: return kHeader + (value.isTypedData() ? value.data().size() : 8);
  }
}

class Encoder {
 public:
  explicit Encoder(std::size_t reserve) : out_(reserve) {}

  void value(const FlutterValue& value, int depth) {
    switch (value.kind()) {
      // The message has no mark for absent, so an absent element of a list comes back as null and
      // the two lists do not compare equal.
      case Kind::absent:
      case Kind::null: type(Type::null); break;
      case Kind::boolean: type(value.boolValue() ? Type::trueValue : Type::falseValue); break;
      case Kind::integer: integer(value.integerValue()); break;
      case Kind::real:
        type(Type::float64);
        align(8);
        out_.f64(value.doubleValue());
        break;
      case Kind::string: string(value.string()); break;
      case Kind::list:
        nested(depth);
        type(Type::list);
        size(value.list().size());
        for (const auto& element : value.list()) this->value(element, depth + 1);
        break;
      case Kind::map:
        nested(depth);
        type(Type::map);
        size(value.map().size());
        for (const auto& [key, element] : value.map()) {
          this->value(key, depth + 1);
          this->value(element, depth + 1);
        }
        break;
      // Only typed data may get here: `typedList` dereferences the result of `typedListType` and
      // divides by the element size, which is 0 for other kinds. A new kind needs its own case
      // above.
      default: typedList(value); break;
    }
  }

  void string(std::string_view text) {
    require(utf8::valid(text), "Channel string is not UTF-8");
    type(Type::string);
    size(text.size());
    out_.bytes(text);
  }

  void envelope(std::uint8_t kind) { out_.u8(kind); }
  Bytes take() { return out_.take(); }

 private:
  void type(Type type) { out_.u8(static_cast<std::uint8_t>(type)); }

  void integer(std::int64_t number) {
    // 2147483647 takes the 5-byte form and 2147483648 the 9-byte one. Both decode to
    // `Kind::integer`, so the choice does not show in the value.
    if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
      type(Type::int32);
      out_.i32(static_cast<std::int32_t>(number));
    } else {
      type(Type::int64);
      out_.i64(number);
    }
  }

  void typedList(const FlutterValue& value) {
    std::size_t element = FlutterValue::elementSize(value.kind());
    const Bytes& data = value.data();
    type(*typedListType(value.kind()));
    // The count is in elements: 12 bytes of int32s give 3. Alignment follows the count even for an
    // empty list, because the decoder aligns there too.
    size(data.size() / element);
    align(element);
    out_.bytes(data);
  }

  void size(std::size_t count) {
    require(count <= std::numeric_limits<std::uint32_t>::max(), "Channel value too large");
    // For example, 200 is written as one byte, 300 as 254 and a u16 (3 bytes), 70000 as 255 and a
    // u32 (5 bytes).
    if (count < kSizeU16) {
      out_.u8(static_cast<std::uint8_t>(count));
    } else if (count <= std::numeric_limits<std::uint16_t>::max()) {
      out_.u8(kSizeU16);
      out_.u16(static_cast<std::uint16_t>(count));
    } else {
      out_.u8(kSizeU32);
      out_.u32(static_cast<std::uint32_t>(count));
    }
  }

  // Padding is counted from the start of the message, which is where the writer started.
  void align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.u8(0);
  }

  static void nested(int depth) { require(depth < kMaxNesting, kTooDeep); }

  ByteWriter out_;
};

class Decoder {
 public:
  explicit Decoder(ByteSpan message) : in_(message, kTruncated) {}

  /// A value at the top of a message: null reads as absent.
  FlutterValue top() {
    FlutterValue value = this->value(0);
    return value.isNull() ? FlutterValue() : value;
  }

  FlutterValue value(int depth) {
    // The enum has a fixed underlying type, so the cast is valid for a byte without an enumerator;
    // such a byte matches neither switch and reaches `fail`.
    auto type = static_cast<Type>(in_.u8());
    switch (type) {
      case Type::null: return FlutterValue::null();
      case Type::trueValue: return true;
      case Type::falseValue: return false;
      case Type::int32: return FlutterValue(std::int64_t{in_.i32()});
      case Type::int64: return FlutterValue(in_.i64());
      case Type::float64: align(8); return in_.f64();
      case Type::string: return string();
      case Type::list: return list(depth);
      case Type::map: return map(depth);
      default: break;
    }
    if (auto kind = typedListKind(type)) return typedList(*kind);
    fail(kUnknownType);
  }

  std::uint8_t envelope() { return in_.u8(); }
  bool atEnd() const { return in_.atEnd(); }
  void end() const { in_.expectEnd(kTrailing); }

 private:
  // Longer forms are accepted for small sizes too: 254 followed by a u16 of 5 gives 5, though
  // `Encoder` never writes that.
  std::size_t size() {
    std::uint8_t first = in_.u8();
    if (first < kSizeU16) return first;
    if (first == kSizeU16) return in_.u16();
    return in_.u32();
  }

  void align(std::size_t alignment) {
    std::size_t remainder = in_.offset() % alignment;
    if (remainder != 0) in_.skip(alignment - remainder);
  }

  FlutterValue string() {
    std::size_t length = size();
    require(length <= in_.remaining(), kTruncated);
    ByteSpan bytes = in_.bytes(length);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    require(utf8::valid(text), kBadUtf8);
    return FlutterValue(text);
  }

  FlutterValue typedList(Kind kind) {
    std::size_t count = size();
    std::size_t element = FlutterValue::elementSize(kind);
    align(element);
    // Dividing the bytes left avoids an overflow in `count * element`: with 20 bytes left, at most
    // 2 doubles are accepted. The padding is skipped first, so it does not count as room for
    // elements.
    require(count <= in_.remaining() / element, kOversized);
    ByteSpan elements = in_.bytes(count * element);
    return FlutterValue::typedData(kind, std::make_shared<const Bytes>(elements.begin(), elements.end()));
  }

  // Every element takes at least one byte, so a count beyond the bytes left is refused before anything is
  // reserved for it.
  FlutterValue list(int depth) {
    require(depth < kMaxNesting, kTooDeep);
    std::size_t count = size();
    require(count <= in_.remaining(), kOversized);
    FlutterValue::List list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) list.push_back(value(depth + 1));
    return FlutterValue(std::move(list));
  }

  FlutterValue map(int depth) {
    require(depth < kMaxNesting, kTooDeep);
    std::size_t count = size();
    // An entry is a key and a value of at least one byte each, so 7 bytes left allow at most 3
    // entries.
    require(count <= in_.remaining() / 2, kOversized);
    FlutterValue::Map map;
    map.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // The key is read in a statement of its own because C++ does not fix the order in which
      // function arguments are evaluated; two `value` calls in one argument list could swap key
      // and value.
      FlutterValue key = value(depth + 1);
      map.emplace_back(std::move(key), value(depth + 1));
    }
    return FlutterValue(std::move(map));
  }

  ByteReader in_;
};

}  // namespace

Bytes encode(const FlutterValue& value) {
  Encoder out(sizeBound(value));
  out.value(value, 0);
  return out.take();
}

FlutterValue decode(ByteSpan message) {
  Decoder in(message);
  FlutterValue value = in.top();
  in.end();
  return value;
}

Bytes encodeMethodCall(const FlutterMethodCall& call) {
  // One encoder writes both parts so that padding counts the name: "open" takes 6 bytes, a
  // double's type byte is the 7th, and one zero byte brings its payload to offset 8.
  Encoder out(sizeBound(call.method) + sizeBound(call.arguments));
  out.string(call.method);
  out.value(call.arguments, 0);
  return out.take();
}

FlutterMethodCall decodeMethodCall(ByteSpan message) {
  Decoder in(message);
  FlutterValue method = in.value(0);
  require(method.isString(), kBadCall);
  FlutterMethodCall call{method.string(), in.top()};
  in.end();
  return call;
}

Bytes encodeSuccess(const FlutterValue& value) {
  // An absent result still gives two bytes, 0 and 0, which keeps it apart from the empty reply of
  // a method not implemented.
  Encoder out(1 + sizeBound(value));
  out.envelope(kSuccessEnvelope);
  out.value(value, 0);
  return out.take();
}

Bytes encodeError(const FlutterError& error) {
  Encoder out(3 + sizeBound(error.code) + sizeBound(error.message) + sizeBound(error.details));
  out.envelope(kErrorEnvelope);
  out.string(error.code);
  out.string(error.message);
  out.value(error.details, 0);
  return out.take();
}

std::optional<Bytes> encodeReply(const FlutterReply& reply) {
  if (const auto* value = std::get_if<FlutterValue>(&reply)) return encodeSuccess(*value);
  if (const auto* error = std::get_if<FlutterError>(&reply)) return encodeError(*error);
  return std::nullopt;
}

FlutterReply decodeReply(std::optional<ByteSpan> reply) {
  if (!reply || reply->empty()) return FlutterMethodNotImplemented;
  Decoder in(*reply);
  std::uint8_t envelope = in.envelope();
  if (envelope == kSuccessEnvelope) {
    FlutterValue value = in.top();
    in.end();
    return value;
  }
  require(envelope == kErrorEnvelope, kBadEnvelope);
  // Code and message are read with `value`, not `top`: a null message must stay null to pass the
  // check below, and `top` would make it absent.
  FlutterValue code = in.value(0);
  FlutterValue message = in.value(0);
  FlutterValue details = in.top();
  require(code.isString() && (message.isString() || message.isNull()), kBadEnvelope);
  if (!in.atEnd()) {
    FlutterValue stackTrace = in.value(0);
    require(stackTrace.isString() || stackTrace.isNull(), kBadEnvelope);
  }
  in.end();
  return FlutterError{code.string(), message.isString() ? message.string() : std::string(), details};
}

}  // namespace tolvo_pdf::macos::standard_codec
