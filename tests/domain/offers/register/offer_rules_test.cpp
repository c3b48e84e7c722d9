// The validation gate, the status texts, the transition rule and the form's
// optional texts.
#include "domain/offers/offer_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {
namespace {

using testing::manual_model;

// Checks the offer rules as plain functions, with no database. Validation is tested by changing a
// valid manual model and comparing the first message reported, so a row with one fault shows which
// rule refused it. The other tests cover the parsing of stored status texts, the moves allowed
// between statuses and the clean-up of optional form texts. Limits are tested on both sides where
// the exact boundary matters, such as 200 and 201 bytes for a title.
TEST(OfferModelValidate, FirstBrokenRuleGivesItsMessage) {
  struct Case {
    const char* name;
    std::function<void(OfferModel&)> change;
    const char* failure;  // nullptr: passes
  };
  const std::string two_byte = "ż";
  // The fill constructor of std::string repeats a single char, and this letter takes two bytes in
  // UTF-8. 100 letters make 200 bytes and pass, 101 make 202 and fail, so the title limit counts
  // bytes and not letters.
  auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  // Several rows pin which rule speaks first. Currency "PLNX" fails the field's length rule, while
  // "PL" and "pln" get past it and fail the ISO 4217 rule. An EAN is judged by its digits and
  // their number alone: "12345678" passes although the check digit for 1234567 would be 0. Price
  // -0.0 passes because it compares equal to zero. A present but empty brand is valid, a present
  // but empty EAN is not.
  const Case cases[] = {
      {"title of 200 bytes", [&](OfferModel& m) { m.title = std::string(200, 'a'); }, nullptr},
      {"title of 201 bytes", [&](OfferModel& m) { m.title = std::string(201, 'a'); }, "invalid offer field: title"},
      {"title of 100 two-byte letters", [&](OfferModel& m) { m.title = repeat(two_byte, 100); }, nullptr},
      {"title of 101 two-byte letters", [&](OfferModel& m) { m.title = repeat(two_byte, 101); },
       "invalid offer field: title"},
      {"title of spaces", [](OfferModel& m) { m.title = "   "; }, "invalid offer field: title"},
      {"title of no-break spaces", [](OfferModel& m) { m.title = "\u00a0\u3000"; }, "invalid offer field: title"},
      {"title with spaces around", [](OfferModel& m) { m.title = " Kubek "; }, nullptr},
      {"blank owner", [](OfferModel& m) { m.owner = ""; }, "invalid offer field: owner"},
      {"blank sku", [](OfferModel& m) { m.sku = "\t"; }, "invalid offer field: sku"},
      {"long tax rate", [](OfferModel& m) { m.tax_rate = std::string(17, '2'); }, "invalid offer field: tax_rate"},
      {"blank condition", [](OfferModel& m) { m.condition_code = ""; }, "invalid offer field: condition_code"},
      {"two-letter currency", [](OfferModel& m) { m.currency = "PL"; }, "currency must be an uppercase ISO 4217 code"},
      {"four-letter currency", [](OfferModel& m) { m.currency = "PLNX"; }, "invalid offer field: currency"},
      {"lower-case currency", [](OfferModel& m) { m.currency = "pln"; }, "currency must be an uppercase ISO 4217 code"},
      {"currency with a digit", [](OfferModel& m) { m.currency = "PL1"; },
       "currency must be an uppercase ISO 4217 code"},
      {"EUR", [](OfferModel& m) { m.currency = "EUR"; }, nullptr},
      {"price -0.0", [](OfferModel& m) { m.price_amount = -0.0; }, nullptr},
      {"price -0.01", [](OfferModel& m) { m.price_amount = -0.01; }, "offer price must be finite and non-negative"},
      {"price NaN", [](OfferModel& m) { m.price_amount = std::nan(""); },
       "offer price must be finite and non-negative"},
      {"price infinite", [](OfferModel& m) { m.price_amount = std::numeric_limits<double>::infinity(); },
       "offer price must be finite and non-negative"},
      {"quantity -1", [](OfferModel& m) { m.available_quantity = -1; }, "offer quantity cannot be negative"},
      {"quantity 0", [](OfferModel& m) { m.available_quantity = 0; }, nullptr},
      {"ACTIVE at price 0",
       [](OfferModel& m) {
         // Both fields must change: price 0 alone is valid for a DRAFT, as the next row shows.
         m.status = OfferStatus::Active;
         m.price_amount = 0;
       },
       "active offer must have a positive price"},
      {"DRAFT at price 0", [](OfferModel& m) { m.price_amount = 0; }, nullptr},
      {"EAN of 13 digits", [](OfferModel& m) { m.ean = "5901234123457"; }, nullptr},
      {"EAN of 8 digits", [](OfferModel& m) { m.ean = "12345678"; }, nullptr},
      {"EAN of 11 digits", [](OfferModel& m) { m.ean = "12345678901"; },
       "EAN/GTIN must contain 8, 12, 13, or 14 digits"},
      {"EAN with a letter", [](OfferModel& m) { m.ean = "590123412345X"; },
       "EAN/GTIN must contain 8, 12, 13, or 14 digits"},
      {"present empty EAN", [](OfferModel& m) { m.ean = ""; }, "EAN/GTIN must contain 8, 12, 13, or 14 digits"},
      {"present empty brand", [](OfferModel& m) { m.brand = ""; }, nullptr},
      {"description of 40000 bytes", [](OfferModel& m) { m.description = std::string(40000, 'd'); }, nullptr},
      {"description of 40001 bytes", [](OfferModel& m) { m.description = std::string(40001, 'd'); },
       "offer field description is too long"},
      {"long account name", [](OfferModel& m) { m.account_name = std::string(257, 'a'); },
       "offer field account_name is too long"},
      {"long marketplace", [](OfferModel& m) { m.marketplace = std::string(129, 'm'); },
       "offer field marketplace is too long"},
      {"long image address", [](OfferModel& m) { m.primary_image_url = std::string(2049, 'u'); },
       "offer field primary_image_url is too long"},
      {"blank title and negative price",
       [](OfferModel& m) {
         // Both values are invalid on their own; the title's message shows that it is checked
         // before the price.
         m.title = " ";
         m.price_amount = -1;
       },
       "invalid offer field: title"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Each row starts from a new valid model, so no change carries over into the next row.
    OfferModel model = manual_model();
    entry.change(model);
    auto result = offer_model_validate(model);
    // Passing rows must leave the loop here: they have no error to read and no message text to
    // compare.
    if (!entry.failure) {
      EXPECT_TRUE(result) << result.error().debug();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().key, AppErrorKey::Offer);
    EXPECT_EQ(result.error().event, "offer.model.invalid");
    EXPECT_EQ(result.error().detail, entry.failure);
  }
}

TEST(OfferStatusTexts, ParseExactlyTheStoredTexts) {
  EXPECT_EQ(offer_status_parse("ACTIVE").value(), OfferStatus::Active);
  EXPECT_EQ(offer_status_parse("ERROR").value(), OfferStatus::Error);
  // The parser does not fold case. The refused text is repeated in the detail, so a bad stored
  // value can be recognised from the error.
  auto lower = offer_status_parse("active");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().detail, "unknown offer status: active");
  // An unknown status text carries the same event as a model that fails validation; only the
  // detail separates them.
  EXPECT_EQ(lower.error().event, "offer.model.invalid");
  EXPECT_EQ(offer_sync_status_parse("CONFLICT").value(), OfferSyncStatus::Conflict);
  EXPECT_EQ(offer_sync_status_parse("LOCAL_ONLY").value(), OfferSyncStatus::LocalOnly);
  auto sync = offer_sync_status_parse("conflict");
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error().detail, "unknown offer sync status: conflict");
}

