/*
 * Turns an engine and a channel name into a callable that encodes a method call, sends it and
 * hands the decoded answer to one of two callbacks, and also makes request ids and argument maps.
 */
#include "host/ChannelCall.h"

#include <QRandomGenerator>

#include "core/base/Hex.h"
#include "platform/system/channel/StandardCodec.h"

namespace tolvo_pdf::host {

namespace codec = macos::standard_codec;

ChannelCall channelCall(Engine& engine, std::string channel) {
  return [&engine, channel = std::move(channel)](const std::string& method, FlutterValue arguments, Answered done,
                                                 Answered failed) {
    engine.send(channel, codec::encodeMethodCall({method, std::move(arguments)}),
                [done = std::move(done), failed = std::move(failed)](std::optional<Bytes> reply) {
                  const Json answer =
                      jsonFromReply(reply ? codec::decodeReply(ByteSpan(*reply)) : codec::decodeReply(std::nullopt));
                  // Only the key is tested, so a null result still counts as success. An empty
                  // callback is skipped: a failure without `failed` passes silently.
                  if (answer.contains("result")) {
                    if (done) done(answer["result"]);
                  } else if (failed) {
                    failed(answer);
                  }
                });
  };
}

std::string freshRequestId() {
  Bytes bytes(16);
  // The 16 bytes are filled as four 32-bit words; hex then makes two characters of each byte, 32
  // in all.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / sizeof(quint32));
  return toHex(ByteSpan(bytes));
}

FlutterValue mapOf(std::initializer_list<std::pair<const char*, FlutterValue>> entries) {
  FlutterValue::Map result;
  for (const auto& [key, value] : entries) result.emplace_back(FlutterValue(key), value);
  return FlutterValue(std::move(result));
}

}  // namespace tolvo_pdf::host
