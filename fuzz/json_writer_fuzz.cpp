// fuzz/json_writer_fuzz.cpp
//
// The reply writer: whatever it is given, it writes valid JSON that reads
// back as the same value.
//  - The input read as a generic value is written with the value writer;
//    nlohmann must parse the result to the same value (integers stay
//    integers, floating numbers the same doubles), and writing that again
//    gives the same text (one canonical form).
//  - The input's bytes written as a text always parse as a JSON string, and
//    as the input itself when it is UTF-8.
//  - The first eight bytes taken as a double: its number text reads back as
//    that double and as a JSON floating number, or is null when not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "support/json/reply_writer.h"
#include "support/json/values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace kx;
  using Json = nlohmann::json;

  Json value;
  std::string error;
  if (json::read_document(input, value, error)) {
    std::string written;
    json::append_json_value(written, value);
    Json reread = Json::parse(written, nullptr, false);
    if (reread.is_discarded()) fuzz::finding("written value does not parse", written);
    if (!json::same_json_value(value, reread)) fuzz::finding("written value reads back differently", written);
    std::string again;
    json::append_json_value(again, reread);
    if (again != written) fuzz::finding("second writing differs", again);
  }

  std::string text;
  json::append_json_string(text, input);
  Json string = Json::parse(text, nullptr, false);
  if (!string.is_string()) fuzz::finding("written text does not parse as a string", text);
  bool utf8 = true;
  try {
    (void)Json(std::string(input)).dump();  // refuses text that is not UTF-8
  } catch (const Json::exception&) {
    utf8 = false;
  }
  if (utf8 && string.get_ref<const std::string&>() != input) fuzz::finding("written text reads back changed", text);

  if (size >= 8) {
    double number;
    std::memcpy(&number, data, sizeof number);
    std::string number_text = json::json_number_text(number);
    if (!std::isfinite(number)) {
      if (number_text != "null") fuzz::finding("non-finite number not null", number_text);
    } else {
      double reread = std::strtod(number_text.c_str(), nullptr);
      if (reread != number || std::signbit(reread) != std::signbit(number)) {
        fuzz::finding("number does not read back", number_text);
      }
      if (!Json::parse(number_text).is_number_float()) fuzz::finding("number reads as an integer", number_text);
    }
  }
  return 0;
}
