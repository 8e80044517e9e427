#include "platform/system/Json.h"

namespace tolvo_pdf::macos {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Builds the document as the library's own builder does, but stops at the first array or object nested deeper than
// the limit, before the document grows deep enough for the library's recursive copies to overflow the stack.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool key(Json::string_t& value) { return dom_.key(value); }

  bool start_object(std::size_t elements) { return enter() && dom_.start_object(elements); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) { return enter() && dom_.start_array(elements); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    dom_.parse_error(position, token, error);
    return false;
  }

  bool failed() const { return tooDeep_ || dom_.is_errored(); }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    tooDeep_ = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

}  // namespace

std::optional<Json> parseJson(std::string_view text) noexcept {
  if (text.starts_with(kByteOrderMark)) return std::nullopt;
  // The library stops reading at a NUL in some inputs and ignores what follows.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    Json root;
    DepthLimitedBuilder builder(root);
    bool complete = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!complete || builder.failed()) return std::nullopt;
    return root;
  } catch (...) {
    return std::nullopt;
  }
}

std::string writeJson(const Json& value) {
  // The serializer formats numbers itself, without the C locale's decimal point.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace tolvo_pdf::macos
