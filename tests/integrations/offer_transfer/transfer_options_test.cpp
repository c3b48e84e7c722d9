// The transfer options and their two modes read from the argument value.
#include "integrations/offer_transfer/transfer_options.h"

#include <gtest/gtest.h>

#include "integrations/offer_transfer/transfer_input.h"
#include "integrations/offer_transfer/transfer_readers.h"

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;

// Reduces a reading to one string, "ok" or the reader's message, so that a table of cases can
// compare whole texts. The argument itself must be well-formed JSON: a syntax error throws from
// Json::parse before the reader under test runs.
std::string outcome(std::string_view argument) {
  auto result = json::from_argument<TransferOptions>(Json::parse(argument));
  return result ? "ok" : result.error();
}

TEST(TransferOptionsTest, TheCopySwitchesDefaultToTrue) {
  auto options = json::from_argument<TransferOptions>(Json::parse(R"({"description":"FULL","images":"NONE"})"));
  ASSERT_TRUE(options) << options.error();
  // The aggregate lists the members in the order of the array form: description, images, copy
  // price, markup, quantity override, then the tax rate, handling time and safety switches, and
  // the category id.
  EXPECT_EQ(*options, (TransferOptions{TransferDescriptionMode::Full, TransferImageMode::None, true, 0.0, std::nullopt,
                                       true, true, true, std::nullopt}));
  // Each optional member gets a value other than its default, so one that the reader skipped would
  // show in the comparison. The description mode comes as a single-key object with null, which
  // reads the same as the plain text.
  auto everything = json::from_argument<TransferOptions>(Json::parse(
      R"({"description":{"TEXT_ONLY":null},"images":"UPLOAD_COPIES","copyPrice":false,"priceMarkupPercent":12,
          "quantityOverride":3,"copyTaxRate":false,"copyHandlingTime":false,"copySafety":false,"categoryId":"257"})"));
  ASSERT_TRUE(everything) << everything.error();
  EXPECT_EQ(*everything, (TransferOptions{TransferDescriptionMode::TextOnly, TransferImageMode::UploadCopies, false,
                                          12.0, 3, false, false, false, "257"}));
  // The array form goes by position. The tax rate and safety switches are true around a false
  // handling time, so a shift by one place would be noticed. A negative markup is read as it
  // stands; limiting it is left to the price arithmetic.
  auto array =
      json::from_argument<TransferOptions>(Json::parse(R"(["NONE","COPY_URLS",true,-5.5,null,true,false,true,null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->price_markup_percent, -5.5);
  EXPECT_FALSE(array->copy_handling_time);
}

// An absent switch takes its default, but an explicit null is refused. Numbers are not converted
// either: "5" is no markup and 2.5 is no quantity. Mode names are matched with their case. In the
// array form the reported length is the number of elements settled before the failure: two modes
// plus two defaults give 4.
TEST(TransferOptionsTest, Failures) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"description":"FULL"})", "missing field `images`"},
      {"{}", "missing field `description`"},
      {R"({"description":"FULL","images":"NONE","copyPrice":null})", "invalid type: null, expected a boolean"},
      {R"({"description":"FULL","images":"NONE","priceMarkupPercent":"5"})",
       "invalid type: string \"5\", expected f64"},
      {R"({"description":"FULL","images":"NONE","quantityOverride":2.5})",
       "invalid type: floating point `2.5`, expected i64"},
      {R"({"description":"full","images":"NONE"})",
       "unknown variant `full`, expected one of `FULL`, `TEXT_ONLY`, `NONE`"},
      {R"({"description":"FULL","images":"COPY"})",
       "unknown variant `COPY`, expected one of `COPY_URLS`, `UPLOAD_COPIES`, `NONE`"},
      // The two defaulted fields after the modes are taken; the optional override has no default.
      {R"(["FULL","NONE"])", "invalid length 4, expected struct TransferOptions with 9 elements"},
      {R"(["FULL"])", "invalid length 1, expected struct TransferOptions with 9 elements"},
      {R"(["FULL","NONE",true,0,null,true,true,true,null,1])", "invalid length 10, expected fewer elements in array"},
  };
  // The argument is printed with a mismatch because the cases share this one line.
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome(argument), message) << argument;
}

TEST(TransferModeArgTest, TextOrSingleKeyObject) {
  EXPECT_EQ(read_transfer_image_mode_arg("UPLOAD_COPIES"), TransferImageMode::UploadCopies);
  EXPECT_EQ(read_transfer_image_mode_arg(Json::parse(R"({"NONE":null})")), TransferImageMode::None);
  EXPECT_EQ(read_transfer_description_mode_arg("TEXT_ONLY"), TransferDescriptionMode::TextOnly);
  // In the object form the value beside the mode's name must be null; even false is refused, not
  // ignored.
  EXPECT_EQ(read_transfer_description_mode_arg(Json::parse(R"({"TEXT_ONLY":false})")).error(),
            "invalid type: boolean `false`, expected unit");
  EXPECT_EQ(read_transfer_description_mode_arg(Json::parse(R"({"FULL":null,"NONE":null})")).error(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(read_transfer_image_mode_arg(Json::parse("[]")).error(), "invalid type: sequence, expected string or map");
}

TEST(TransferOfferInputTest, ObjectOrArrayEveryMemberRequired) {
  // The unknown member "extra" is passed over without an error, and options given as an object
  // inside an object still take their defaults.
  auto object = json::from_argument<TransferOfferInput>(Json::parse(
      R"({"sourceId":7,"targetPlatform":"erli","targetAccounts":["a","a"],"options":{"description":"FULL","images":"NONE"},"extra":1})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->source_id, 7);
  EXPECT_EQ(object->target_accounts, (std::vector<std::string>{"a", "a"}));  // duplicates kept
  EXPECT_EQ(object->options.images, TransferImageMode::None);
  // Both levels use the array form here. An empty account list is accepted by the reader; it is
  // the run that refuses it.
  auto array = json::from_argument<TransferOfferInput>(
      Json::parse(R"([7,"allegro",[],["TEXT_ONLY","COPY_URLS",true,0,null,true,true,true,"257"]])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->options.category_id, "257");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"sourceId":7,"targetPlatform":"erli","options":{"description":"FULL","images":"NONE"}})",
       "missing field `targetAccounts`"},
      {R"({"sourceId":7,"targetPlatform":"erli","targetAccounts":[]})", "missing field `options`"},
      {R"({"sourceId":"7","targetPlatform":"erli","targetAccounts":[],"options":["FULL","NONE",true,0,null,true,true,true,null]})",
       "invalid type: string \"7\", expected i64"},
  };
  for (const auto& [argument, message] : cases) {
    auto result = json::from_argument<TransferOfferInput>(Json::parse(argument));
    // Stops the test if a case is accepted, since error() below may only be asked of a failed
    // result.
    ASSERT_FALSE(result) << argument;
    EXPECT_EQ(result.error(), message) << argument;
  }
}

}  // namespace
}  // namespace kx::offer_transfer
