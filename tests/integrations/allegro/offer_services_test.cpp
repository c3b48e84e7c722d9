// The read of one Allegro offer document: the header set, the id kept to
// one path segment, and the three failure keys (no reply, no JSON, refused).
#include "integrations/allegro/offer_services.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"
#include "fakes/manual_clock.h"

namespace kx::allegro {
namespace {

// Each test calls allegro_offer_fetch_product_offer with settings aimed at the fake's base URL,
// then checks both the returned result and the requests the fake recorded. The fixture owns the
// fake and the clock, and services() passes on the clock's address, so what it returns must not
// outlive the test.
class AllegroOfferFetch : public ::testing::Test {
 protected:
  AllegroOfferServices services() {
    AllegroOfferServices out;
    out.api_base = fake.base_url();
    out.client_identification = "kartonix/1.0.0 (+http://maker.test/allegro-api-info/)";
    out.clock = &clock;
    return out;
  }
  fakes::AllegroFake fake;
  fakes::ManualClock clock;
};

TEST_F(AllegroOfferFetch, ReadsTheDocumentWithTheOfferHeaders) {
  fake.account("tok").set_offer("7788", nlohmann::json{{"id", "7788"}, {"name", "Kubek"}});
  auto document = allegro_offer_fetch_product_offer(services(), "tok", "7788");
  ASSERT_TRUE(document) << document.error().debug();
  EXPECT_EQ((*document)["name"], "Kubek");
  auto sent = fake.server().requests_to("GET", "/sale/product-offers/7788");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  // A header that was not sent reads as nullopt, so this asserts absence and not an empty value.
  EXPECT_EQ(sent[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(sent[0].header("User-Agent"), "kartonix/1.0.0 (+http://maker.test/allegro-api-info/)");
}

TEST_F(AllegroOfferFetch, AnIdStaysOneSegment) {
  auto document = allegro_offer_fetch_product_offer(services(), "tok", "1/../../me?x");
  // No account or offer is set up here, so the fetch has to fail; the point is the target it sent.
  ASSERT_FALSE(document);
  auto sent = fake.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  // Slashes become %2F and the question mark %3F while dots stay, so the id can neither climb to
  // another path nor start a query.
  EXPECT_EQ(sent[0].target, "/sale/product-offers/1%2F..%2F..%2Fme%3Fx");
}

TEST_F(AllegroOfferFetch, FailuresCarryTheirKeys) {
  struct Case {
    const char* name;
    fakes::FakeReply reply;
    const char* event;
    AppErrorKey key;
  };
  // The end of the event tells the stage: send without a reply, response for a refusing status,
  // body for a 200 that does not parse. Only the refusal gives MarketplaceValidation.
  const Case cases[] = {
      {"refused", fakes::FakeReply::json(404, R"({"errors":[{"userMessage":"Nie ma"}]})"),
       "allegro.offer.details.response", AppErrorKey::MarketplaceValidation},
      {"not JSON", fakes::FakeReply::json(200, "<html>"), "allegro.offer.details.body",
       AppErrorKey::MarketplaceUnavailable},
      {"no reply", fakes::FakeReply::dropped(), "allegro.offer.details.send", AppErrorKey::MarketplaceUnavailable},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    fake.server().enqueue("GET", "/sale/product-offers/5", entry.reply);
    auto document = allegro_offer_fetch_product_offer(services(), "tok", "5");
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().event, entry.event);
    EXPECT_EQ(document.error().key, entry.key);
  }
}

}  // namespace
}  // namespace kx::allegro