TEST(OfferStatusTransition, FollowsTheTable) {
  // Each row: the statuses a status may move to, in the enumeration's order.
  const std::pair<OfferStatus, const char*> rows[] = {
      {OfferStatus::Draft, "DRAFT READY ENDED"},
      {OfferStatus::Ready, "DRAFT READY ACTIVE ENDED"},
      {OfferStatus::Active, "ACTIVE PAUSED ENDED"},
      {OfferStatus::Paused, "ACTIVE PAUSED ENDED"},
      {OfferStatus::Ended, "ENDED"},
      {OfferStatus::Error, "DRAFT READY ENDED ERROR"},
  };
  // This order decides the order of the words in the collected text, so it must agree with the
  // order used in the rows above.
  const OfferStatus all[] = {OfferStatus::Draft,  OfferStatus::Ready, OfferStatus::Active,
                             OfferStatus::Paused, OfferStatus::Ended, OfferStatus::Error};
  // Asks the rule about all 36 pairs and joins the allowed targets. From READY the answers are yes
  // for DRAFT, READY, ACTIVE and ENDED, which gives "DRAFT READY ACTIVE ENDED". Comparing the
  // whole text catches a move wrongly allowed as well as one wrongly refused. Staying in the same
  // status is allowed in each row, and ERROR can be entered only from ERROR.
  for (const auto& [from, allowed] : rows) {
    std::string got;
    for (OfferStatus to : all)
      if (offer_status_transition_allowed(from, to))
        got += (got.empty() ? "" : " ") + std::string(offer_status_text(to));
    EXPECT_EQ(got, allowed) << "from " << offer_status_text(from);
  }
}

TEST(OptionalTextNormalize, TrimsAndDropsBlank) {
  EXPECT_EQ(optional_text_normalize(std::nullopt), std::nullopt);
  EXPECT_EQ(optional_text_normalize(std::string("")), std::nullopt);
  // The no-break space takes two bytes in UTF-8, so trimming has to know Unicode white space and
  // not just the ASCII blanks.
  EXPECT_EQ(optional_text_normalize(std::string(" \u00a0\t")), std::nullopt);
  // Only the ends are trimmed; the blank inside the text stays.
  EXPECT_EQ(optional_text_normalize(std::string("  Marka X\n")), "Marka X");
}

}  // namespace
}  // namespace kx::offers
