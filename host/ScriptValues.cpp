/*
 * Translates between the script's JSON and the values the channels carry. Inbound,
 * `argumentsFromJson` finds a file limit for each named argument and `convert` walks the tree,
 * with `bytesFromJson` picking out the objects that stand for bytes. Outbound, `jsonFromReply`
 * wraps what `jsonFromValue` renders recursively. Input that cannot be converted ends in a
 * `ScriptError` rather than a partial value, and nothing is kept between calls.
 */
#include "host/ScriptValues.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/base/Hex.h"
#include "host/DocumentFile.h"
#include "platform/plugin/editor/images/ImageLimits.h"
#include "platform/plugin/editor/open/OpenRequest.h"
#include "platform/services/cache/TPSourceCacheStorage.h"

namespace tolvo_pdf::host {

namespace {

using Kind = FlutterValue::Kind;

// A byte argument whose receiver refuses more than `limit` bytes whatever they hold, with the receiver's own
// constant. A channel that ends in "/" stands for every channel it begins.
struct LimitedArgument {
  std::string_view channel;
  std::string_view method;
  std::string_view key;
  std::uint64_t limit;
};

constexpr LimitedArgument kLimitedArguments[] = {
    {"tolvo_pdf/editor/", "open", "bytes", macos::kMaxOpenPdfBytes},
    {"tolvo_pdf/editor/", "open", "initialSnapshot", macos::kMaxOpenArchiveBytes},
    {"tolvo_pdf/editor/", "open", "legacyAdditions", macos::kMaxOpenArchiveBytes},
    {"tolvo_pdf/editor/", "insertImage", "bytes", macos::kMaxImageInputBytes},
    {"tolvo_pdf/source-cache", "prepare", "bytes", macos::TPSourceCacheStorage::kLargestEntryBytes},
};

// Channel "tolvo_pdf/editor/1" with "open" and "bytes" matches the first row by its prefix, while
// "tolvo_pdf/source-cache" must match exactly. An argument without a row gets the general document
// limit.
std::size_t fileLimitOf(std::string_view channel, std::string_view method, std::string_view key) {
  for (const LimitedArgument& argument : kLimitedArguments) {
    const bool onChannel =
        argument.channel.ends_with('/') ? channel.starts_with(argument.channel) : channel == argument.channel;
    if (onChannel && method == argument.method && key == argument.key) {
      // The smaller of the two limits holds, so a row can tighten the general limit but never
      // raise it.
      return static_cast<std::size_t>(std::min<std::uint64_t>(argument.limit, largestDocumentFile()));
    }
  }
  return largestDocumentFile();
}

Bytes readFile(const std::string& path, std::size_t limit) {
  try {
    return readDocumentFile(path, limit);
  } catch (const std::runtime_error& error) {
    // Keeps the reader's message but changes the type to the one that the other refusals here
    // throw.
    throw ScriptError(error.what());
  }
}

// An object that is exactly {"$hex": text} or {"$file": path} stands for bytes; a file is read up to `fileLimit`
// and one byte more.
std::optional<FlutterValue> bytesFromJson(const Json& json, std::size_t fileLimit) {
  // Also keeps `begin()` from being read on an empty object. With a second key beside "$hex" the
  // object is an ordinary map.
  if (json.size() != 1) return std::nullopt;
  auto entry = json.begin();
  const std::string& key = entry.key();
  const Json& value = entry.value();
  if (key != "$hex" && key != "$file") return std::nullopt;
  if (!value.is_string()) throw ScriptError(key + " takes a string");
  if (key == "$file") return FlutterValue::bytes(readFile(value.get<std::string>(), fileLimit));
  auto bytes = fromHex(value.get<std::string>());
  if (!bytes) throw ScriptError("Invalid $hex");
  return FlutterValue::bytes(std::move(*bytes));
}

FlutterValue convert(const Json& json, std::size_t fileLimit) {
  switch (json.type()) {
    case Json::value_t::null: return FlutterValue::null();
    case Json::value_t::boolean: return json.get<bool>();
    case Json::value_t::number_integer: return FlutterValue(json.get<std::int64_t>());
    // The JSON parser gives integers without a minus sign this type, so a plain 5 comes here and
    // not to the signed case. 9223372036854775808, one past the signed maximum, is refused because
    // the cast would make it negative.
    case Json::value_t::number_unsigned: {
      auto number = json.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw ScriptError("Integer beyond 64 bits");
      }
      return FlutterValue(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float: return json.get<double>();
    case Json::value_t::string: return json.get<std::string>();
    case Json::value_t::array: {
      FlutterValue::List list;
      list.reserve(json.size());
      // `fileLimit` belongs to the argument itself, not to what is nested in it: a file inside a
      // list or map is read under the general limit.
      for (const auto& element : json) list.push_back(convert(element, largestDocumentFile()));
      return FlutterValue(std::move(list));
    }
    case Json::value_t::object: {
      if (auto bytes = bytesFromJson(json, fileLimit)) return std::move(*bytes);
      FlutterValue::Map map;
      map.reserve(json.size());
      for (const auto& [key, value] : json.items())
        map.emplace_back(FlutterValue(key), convert(value, largestDocumentFile()));
      return FlutterValue(std::move(map));
    }
    default: throw ScriptError("Unsupported JSON value");
  }
}

template <class Element>
Json elements(const Bytes& data) {
  Json out = Json::array();
  // Stops before an incomplete element: 10 bytes read as 32-bit integers give two numbers, and the
  // last 2 bytes are left out.
  for (std::size_t at = 0; at + sizeof(Element) <= data.size(); at += sizeof(Element)) {
    Element element;
    // Copied rather than read through a cast pointer, since the bytes need not be aligned for
    // `Element`.
    std::memcpy(&element, data.data() + at, sizeof(Element));
    out.push_back(element);
  }
  return out;
}

}  // namespace

FlutterValue valueFromJson(const Json& json) { return convert(json, largestDocumentFile()); }

FlutterValue argumentsFromJson(const Json& json, std::string_view channel, std::string_view method) {
  // A list, a plain value or a byte object has no argument names to look up, so the general limit
  // applies.
  if (!json.is_object() || json.contains("$file") || json.contains("$hex")) return convert(json, largestDocumentFile());
  FlutterValue::Map map;
  map.reserve(json.size());
  for (const auto& [key, value] : json.items()) {
    map.emplace_back(FlutterValue(key), convert(value, fileLimitOf(channel, method, key)));
  }
  return FlutterValue(std::move(map));
}

Json jsonFromValue(const FlutterValue& value) {
  switch (value.kind()) {
    case Kind::absent:
    case Kind::null: return nullptr;
    case Kind::boolean: return value.boolValue();
    case Kind::integer: return value.integerValue();
    case Kind::real: return value.doubleValue();
    case Kind::string: return value.string();
    // Written in the form `bytesFromJson` reads, so bytes survive a round trip. The typed arrays
    // below become plain JSON arrays and would come back as lists.
    case Kind::bytes: return Json{{"$hex", toHex(value.data())}};
    case Kind::int32s: return elements<std::int32_t>(value.data());
    case Kind::int64s: return elements<std::int64_t>(value.data());
    case Kind::float32s: return elements<float>(value.data());
    case Kind::float64s: return elements<double>(value.data());
    case Kind::list: {
      Json out = Json::array();
      for (const auto& element : value.list()) out.push_back(jsonFromValue(element));
      return out;
    }
    case Kind::map: {
      Json out = Json::object();
      for (const auto& [key, element] : value.map()) {
        // JSON names must be strings, so any other key is named by its own JSON text: the integer
        // 7 becomes "7".
        std::string name = key.isString() ? key.string() : macos::writeJson(jsonFromValue(key));
        out[name] = jsonFromValue(element);
      }
      return out;
    }
  }
  return nullptr;
}

// The single outer key tells the outcomes apart: a success that carries null is {"result":null},
// distinct from the last case, which is reached when the reply holds neither a value nor an error.
Json jsonFromReply(const FlutterReply& reply) {
  if (const auto* value = std::get_if<FlutterValue>(&reply)) return Json{{"result", jsonFromValue(*value)}};
  if (const auto* error = std::get_if<macos::FlutterError>(&reply)) {
    return Json{
        {"error", {{"code", error->code}, {"message", error->message}, {"details", jsonFromValue(error->details)}}}};
  }
  return Json{{"notImplemented", true}};
}

}  // namespace tolvo_pdf::host
