// Writing a declared record from its declaration: the same bytes as the same
// members written by hand on the reply writer, for every member type the
// writer knows, and a text that reads back as the record.
#include "support/json/record_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "support/json/json.h"

namespace kx::json {
namespace {

// Checks that a record written from its declaration gives the same bytes as a hand-written
// sequence of ReplyWriter calls, and that the text reads back as an equal record. Outer gathers
// the member types under test, and by_hand is the yardstick that record_json_text is compared
// with. Its calls must follow the field order of Outer's declaration, because that order decides
// the order of the keys. A literal expected text and a few direct checks cover lists, single
// entries and variant names.
enum class Tone : std::uint8_t { Warm, Cold };
constexpr auto json_enum(std::type_identity<Tone>) {
  return enumeration<Tone>({{"WARM", Tone::Warm}, {"COLD", Tone::Cold}});
}

struct Inner {
  std::string name;
  std::optional<std::int64_t> count;
  // Outer's defaulted comparison depends on this one, through both inner and inners.
  bool operator==(const Inner&) const = default;
};
constexpr auto json_record(std::type_identity<Inner>) {
  return record<Inner>("Inner", field("name", &Inner::name), field("count", &Inner::count));
}

// Stays an aggregate so that the tests can use designated initialisers, which must name the
// members in this order. A new member needs a field in the declaration and a matching call in
// by_hand.
struct Outer {
  std::string text;
  bool flag = false;
  std::int32_t small = 0;
  std::uint64_t large = 0;
  std::uint16_t copies = 0;
  double amount = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  Inner inner;
  std::vector<Inner> inners;
  Tone tone = Tone::Warm;
  Usize size;
  // Default construction gives a JSON null, which is why an untouched Outer ends in "extra":null.
  nlohmann::json extra;
  bool operator==(const Outer&) const = default;
};
constexpr auto json_record(std::type_identity<Outer>) {
  using O = Outer;
  return record<O>("Outer", field("text", &O::text), field("flag", &O::flag), field("small", &O::small),
                   field("large", &O::large), field("copies", &O::copies), field("amount", &O::amount),
                   field("note", &O::note), field("tags", &O::tags), field("inner", &O::inner),
                   field("inners", &O::inners), field("tone", &O::tone), field("size", &O::size),
                   field("extra", &O::extra));
}

// The members of Outer written by hand, as a reply record's writer did.
std::string by_hand(const Outer& value) {
  // Writes one Inner without any key, so the same code serves the named member and the elements of
  // the list. The caller writes the key or opens the array first.
  auto inner = [](const Inner& item, ReplyWriter& out) {
    out.begin_object();
    json_map_entry_str(out, "name", item.name);
    json_entry_opt_i64(out, "count", item.count);
    out.end_object();
  };
  ReplyWriter out;
  out.begin_object();
  json_map_entry_str(out, "text", value.text);
  json_entry_bool(out, "flag", value.flag);
  json_entry_i64(out, "small", value.small);
  json_entry_u64(out, "large", value.large);
  // Takes no key argument: the helper itself writes the name "copies".
  json_entry_copies(out, value.copies);
  json_entry_f64(out, "amount", value.amount);
  json_map_entry_opt_str(out, "note", value.note);
  json_entry_str_list(out, "tags", value.tags);
  out.key("inner");
  inner(value.inner, out);
  out.key("inners");
  out.begin_array();
  for (const auto& item : value.inners) inner(item, out);
  out.end_array();
  json_map_entry_str(out, "tone", value.tone == Tone::Warm ? "WARM" : "COLD");
  json_entry_u64(out, "size", value.size.value);
  json_entry_value(out, "extra", value.extra);
  out.end_object();
  return out.take();
}

TEST(RecordWriterTest, WritesTheBytesOfTheHandWrittenMembers) {
  Outer plain;
  // Fills the members with edge values: the smallest int32, the largest uint64 and uint16, and a
  // text with characters that need escapes next to some that do not. extra has its keys out of
  // order and a 2.0 that must keep its fraction.
  Outer full{.text = "quote \" slash \\ tab \t ctl \x01 del \x7f zł",
             .flag = true,
             .small = std::numeric_limits<std::int32_t>::min(),
             .large = std::numeric_limits<std::uint64_t>::max(),
             .copies = 65535,
             .amount = 12.5,
             .note = "n",
             .tags = {"a", "", "c"},
             .inner = {"x", 7},
             .inners = {{"p", std::nullopt}, {"q", -3}},
             .tone = Tone::Cold,
             .size = {42},
             .extra = nlohmann::json::parse(R"({"b":[1,2.0,null],"a":"z"})")};
  Outer broken = full;
  broken.text = "cut \xc5";                                 // not UTF-8: one U+FFFD
  broken.amount = std::numeric_limits<double>::infinity();  // null
  Outer negative_zero = plain;
  // Equality cannot tell -0.0 from 0.0, so the sign can be checked only in the written text,
  // "-0.0" against "0.0".
  negative_zero.amount = -0.0;
  for (const Outer* value : {&plain, &full, &broken, &negative_zero}) {
    EXPECT_EQ(record_json_text(*value), by_hand(*value));
  }
  // A fixed text guards against an error that both ways of writing would share, since the loop
  // above merely shows that they agree.
  EXPECT_EQ(record_json_text(plain),
            R"({"text":"","flag":false,"small":0,"large":0,"copies":0,"amount":0.0,"note":null,"tags":[],)"
            R"("inner":{"name":"","count":null},"inners":[],"tone":"WARM","size":0,"extra":null})");
}

TEST(RecordWriterTest, WrittenTextReadsBackAsTheRecord) {
  // Uses values that survive the trip. An infinity would not: it is written as null, which a
  // double member refuses to read.
  Outer value{.text = "t",
              .flag = true,
              .small = -5,
              .large = 9,
              .copies = 2,
              .amount = 0.1,
              .note = std::nullopt,
              .tags = {"x"},
              .inner = {"i", 1},
              .inners = {{"j", std::nullopt}},
              .tone = Tone::Cold,
              .size = {3},
              .extra = nlohmann::json::parse(R"([true,{"k":1}])")};
  auto read = from_text<Outer>(record_json_text(value));
  ASSERT_TRUE(read) << read.error();
  // Compares amount exactly, so the text written for 0.1 has to read back as the very same double.
  EXPECT_EQ(*read, value);
}

TEST(RecordWriterTest, ListsAndEntriesFollowTheWritersSeparators) {
  std::vector<Inner> items{{"a", 1}, {"b", std::nullopt}};
  EXPECT_EQ(record_list_json_text(items), R"([{"name":"a","count":1},{"name":"b","count":null}])");
  EXPECT_EQ(record_list_json_text(std::vector<Inner>{}), "[]");
  ReplyWriter out;
  out.begin_object();
  json_entry_i64(out, "before", 1);
  // Writes key and record into an object that is already open. The entries before and after show
  // that the commas on both sides come out right.
  write_record_entry("item", items[0], out);
  json_entry_i64(out, "after", 2);
  out.end_object();
  EXPECT_EQ(out.text(), R"({"before":1,"item":{"name":"a","count":1},"after":2})");
  EXPECT_EQ(variant_name(Tone::Cold), "COLD");
  // The cast is well defined because Tone has a fixed underlying type. A value without a declared
  // name gives an empty string.
  EXPECT_EQ(variant_name(static_cast<Tone>(9)), "");
}

}  // namespace
}  // namespace kx::json
