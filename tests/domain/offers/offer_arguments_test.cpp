// The offer commands' structured arguments read from the argument value.
#include "domain/offers/offer_arguments.h"

#include <gtest/gtest.h>

#include "domain/offers/offer_readers.h"
#include "support/json/json.h"
#include "support/json/values.h"

namespace kx::offers {
namespace {

using Json = nlohmann::json;

// Reduces a read to one string, "ok" or the error text, so that a table can list an argument
// beside its message. The argument must be well-formed JSON: Json::parse throws on anything else,
// before the reader is reached.
template <class T>
std::string outcome(std::string_view argument) {
  auto result = json::from_argument<T>(Json::parse(argument));
  return result ? "ok" : result.error();
}

// A status is accepted as plain text or as an object whose one key names it and whose value is
// null. Both forms give the same enum value.
TEST(OfferStatusArgTest, TextOrSingleKeyObject) {
  EXPECT_EQ(read_offer_status_arg("ACTIVE"), OfferStatus::Active);
  EXPECT_EQ(read_offer_status_arg(Json::parse(R"({"ACTIVE":null})")), OfferStatus::Active);
  EXPECT_EQ(read_offer_status_arg("ERROR"), OfferStatus::Error);
  // Names are matched by exact case in both forms. The object form also needs null as its value,
  // so 1 and {} are refused, and exactly one key: no key and two keys give the same message.
  const std::pair<const char*, const char*> cases[] = {
      {R"("active")",
       "unknown variant `active`, expected one of `DRAFT`, `READY`, `ACTIVE`, `PAUSED`, `ENDED`, `ERROR`"},
      {R"({"active":null})",
       "unknown variant `active`, expected one of `DRAFT`, `READY`, `ACTIVE`, `PAUSED`, `ENDED`, `ERROR`"},
      {R"({"ACTIVE":1})", "invalid type: integer `1`, expected unit"},
      {R"({"ACTIVE":{}})", "invalid type: map, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"ACTIVE":null,"DRAFT":null})", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
      {R"(["ACTIVE"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& [argument, message] : cases) {
    auto result = read_offer_status_arg(Json::parse(argument));
    EXPECT_EQ(result ? "ok" : result.error(), message) << argument;
  }
}

TEST(OfferListQueryTest, DefaultsAndForms) {
  // An object with no members is a valid query and equals a default-constructed one, so every
  // field may be left out in the object form.
  EXPECT_EQ(json::from_argument<OfferListQuery>(Json::object()), OfferListQuery{});
  // The unknown "extra" member is ignored whatever it nests, and "status" may use its object form
  // inside the query. The expected value lists the fields in declaration order, which is also the
  // order of the array form.
  EXPECT_EQ(json::from_argument<OfferListQuery>(Json::parse(
                R"({"page":3,"pageSize":50,"search":"kubek","status":{"PAUSED":null},"platforms":["erli"],
                    "accounts":["a","b"],"extra":{"deep":[{"x":[]}]}})")),
            (OfferListQuery{3, 50, "kubek", OfferStatus::Paused, {"erli"}, {"a", "b"}}));
  // Missing lists take their default in the array form too.
  EXPECT_EQ(json::from_argument<OfferListQuery>(Json::parse("[1,20,null,null]")), (OfferListQuery{1, 20}));
  // Five elements are enough because only the accounts list is missing. The first four have no
  // such default here: "[1]" below is refused for its length.
  EXPECT_EQ(json::from_argument<OfferListQuery>(Json::parse(R"([1,20,null,"ENDED",["allegro"]])")),
            (OfferListQuery{1, 20, std::nullopt, OfferStatus::Ended, {"allegro"}}));
  // A list may be absent but not null. The array form is checked at both ends: one element is too
  // short, and a seventh is reported with the length actually given.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"platforms":null})", "invalid type: null, expected a sequence"},  // a default is not optional
      {R"({"accounts":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"status":"paused"})",
       "unknown variant `paused`, expected one of `DRAFT`, `READY`, `ACTIVE`, `PAUSED`, `ENDED`, `ERROR`"},
      {"[1]", "invalid length 1, expected struct OfferListQuery with 6 elements"},
      {"[1,20,null,null,[],[],null]", "invalid length 7, expected fewer elements in array"},
      {"true", "invalid type: boolean `true`, expected struct OfferListQuery"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome<OfferListQuery>(argument), message) << argument;
}

TEST(SaveOfferInputTest, RequiredFieldsAndKinds) {
  // The whole number 12 is accepted for the price and becomes 12.0, while the null ean and brand
  // become empty optionals.
  auto full = json::from_argument<SaveOfferInput>(Json::parse(R"({
    "id": 12, "expectedRevision": 3, "title": "Kubek", "sku": "K-1", "ean": null, "priceAmount": 12,
    "currency": "PLN", "availableQuantity": 5, "taxRate": "23", "category": "kuchnia", "brand": null,
    "conditionCode": "NEW", "description": "Opis"})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(*full, (SaveOfferInput{12, 3, "Kubek", "K-1", std::nullopt, 12.0, "PLN", 5, "23", "kuchnia", std::nullopt,
                                   "NEW", "Opis"}));
  // All thirteen elements are present, so the length is not the complaint. Reading stops at the
  // first element, a text where the id must be an integer or null.
  auto minimal = json::from_argument<SaveOfferInput>(
      Json::parse(R"(["id-less", null, "T", "S", null, 9.5, "EUR", 0, "8", null, null, "USED", null])"));
  EXPECT_EQ(minimal ? "ok" : minimal.error(), "invalid type: string \"id-less\", expected i64");
  // Missing fields are named in declaration order, but only once the given members have been read.
  // So {"priceAmount":"12.50"} reports the wrong type and not the absent title. A null title is a
  // wrong type too, not a missing field. In the array form even the optional description must hold
  // its place, hence the refusal of twelve elements.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"priceAmount":1})", "missing field `title`"},  // neither title nor sku: the first is named
      {R"({"title":"T","priceAmount":1})", "missing field `sku`"},
      {R"({"title":"T","sku":"S","currency":"PLN","availableQuantity":1,"taxRate":"23","conditionCode":"N"})",
       "missing field `priceAmount`"},
      {R"({"priceAmount":"12.50"})", "invalid type: string \"12.50\", expected f64"},
      {R"({"availableQuantity":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"title":null})", "invalid type: null, expected a string"},
      {R"([null,null,"T","S",null,1,"PLN",1,"23",null,null,"N"])",
       "invalid length 12, expected struct SaveOfferInput with 13 elements"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome<SaveOfferInput>(argument), message) << argument;
}

TEST(UploadOfferFileInputTest, BytesAreOneNumberPerByte) {
  // 0 and 255 are the ends of the byte range, and 137 lies above 127, where a signed byte would
  // change it.
  auto image = json::from_argument<UploadMarketplaceOfferImageInput>(
      Json::parse(R"({"id":12,"fileName":"a.png","contentType":"image/png","bytes":[0,137,255]})"));
  // ASSERT and not EXPECT, because the next line dereferences the result, which holds no value
  // after a failure.
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->bytes, (std::vector<std::uint8_t>{0, 137, 255}));
  // An empty list is a valid file body; only a missing "bytes" member is an error. This read also
  // covers the array form.
  auto empty =
      json::from_argument<UploadMarketplaceOfferAttachmentInput>(Json::parse(R"([12,"a.pdf","application/pdf",[]])"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->bytes.empty());
  // 256 is the first number past a byte. 1.0 is refused although it is whole, because the JSON
  // number kind decides, and text is never decoded into bytes.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":1,"fileName":"a","contentType":"b","bytes":[1,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"id":1,"fileName":"a","contentType":"b","bytes":"AAE="})",
       "invalid type: string \"AAE=\", expected a sequence"},
      {R"({"id":1,"fileName":"a","contentType":"b","bytes":[1.0]})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"id":1,"fileName":"a","contentType":"b"})", "missing field `bytes`"},
      {R"([1,"a.png"])", "invalid length 2, expected struct UploadMarketplaceOfferImageInput with 4 elements"},
  };
  for (const auto& [argument, message] : cases) {
    EXPECT_EQ(outcome<UploadMarketplaceOfferImageInput>(argument), message) << argument;
  }
  // The attachment input takes the same four fields, but its message must carry its own struct
  // name.
  EXPECT_EQ(outcome<UploadMarketplaceOfferAttachmentInput>(R"([1,"a.pdf"])"),
            "invalid length 2, expected struct UploadMarketplaceOfferAttachmentInput with 4 elements");
}

// The value member takes a document of any shape, here an object, an array or null, and must hand
// it on as it was given.
TEST(MarketplaceDocumentInputTest, ValuesAreKeptUnchanged) {
  auto table = json::from_argument<SaveMarketplaceSizeTableInput>(
      Json::parse(R"({"id":12,"value":{"rows":[{"size":"M","cm":5.0}],"n":5}})"));
  ASSERT_TRUE(table) << table.error();
  // same_json_value tells 5.0 from 5, which the library's own == treats as equal numbers. The pair
  // of checks shows that the float stayed a float and that the comparison would notice if it had
  // not.
  EXPECT_TRUE(json::same_json_value(table->value, Json::parse(R"({"rows":[{"size":"M","cm":5.0}],"n":5})")));
  EXPECT_FALSE(json::same_json_value(table->value, Json::parse(R"({"rows":[{"size":"M","cm":5}],"n":5})")));
  // A null value is a value and is kept, whereas leaving the member out is an error, as the
  // "missing field `value`" case shows.
  auto cleared = json::from_argument<SaveMarketplaceSizeTableInput>(Json::parse(R"({"id":12,"value":null})"));
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(cleared->value.is_null());
  // In the array form the third element is the document itself, so an array nested there stays one
  // value and does not add to the length.
  auto party = json::from_argument<SaveMarketplaceGpsrPartyInput>(Json::parse(R"([12,"producer",["x"]])"));
  ASSERT_TRUE(party) << party.error();
  EXPECT_EQ(party->kind, "producer");
  EXPECT_EQ(party->value, Json::parse(R"(["x"])"));
  EXPECT_EQ(outcome<SaveMarketplaceSizeTableInput>(R"({"id":12})"), "missing field `value`");
  EXPECT_EQ(outcome<SaveMarketplaceGpsrPartyInput>(R"({"id":12,"value":{}})"), "missing field `kind`");
  EXPECT_EQ(outcome<SaveMarketplaceGpsrPartyInput>(R"([12,"producer"])"),
            "invalid length 2, expected struct SaveMarketplaceGpsrPartyInput with 3 elements");
}

}  // namespace
}  // namespace kx::offers
