// The return-label request and its addresses read from the argument value,
// and the resolution member of the return replies.
#include "domain/returns/return_arguments.h"

#include <gtest/gtest.h>

#include "domain/returns/return_readers.h"
#include "domain/returns/return_replies.h"

namespace kx::returns {
namespace {

using Json = nlohmann::json;

// Checks how the return-label request and its addresses are read from JSON, either as an object
// with named members or as an array by position, and which exact text a refusal carries. The two
// outcome helpers reduce a result to "ok" or its error, so the refusal tables can compare plain
// strings. The last test goes the other way and writes resolutions into a reply.
std::string request_outcome(std::string_view argument) {
  auto result = json::from_argument<CreateReturnLabelRequest>(Json::parse(argument));
  return result ? "ok" : result.error();
}

std::string address_outcome(std::string_view argument) {
  // Json::parse throws on malformed text, so the arguments here must be well-formed JSON; only the
  // reading of the parsed value is being checked.
  auto result = read_return_label_address_arg(Json::parse(argument));
  return result ? "ok" : result.error();
}

TEST(ReturnLabelAddressTest, ObjectAndArrayForms) {
  // The initialisers stand in member order, which is also the order the array form below has to
  // follow.
  ReturnLabelAddress full{"Jan Nowak",           "Firma",  "j@example.pl", "500",   "Polna 1",
                          "\u0141\u00f3d\u017a", "90-001", "PL",           "LOD01M"};
  EXPECT_EQ(read_return_label_address_arg(Json::parse(
                R"({"name":"Jan Nowak","companyName":"Firma","email":"j@example.pl","phone":"500","street":"Polna 1",
                    "city":"\u0141\u00f3d\u017a","postCode":"90-001","countryCode":"PL","targetPoint":"LOD01M"})")),
            full);
  EXPECT_EQ(
      read_return_label_address_arg(Json::parse(
          R"(["Jan Nowak","Firma","j@example.pl","500","Polna 1","\u0141\u00f3d\u017a","90-001","PL","LOD01M"])")),
      full);
  // Each member may be null, but the array must still have all nine positions. An empty object
  // gives the same empty address, since absent members count as null.
  EXPECT_EQ(read_return_label_address_arg(Json::parse("[null,null,null,null,null,null,null,null,null]")),
            ReturnLabelAddress{});
  EXPECT_EQ(read_return_label_address_arg(Json::object()), ReturnLabelAddress{});
  // Too short and too long arrays are refused with different texts, a number is not turned into a
  // string, and null in place of the address is not taken for an empty one.
  const std::pair<const char*, const char*> cases[] = {
      {"[null,null,null,null,null,null,null,null]",
       "invalid length 8, expected struct ReturnLabelAddress with 9 elements"},
      {"[null,null,null,null,null,null,null,null,null,null]", "invalid length 10, expected fewer elements in array"},
      {R"({"postCode":90001})", "invalid type: integer `90001`, expected a string"},
      {"null", "invalid type: null, expected struct ReturnLabelAddress"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(address_outcome(argument), message) << argument;
}

TEST(CreateReturnLabelRequestTest, ReceiverRequiredSenderOptional) {
  // A null sender reads as no sender, whole numbers are accepted for the measurements, and an
  // unknown member is skipped together with all that is nested in it.
  auto request = json::from_argument<CreateReturnLabelRequest>(Json::parse(
      R"({"returnId":5,"receiver":{"name":"Sklep","targetPoint":"WAW01"},"sender":null,"template":"small",
          "lengthCm":10,"widthCm":20.5,"heightCm":8,"weightKg":1.25,"comments":"Zwrot","unknown":[1,{"a":2}]})"));
  ASSERT_TRUE(request) << request.error();
  // The designated initialisers leave the receiver's other members absent, so the comparison also
  // fails if the reader fills in something extra.
  EXPECT_EQ(*request,
            (CreateReturnLabelRequest{
                5, {.name = "Sklep", .target_point = "WAW01"}, std::nullopt, "small", 10.0, 20.5, 8.0, 1.25, "Zwrot"}));
  // The forms can be mixed: the request is an array of nine positions, its receiver an empty
  // object and its sender an array in turn.
  auto with_sender = json::from_argument<CreateReturnLabelRequest>(
      Json::parse(R"([5,{},["Jan",null,null,null,null,null,null,null,null],null,null,null,null,null,null])"));
  ASSERT_TRUE(with_sender) << with_sender.error();
  EXPECT_EQ(with_sender->sender, ReturnLabelAddress{.name = "Jan"});
  // An empty receiver is enough, but null or a missing one is not, unlike the sender. Numbers sent
  // as text are refused for the id and the weight alike. A short array is reported with the name
  // of the struct it stands for, so [null] as receiver blames the address and not the request.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"returnId":5,"receiver":null})", "invalid type: null, expected struct ReturnLabelAddress"},
      {R"({"returnId":5})", "missing field `receiver`"},
      {R"({"receiver":{}})", "missing field `returnId`"},
      {R"({"returnId":5,"receiver":{},"weightKg":"1.5"})", "invalid type: string \"1.5\", expected f64"},
      {R"({"returnId":"5","receiver":{}})", "invalid type: string \"5\", expected i64"},
      {R"([5,{}])", "invalid length 2, expected struct CreateReturnLabelRequest with 9 elements"},
      {R"({"returnId":5,"receiver":[null]})", "invalid length 1, expected struct ReturnLabelAddress with 9 elements"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(request_outcome(argument), message) << argument;
}

TEST(ReturnRepliesTest, ResolutionMember) {
  const std::pair<ReturnResolution, std::string_view> cases[] = {{ReturnResolution::Pending, "PENDING"},
                                                                 {ReturnResolution::Refund, "REFUND"},
                                                                 {ReturnResolution::PartialRefund, "PARTIAL_REFUND"},
                                                                 {ReturnResolution::Replacement, "REPLACEMENT"},
                                                                 {ReturnResolution::Repair, "REPAIR"},
                                                                 {ReturnResolution::StoreCredit, "STORE_CREDIT"}};
  for (const auto& [resolution, text] : cases) {
    // A new writer for each value, so text() holds one reply only.
    json::ReplyWriter out;
    out.begin_object();
    // The id comes first so that the resolution is written as a later member and needs the comma
    // before it.
    json::json_entry_i64(out, "id", 1);
    json_entry_return_resolution(resolution, out);
    out.end_object();
    // Compared as exact text, so member order and the absence of blanks count too, as in
    // {"id":1,"resolution":"REFUND"}.
    EXPECT_EQ(out.text(), "{\"id\":1,\"resolution\":\"" + std::string(text) + "\"}");
  }
}

}  // namespace
}  // namespace kx::returns
