// The table of per-platform offer operations: the platform texts, and which
// operations each platform's entry has, wired to its own members.
#include "integrations/offers/offer_adapters.h"

#include <gtest/gtest.h>

namespace kx::commerce {
namespace {

// Checks the offer platform table from three sides: texts parse to platforms and back, each
// platform's entry holds the expected operations, and asking for an absent operation gives an
// error that names it. The expected values are written out by hand in tables, so a change to an
// adapter has to be repeated here.
TEST(OfferPlatformParse, ExactTextsOnly) {
  const std::pair<const char*, std::optional<OfferPlatform>> cases[] = {
      {"allegro", OfferPlatform::Allegro},
      {"erli", OfferPlatform::Erli},
      {"inpost_merchant", OfferPlatform::InpostMerchant},
      {"manual", OfferPlatform::Manual},
      {"Allegro", std::nullopt},
      {" erli", std::nullopt},
      {"inpost", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, platform] : cases) {
    EXPECT_EQ(offer_platform_parse(text), platform) << text;
    // The way back is checked only for texts that parsed; "Allegro" and " erli" show that neither
    // case nor a leading space is forgiven.
    if (platform) EXPECT_EQ(offer_platform_text(*platform), text);
  }
}

TEST(OfferAdapters, EachPlatformHasItsOperations) {
  using Sync = offer_sync::OfferSyncRoutines;
  struct Case {
    OfferPlatform platform;
    bool documents;  // draft, details, save
    bool image_upload, categories, editor_context;
    // A pointer to member, so the test can tell which publisher an entry is wired to; an entry
    // pointing at another platform's member would fail.
    OfferPublisher OfferPublishers::*publisher;
    bool nothing_to_publish;
    offer_sync::OfferSyncRoutine Sync::*sync_routine;
    bool return_money, return_sync;
  };
  const Case cases[] = {
      {OfferPlatform::Allegro, true, true, true, true, &OfferPublishers::allegro, false, &Sync::allegro, true, true},
      {OfferPlatform::Erli, true, false, true, true, &OfferPublishers::erli, false, &Sync::erli, false, true},
      {OfferPlatform::InpostMerchant, true, true, true, true, &OfferPublishers::inpost_merchant, false,
       &Sync::inpost_merchant, false, false},
      {OfferPlatform::Manual, false, false, false, false, nullptr, true, nullptr, false, false},
  };
  for (const Case& c : cases) {
    const OfferPlatformAdapter& adapter = offer_adapter(c.platform);
    // Adds the platform to failure messages, since the checks in the loop share the same lines.
    SCOPED_TRACE(std::string(offer_platform_text(c.platform)));
    EXPECT_EQ(adapter.platform, c.platform);
    EXPECT_EQ(adapter.draft != nullptr, c.documents);
    EXPECT_EQ(adapter.details != nullptr, c.documents);
    EXPECT_EQ(adapter.save != nullptr, c.documents);
    EXPECT_EQ(adapter.upload_image != nullptr, c.image_upload);
    EXPECT_EQ(adapter.categories != nullptr, c.categories);
    EXPECT_EQ(adapter.editor_context != nullptr, c.editor_context);
    EXPECT_EQ(adapter.publisher, c.publisher);
    // The factory and the member it belongs to must be present or absent together; the sync
    // routine follows the same rule.
    EXPECT_EQ(adapter.make_publisher != nullptr, c.publisher != nullptr);
    EXPECT_EQ(adapter.nothing_to_publish, c.nothing_to_publish);
    EXPECT_EQ(adapter.sync_routine, c.sync_routine);
    EXPECT_EQ(adapter.make_sync_routine != nullptr, c.sync_routine != nullptr);
    EXPECT_EQ(adapter.return_money != nullptr, c.return_money);
    EXPECT_EQ(adapter.return_sync != nullptr, c.return_sync);
    // Compares addresses: the look-up by text must return the very entry that the look-up by enum
    // gave, not an equal copy.
    EXPECT_EQ(offer_adapter_of(offer_platform_text(c.platform)), &adapter);
  }
  EXPECT_EQ(offer_adapter_of("shop"), nullptr);
}

// Erli is a known platform without image upload and "Allegro" is no platform text at all, yet both
// give the same event and wording, with the text repeated as it was passed in.
TEST(OfferOperation, AMissingOperationOrPlatformNamesTheOperationAndTheText) {
  EXPECT_TRUE(offer_operation("allegro", &OfferPlatformAdapter::upload_image, "offer image upload"));
  const std::pair<const char*, const char*> cases[] = {
      {"erli", "no offer image upload adapter for platform erli"},
      {"Allegro", "no offer image upload adapter for platform Allegro"}};
  for (const auto& [platform, detail] : cases) {
    auto missing = offer_operation(platform, &OfferPlatformAdapter::upload_image, "offer image upload");
    ASSERT_FALSE(missing) << platform;
    EXPECT_EQ(missing.error().event, "commerce.adapter.missing");
    EXPECT_EQ(missing.error().detail, detail);
  }
}

}  // namespace
}  // namespace kx::commerce
