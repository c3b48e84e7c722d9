// Remembering a category pair from two offers through the command, and the
// source load it shares with the transfer and the preview.
#include "integrations/offer_transfer/category_mapping.h"

#include "integrations/offer_transfer/transfer_fixture.h"
#include "integrations/offer_transfer/transfer_source.h"

namespace kx::offer_transfer::testing {
namespace {

using Json = nlohmann::json;

// Stores offers with chosen category documents, sends the remember command for two of them and
// reads the mapping table back as one line of text. The command loads both offers for the
// signed-in owner, takes a category id from each and writes a row for that direction. The last two
// tests also call the source load directly, to see the record, the documents and the error details
// that the command's reply does not show.
class CategoryMapping : public TransferFixture {
 protected:
  CommandReply remember(std::int64_t source, std::int64_t target) {
    return call("remember_offer_category_mapping", {{"sourceId", source}, {"targetId", target}});
  }
  // Joins the rows with "; " so that one comparison covers content and count. group_concat gives
  // NULL for an empty table, which COALESCE turns into an empty text.
  std::string rows() {
    return text(
        "SELECT COALESCE(group_concat(owner || ' ' || source_platform || ' ' || source_category_id || ' ' || "
        "target_platform || ' ' || target_category_id, '; '), '') FROM offer_category_map");
  }
};

TEST_F(CategoryMapping, TwoAllegroOffersGiveAnAllegroPair) {
  // The blanks around 257 must be gone in the stored row; the same holds for 300 on the target
  // side.
  const auto source = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":" 257 "}})"));
  const auto target = add_offer("allegro", "drugi", Json::parse(R"({"category":{"id":"111"}})"),
                                Json::parse(R"({"category":{"id":"  300  "}})"));  // the editable document counts
  EXPECT_EQ(remember(source, target), CommandReply::success("null"));
  EXPECT_EQ(rows(), "owner-t allegro 257 allegro 300");
}

// A pair has a direction: swapping source and target adds a second row and leaves the first as it
// was.
TEST_F(CategoryMapping, AllegroToInpostAndBackAreTwoPairs) {
  const auto allegro = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":"257"}})"));
  const auto inpost = add_offer("inpost_merchant", "org-1", Json::parse(R"({"product":{"categoryId":"C-9"}})"));
  EXPECT_TRUE(remember(allegro, inpost).ok);
  EXPECT_TRUE(remember(inpost, allegro).ok);
  EXPECT_EQ(rows(), "owner-t allegro 257 inpost_merchant C-9; owner-t inpost_merchant C-9 allegro 257");
}

TEST_F(CategoryMapping, AMissingCategoryOnEitherSideWritesNothing) {
  // The Erli document does hold a category id of 5, but no id is read for that platform, so it
  // counts as missing.
  const auto erli = add_offer("erli", "erli-shop", Json::parse(R"({"name":"x","category":{"id":"5"}})"));
  const auto allegro = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":"257"}})"));
  // An id made of blanks is empty once trimmed and counts as missing too.
  const auto bare = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":"   "}})"));
  // A missing category is no error: the reply is the same success as for a stored pair, and the
  // table alone shows the difference.
  EXPECT_EQ(remember(erli, allegro), CommandReply::success("null"));
  EXPECT_EQ(remember(allegro, erli), CommandReply::success("null"));
  EXPECT_EQ(remember(allegro, bare), CommandReply::success("null"));
  EXPECT_EQ(rows(), "");
}

TEST_F(CategoryMapping, FailuresOfTheLoads) {
  const auto loaded = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":"257"}})"));
  const auto never_loaded = add_offer("allegro", "sklep", std::nullopt);
  // Belongs to another owner. Its failure below equals that of the unknown id 9999, so the reply
  // does not reveal that the offer exists.
  const auto foreign = add_offer("allegro", "sklep", Json::parse(R"({"category":{"id":"1"}})"), std::nullopt, "other");
  EXPECT_EQ(remember(loaded, never_loaded), CommandReply::failure("i18n:err_offer_details_not_loaded"));
  EXPECT_EQ(remember(foreign, loaded), CommandReply::failure("i18n:err_offer_operation"));
  EXPECT_EQ(remember(loaded, 9999), CommandReply::failure("i18n:err_offer_operation"));
  // The call without targetId is refused before it can write a row.
  EXPECT_FALSE(call("remember_offer_category_mapping", {{"sourceId", loaded}}).ok);
  EXPECT_EQ(rows(), "");

  // Called directly because the command's reply carries just the display text, while event and
  // detail stay inside the error.
  auto missing = offer_transfer_source_load(*database, kOwner, never_loaded);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "offer.details.not_loaded");
  EXPECT_EQ(missing.error().detail, "marketplace offer details have not been loaded");
  EXPECT_EQ(missing.error().display(), "i18n:err_offer_details_not_loaded");
  EXPECT_EQ(offer_transfer_source_load(*database, kOwner, foreign).error().detail, "offer not found");

  // With an empty user id there is no owner to load for, so the reply names the session, although
  // the offer itself is loaded.
  app_settings_set(*database, "srv_user_id", "");
  EXPECT_EQ(remember(loaded, loaded), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(CategoryMapping, SourceLoadGivesRecordAndBothDocuments) {
  // The two documents differ in the name, so a load that swapped them or returned one twice would
  // fail.
  const auto id = add_offer("inpost_merchant", "org-1", Json::parse(R"({"product":{"name":"a"}})"),
                            Json::parse(R"({"product":{"name":"b"}})"));
  auto source = offer_transfer_source_load(*database, kOwner, id);
  ASSERT_TRUE(source) << source.error().debug();
  EXPECT_EQ(source->record.id, id);
  EXPECT_EQ(source->record.source_platform, "inpost_merchant");
  EXPECT_EQ(source->details.source_payload, Json::parse(R"({"product":{"name":"a"}})"));
  EXPECT_EQ(source->details.editable_payload, Json::parse(R"({"product":{"name":"b"}})"));
}

}  // namespace
}  // namespace kx::offer_transfer::testing
