// The receiver read's precedence (override, delivery, buyer per field; NULL,
// not empty, falls through) and the name, street and phone helpers' tables.

#include "integrations/inpost_common/receiver.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx::inpost {
namespace {

// Loads an order's receiver from a migrated database with known rows, then checks the text helpers
// with tables that need no database. `SetUp` inserts buyer, delivery and pickup rows before the
// orders that point to them. Names and phone numbers differ between buyer and delivery, so a
// result shows which row each field came from. A test that needs an override or a bare order adds
// it before calling `load`.
class Receiver : public ::testing::Test {
 protected:
  void SetUp() override {
    database = testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    testing::exec(*database,
                  "INSERT INTO buyers (id, buyer_email, buyer_first_name, buyer_last_name, buyer_phone, buyer_street) "
                  "VALUES (1, 'k@example.pl', 'Kupujacy', 'Nazwisko', '+48 600 000 001', 'Buyer Street 1')");
    testing::exec(*database,
                  "INSERT INTO delivery (id, delivery_first_name, delivery_last_name, delivery_street, delivery_city, "
                  "delivery_zip_code, delivery_country_code, delivery_phone) VALUES (1, 'Anna', 'Nowak', "
                  "'Długa 5', 'Gdańsk', '80-001', 'PL', '600000002')");
    testing::exec(*database, "INSERT INTO pickup_details (id, pickup_point_id) VALUES (1, 'GDA01M')");
    // 1: buyer, delivery and pickup point; 2: buyer only; 3: another owner.
    testing::exec(*database,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, buyer_id, "
                  "delivery_id, pickup_id) VALUES (1, 'sklep', 'o-1', 'allegro', 'owner-a', 1, 1, 1), "
                  "(2, 'sklep', 'o-2', 'allegro', 'owner-a', 1, NULL, NULL), "
                  "(3, 'sklep', 'o-3', 'allegro', 'owner-b', 1, 1, NULL)");
  }
  // Holds the database lock until the read returns, because the connection belongs to the locked
  // object. Tests must therefore finish their own `exec` calls before they call this.
  Result<InpostOrderReceiver> load(std::int64_t id, std::string_view owner = "owner-a") {
    auto locked = database->lock();
    return inpost_load_order_receiver(locked.connection, id, owner);
  }

  testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(Receiver, DeliveryBeatsBuyerAndTheEmailComesFromTheBuyer) {
  auto receiver = load(1);
  ASSERT_TRUE(receiver) << receiver.error().detail;
  // Both the buyer and the delivery have a name, phone and street here, and the delivery's are
  // expected. The e-mail has no delivery counterpart in these rows and comes from the buyer.
  EXPECT_EQ(*receiver, (InpostOrderReceiver{"Anna", "Nowak", "k@example.pl", "600000002", "GDA01M", "Długa 5", "Gdańsk",
                                            "80-001", "PL", "allegro"}));
}

TEST_F(Receiver, AnOverrideOfOnlyThePhoneKeepsTheRestOfTheDelivery) {
  // Columns that are not named stay NULL, and NULL means no override for that field. The choice is
  // made field by field, not row by row.
  testing::exec(*database,
                "INSERT INTO order_delivery_overrides (order_db_id, phone, updated_at) VALUES (1, '111', 'x')");
  auto receiver = load(1);
  ASSERT_TRUE(receiver);
  EXPECT_EQ(receiver->phone, "111");
  EXPECT_EQ(receiver->first_name, "Anna");
  EXPECT_EQ(receiver->street, "Długa 5");
}

TEST_F(Receiver, AnEmptyOverrideWinsOverTheDelivery) {
  testing::exec(
      *database,
      "INSERT INTO order_delivery_overrides (order_db_id, first_name, city, updated_at) VALUES (1, '', '', 'x')");
  auto receiver = load(1);
  ASSERT_TRUE(receiver);
  // An empty text is a value in its own right, so it hides `Anna`. `last_name` was left NULL in
  // the same row and still falls through to `Nowak`.
  EXPECT_EQ(receiver->first_name, "");
  EXPECT_EQ(receiver->city, "");
  EXPECT_EQ(receiver->last_name, "Nowak");
}

TEST_F(Receiver, WithoutDeliveryTheNamesAndPhoneComeFromTheBuyerButNotTheAddress) {
  auto receiver = load(2);
  ASSERT_TRUE(receiver);
  // The buyer does have a street, yet it is not used: a parcel must not go to an address that was
  // never given for delivery. The pickup point is absent too.
  EXPECT_EQ(*receiver, (InpostOrderReceiver{"Kupujacy", "Nazwisko", "k@example.pl", "+48 600 000 001", std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, "allegro"}));
}

TEST_F(Receiver, NullNamesEverywhereGiveEmptyTexts) {
  testing::exec(*database,
                "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                "(4, 'sklep', 'o-4', 'allegro', 'owner-a')");
  auto receiver = load(4);
  ASSERT_TRUE(receiver);
  // Names end as empty texts when no row has one, whereas the e-mail stays absent. Callers have to
  // test the two differently.
  EXPECT_EQ(receiver->first_name, "");
  EXPECT_EQ(receiver->last_name, "");
  EXPECT_FALSE(receiver->email);
}

TEST_F(Receiver, AnotherOwnersOrderOrAnUnknownIdFails) {
  // Order 3 exists but belongs to `owner-b`, 99 does not exist, and order 1 is asked for by the
  // wrong owner. All three give the same error, so a caller can't learn that another owner's order
  // exists.
  for (auto [id, owner] : {std::pair<std::int64_t, const char*>{3, "owner-a"}, {99, "owner-a"}, {1, "owner-b"}}) {
    auto receiver = load(id, owner);
    ASSERT_FALSE(receiver) << id << " " << owner;
    EXPECT_EQ(receiver.error().key, AppErrorKey::Shipment);
    EXPECT_EQ(receiver.error().event, "shipment.repository.load_order_data");
  }
}

TEST(InpostName, SplitsAtTheFirstPlainSpace) {
  // A single word is taken as the last name and leaves the first name empty. Outer spaces and the
  // run of spaces at the split are dropped, while later words stay together in the last name.
  struct Case {
    std::string_view name, first, last;
  } cases[] = {
      {"Jan Maria Kowalska", "Jan", "Maria Kowalska"},
      {"  Anna   Nowak  ", "Anna", "Nowak"},
      {"Kowalska", "", "Kowalska"},
      {"Anna\tNowak", "", "Anna\tNowak"},  // a tab does not split
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    auto [first, last] = inpost_split_receiver_name(c.name);
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(InpostStreet, SplitsTheBuildingNumberOffOrFails) {
  // The building starts at the last token that begins with a digit and runs to the end of the
  // line. `ul. 3 Maja 5` splits at `5`, but `ul. 3 Maja` splits at `3` and gives `3 Maja`. When
  // that token comes first, as in `12 Long Street`, it alone is the building and the rest is the
  // street. A line with no digit at all fails differently from one whose digit can't be split off.
  struct Case {
    std::string_view line, street, building, event;  // event set: the split fails
  } cases[] = {
      {"Marszałkowska 10/12", "Marszałkowska", "10/12", ""},
      {"Plac Wolności 1A", "Plac Wolności", "1A", ""},
      {"ul. 3 Maja 5", "ul. 3 Maja", "5", ""},
      {"Długa 5 m. 3", "Długa 5 m.", "3", ""},
      {"ul. 3 Maja", "ul.", "3 Maja", ""},
      {"12 Long Street", "Long Street", "12", ""},
      {"  Długa\u00a0 7 ", "Długa", "7", ""},  // a no-break space separates tokens too
      {"Długa", "", "", "inpost.address.missing_building_number"},
      {"", "", "", "inpost.address.missing_building_number"},
      {"Długa5", "", "", "inpost.address.invalid_street_split"},
      {"12", "", "", "inpost.address.invalid_street_split"},
  };
  for (const auto& c : cases) {
    auto split = inpost_split_street_building(c.line);
    if (c.event.empty()) {
      ASSERT_TRUE(split) << c.line;
      EXPECT_EQ(split->first, c.street) << c.line;
      EXPECT_EQ(split->second, c.building) << c.line;
    } else {
      ASSERT_FALSE(split) << c.line;
      EXPECT_EQ(split.error().key, AppErrorKey::Shipment);
      EXPECT_EQ(split.error().event, c.event) << c.line;
    }
  }
  // The missing-number detail carries the line exactly as passed.
  EXPECT_EQ(inpost_split_street_building(" Długa ").error().detail, "street has no building number:  Długa ");
  // The other failure's detail shows the two halves as far as they were found, here with an empty
  // building.
  EXPECT_EQ(inpost_split_street_building("Długa5").error().detail, "street=Długa5, building=");
}

TEST(InpostPhone, KeepsDigitsAndDropsAPolishPrefix) {
  // The 48 is dropped when the number starts with `+48` and the country is `PL` in either case.
  // With another country, none at all or the longer `POL` it stays, and so does a prefix written
  // as `0048`. A text without digits gives an empty result, not an error.
  struct Case {
    std::string_view phone;
    std::optional<std::string_view> country;
    std::string_view digits;
  } cases[] = {
      {"+48 600-100-200", "pl", "600100200"},
      {"+48600100200", "DE", "48600100200"},
      {"+48600100200", std::nullopt, "48600100200"},
      {"600 100 200", "PL", "600100200"},
      {"0048600100200", "PL", "0048600100200"},
      {"+48600100200", "POL", "48600100200"},
      {"brak", "PL", ""},
  };
  // The country is optional, and the third row passes none.
  for (const auto& c : cases) EXPECT_EQ(inpost_normalize_phone(c.phone, c.country), c.digits) << c.phone;
}

TEST(InpostText, NonEmptyTextDropsOnlyTheEmptyText) {
  EXPECT_EQ(non_empty_text(std::string()), std::nullopt);
  // A single space is kept, since nothing is trimmed here. Callers that want blank text gone must
  // trim it first.
  EXPECT_EQ(non_empty_text(std::string(" ")), " ");
  EXPECT_EQ(non_empty_text(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace kx::inpost
