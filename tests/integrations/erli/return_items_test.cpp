// The stored lines of an Erli order as a customer return takes them.

#include "integrations/erli/return_items.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx::testing {
namespace {

TEST(ErliReturnItems, LinesAsStored) {
  TempFolder folder;
  auto database = open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  // Order 8 stays without lines until the end, so its unreadable line cannot disturb the checks on
  // order 7.
  exec(*database,
       "INSERT INTO orders (id, owner, marketplace, account_name, external_order_id) VALUES "
       "(7, 'owner-a', 'erli', 'shop-1', 'E-1'), (8, 'owner-a', 'erli', 'shop-1', 'E-2')");
  // The columns are NOT NULL here, so the NULL defaults of the query are not met.
  exec(*database,
       "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, bought_at) "
       "VALUES (7, 'a', ' Kubek ', 2, '12,50', 'PLN', 'x'), (7, '', 'Talerz', 0, 'abc', 'PLN', 'x'), "
       "(7, 'c', '', 1, '1', 'PLN', 'x'), (7, 'd', '   ', 1, '1', 'PLN', 'x'), (7, 'e', 'Miska', -3, '0', 'PLN', 'x'), "
       "(7, 'f', 'Dzbanek', 1, '3.25', 'PLN', 'x')");
  auto items = erli::erli_return_order_items_load(*database, 7);
  ASSERT_TRUE(items.has_value()) << items.error().detail;
  // Six rows give four lines: 'c' and 'd' drop out because their names are empty or blank, while "
  // Kubek " keeps its outer spaces. Quantities 0 and -3 are raised to 1, '12,50' reads as 12.5 and
  // 'abc' as 0. An empty offer id does not exclude a line.
  const std::vector<erli::ReturnOrderItemRef> expected = {
      {"a", " Kubek ", 2, 12.5}, {"", "Talerz", 1, 0}, {"e", "Miska", 1, 0}, {"f", "Dzbanek", 1, 3.25}};
  EXPECT_EQ(*items, expected);
  // An order id with no rows is an empty list, not an error.
  EXPECT_TRUE(MUST(erli::erli_return_order_items_load(*database, 99)).empty());

  // SQLite keeps text it cannot convert, so 'dwa' is stored in the quantity column as it is.
  exec(*database,
       "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
       "bought_at) VALUES (8, 'g', 'Kubek', 'dwa', '1', 'PLN', 'x')");
  // Unlike a price, which falls back to 0, a quantity of the wrong type fails the whole load.
  auto broken = erli::erli_return_order_items_load(*database, 8);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().key, AppErrorKey::Database);
  EXPECT_EQ(broken.error().event, "erli.returns.items.read");
}

}  // namespace
}  // namespace kx::testing
