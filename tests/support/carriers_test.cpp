#include "support/carriers.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(Carriers, NormalizeTable) {
  struct Case {
    std::optional<std::string_view> text;
    std::string_view key;
  };
  const Case cases[] = {
      {"Allegro Paczkomaty InPost", "inpost"},
      {"PACZKOMAT 24/7", "inpost"},
      {"Kurier DPD pobranie", "dpd"},
      {"DHL Parcel", "dhl"},
      {"UPS Standard", "ups"},
      {"Groupsale", "ups"},          // plain substring: "ups" inside a word
      {"InPost via DPD", "inpost"},  // the first row wins
      {"Orlen Paczka", "orlen"},
      {"Paczka w RUCHu", "orlen"},
      {"Poczta Polska Kurier48", "poczta_polska"},
      {"Allegro Kurier Pocztex", "poczta_polska"},
      {"Zásilkovna", "other"},  // "á" is not "a"
      {"Packeta Home", "packeta"},
      {"WE|DO", "wedo"},
      {"We Do kurier", "wedo"},
      {"Express One", "express_one"},
      {"GLS", "gls"},
      {"FedEx", "fedex"},
      {"Allegro One Box", "allegro_one"},
      {"Automat Paczkowy", "allegro_one"},
      {"ALLEGRO ONE PUNKT", "allegro_one"},
      {"Odbiór osobisty", "other"},
      {"", "other"},
      {std::nullopt, "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_carrier_name(c.text), c.key) << c.text.value_or("(none)");
}

TEST(Carriers, NormalizeLowerCasesNonAsciiCapitals) {
  // "POCZTA" written with a capital that only Unicode lower-casing reduces.
  EXPECT_EQ(normalize_carrier_name("ＰＯＣＺＴＡ"), "other");  // full-width letters stay distinct
  EXPECT_EQ(normalize_carrier_name("PACZKOMATY ŻABKA"), "inpost");
}

TEST(Carriers, PickupDisplayNames) {
  EXPECT_EQ(pickup_carrier_display_name("INPOST"), "InPost");
  EXPECT_EQ(pickup_carrier_display_name("ALLEGRO"), "Allegro Delivery");
  EXPECT_EQ(pickup_carrier_display_name("ALLEGRO_ONE"), "Allegro One");
  EXPECT_EQ(pickup_carrier_display_name("ALLEGRO_ONE_BOX"), "Allegro One Box");
  EXPECT_EQ(pickup_carrier_display_name("inpost"), "inpost");  // case-sensitive
  EXPECT_EQ(pickup_carrier_display_name("DPD"), "DPD");
}

TEST(Carriers, KnownNameMatching) {
  const std::string_view names[] = {"sent", "readytopickup", "ontheway"};
  EXPECT_TRUE(matches_known_name_normalized("READY_TO_PICKUP", names));
  EXPECT_TRUE(matches_known_name_normalized("On the way", names));
  EXPECT_FALSE(matches_known_name_normalized("unsent", names));
  EXPECT_EQ(normalize_alnum_lowercase("Ready-To Pick_up 2ż"), "readytopickup2");
}

}  // namespace
}  // namespace kx
