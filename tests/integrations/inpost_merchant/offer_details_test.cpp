// The InPost merchant offer reads against the offer stand-in: the image
// attachments merged into an offer document (and every way that leaves the
// document alone), the offer request's address, headers and unwrapping.

#include "integrations/inpost_merchant/offer_details.h"

#include <gtest/gtest.h>

#include "fakes/inpost_merchant_offer_fake.h"
#include "support/integration_http.h"
#include "support/settings.h"

namespace kx::inpost_merchant {
namespace {

using Json = nlohmann::json;
using fakes::FakeReply;
using fakes::InpostMerchantOfferFake;

class InpostOfferReadsTest : public ::testing::Test {
 protected:
  std::string base() const { return fake.base_url() + "/inpsa"; }
  // The document is taken by value, because the function under test edits its argument. The
  // caller's constant stays intact for the comparison.
  Json with_attachments(Json document, const char* offer_id = "o-1", std::string_view token = "t-1") {
    inpost_merchant_offer_fetch_attachments(client, base(), "org-1", offer_id, token, document);
    return document;
  }
  InpostMerchantOfferFake fake;
  HttpClient client = integration_http_client().value();
};

// Has an image of its own to be replaced or kept, and a second member that must survive either
// way.
const Json kOwnImages = Json::parse(R"({"images":[{"fileUrl":"https://cdn.example/own.jpg"}],"product":{}})");

TEST_F(InpostOfferReadsTest, KeptAttachmentsReplaceTheImagesInOrder) {
  // Of the five entries three are kept. The one with an empty url and the bare string are dropped,
  // while the last one, with neither a type nor a name, still counts because it has an address.
  fake.set_attachments("org-1", "o-1", Json::parse(R"([
    {"attachmentType":"IMAGE","fileName":"a.jpg","url":"https://cdn.example/a.jpg"},
    {"attachmentType":"IMAGE","fileName":"b.jpg","url":""},
    {"attachmentType":"IMAGE","name":"c.jpg","fileUrl":"https://cdn.example/c.jpg"},
    "not an object",
    {"url":"https://cdn.example/d.jpg"}])"));
  // Priorities number the kept entries from 1, not the positions in the reply: c.jpg stands third
  // in the reply and gets 2.
  EXPECT_EQ(with_attachments(kOwnImages), Json::parse(R"({"product":{},"images":[
    {"fileName":"a.jpg","fileUrl":"https://cdn.example/a.jpg","priority":1},
    {"fileName":"c.jpg","fileUrl":"https://cdn.example/c.jpg","priority":2},
    {"fileName":"","fileUrl":"https://cdn.example/d.jpg","priority":3}]})"));
  EXPECT_EQ(with_attachments(nullptr)["images"].size(), 3u);  // null becomes an object
  auto asked = fake.server().requests_to("GET", InpostMerchantOfferFake::attachments_path("org-1", "o-1"));
  ASSERT_FALSE(asked.empty());
  // The type is filtered by the query, which is compared here as a whole, including the order of
  // its parameters.
  EXPECT_EQ(asked[0].target,
            InpostMerchantOfferFake::attachments_path("org-1", "o-1") + "?limit=60&offset=0&attachmentType=IMAGE");
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer t-1");
  EXPECT_EQ(asked[0].header("Accept"), "application/json");
  EXPECT_FALSE(asked[0].header("Content-Type").has_value());
}

TEST_F(InpostOfferReadsTest, EveryProblemLeavesTheDocumentAsItWas) {
  const std::string path = InpostMerchantOfferFake::attachments_path("org-1", "o-1");
  // Usable attachments are stored, so a reply that was wrongly retried or a queued reply that was
  // not served would show up as a changed document.
  fake.set_attachments("org-1", "o-1", Json::parse(R"([{"url":"https://cdn.example/a.jpg"}])"));
  // Several of these bodies contain an address that could be used, so each case fails for its
  // stated reason alone. In the last one both entries lack a text address: one has no url and the
  // other a number.
  const std::pair<const char*, FakeReply> replies[] = {
      {"server error", FakeReply::json(500, R"({"data":[{"url":"https://x/1.jpg"}]})")},
      {"not found", FakeReply::json(404, "{}")},
      {"broken connection", FakeReply::dropped()},
      {"body not JSON", FakeReply{200, {}, "<html>", "text/html"}},
      {"data not an array", FakeReply::json(200, R"({"data":{"url":"https://x/1.jpg"}})")},
      {"an array body", FakeReply::json(200, R"([{"url":"https://x/1.jpg"}])")},
      {"no usable entry", FakeReply::json(200, R"({"data":[{"fileName":"x.jpg"},{"url":7}]})")},
  };
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    // The queued reply answers the next request for this path ahead of the stored attachments.
    fake.server().enqueue("GET", path, reply);
    EXPECT_EQ(with_attachments(kOwnImages), kOwnImages);
  }
  // A document that is no object keeps its value even with usable entries.
  EXPECT_EQ(with_attachments(Json::array({1})), Json::array({1}));
  // A token that cannot stand in a header: nothing is sent.
  fake.server().clear_requests();
  // A line break inside the token would end the Authorization header early.
  EXPECT_EQ(with_attachments(kOwnImages, "o-1", "t\n1"), kOwnImages);
  EXPECT_TRUE(fake.server().requests().empty());
}

TEST_F(InpostOfferReadsTest, OfferRequestUnwrapsAndEscapesItsAddress) {
  // The id contains a space, so the address is wrong unless it is percent-encoded.
  const Json offer = fakes::make_merchant_offer("o 2", 0);
  fake.put_offer("org-1", "o 2", offer);  // routes see the decoded path
  auto read = inpost_merchant_offer_fetch(client, base(), "org-1", "o 2", "t-1");
  ASSERT_TRUE(read) << read.error().debug();
  EXPECT_EQ(read->offer, offer);
  // The reply keeps the "offer" wrapper that was taken off for the offer member.
  EXPECT_EQ(read->reply, (Json{{"offer", offer}}));
  auto asked = fake.server().requests();
  ASSERT_EQ(asked.size(), 2u);  // the offer, then its attachments
  EXPECT_EQ(asked[0].target, "/inpsa/v1/organizations/org-1/offers/o%202");
  EXPECT_FALSE(asked[0].header("User-Agent").has_value());

  // The member is called "offers", not "offer", so nothing is unwrapped and the whole body is
  // taken as the offer.
  fake.server().enqueue("GET", InpostMerchantOfferFake::offer_path("org-1", "o 2"),
                        FakeReply::json(200, R"({"offers":[1]})"));
  auto bare = inpost_merchant_offer_fetch(client, base(), "org-1", "o 2", "t-1");
  ASSERT_TRUE(bare) << bare.error().debug();
  EXPECT_EQ(bare->offer, Json::parse(R"({"offers":[1]})"));

  fake.server().enqueue("GET", InpostMerchantOfferFake::offer_path("org-1", "o 2"), FakeReply::dropped());
  auto dropped = inpost_merchant_offer_fetch(client, base(), "org-1", "o 2", "t-1");
  ASSERT_FALSE(dropped);
  // Unlike the attachments, a failed offer request is reported to the caller, with an event that
  // names the step at which it broke.
  EXPECT_EQ(dropped.error().event, "inpost_merchant.offer.details.send");
  EXPECT_EQ(dropped.error().key, AppErrorKey::MarketplaceUnavailable);
}

TEST(InpostOfferApiBase, UnderInpsaOfTheMerchantHost) {
  AppSettings settings;
  settings.inpost_merchant_api_url = "https://api.inpost.example/";
  // The configured address ends in a slash, and the joined one must not contain two in a row.
  EXPECT_EQ(inpost_merchant_offer_api_base(settings), "https://api.inpost.example/inpsa");
}

}  // namespace
}  // namespace kx::inpost_merchant
