// The set-aside Allegro checkout forms: kept per owner and login, a second
// failure updates the message but not the first time, removal is per form or
// per account.

#include "domain/integration_state/allegro_set_aside.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/temp_database.h"

namespace kx::integration_state {
namespace {

class AllegroSetAsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }
  // Takes and releases the lock on each call, so a test must not hold it when calling. A failing
  // ASSERT leaves only this helper; the test itself goes on.
  void save(const char* owner, const char* login, const char* form, const char* message, const char* at) {
    auto locked = database->lock();
    ASSERT_TRUE(allegro_set_aside_save(locked.connection, owner, login, form, message, at).has_value());
  }
  std::vector<AllegroSetAsideForm> load(const char* owner, const char* login) {
    auto locked = database->lock();
    auto forms = allegro_set_aside_load(locked.connection, owner, login);
    EXPECT_TRUE(forms.has_value());
    // After a failed load the test gets an empty list, with the failure already recorded above.
    return forms.value_or(std::vector<AllegroSetAsideForm>{});
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(AllegroSetAsideTest, KeptPerAccountUpdatedInPlaceAndRemoved) {
  // f-2 is saved before f-1, so the expected order f-1, f-2 is not the order of insertion.
  save("owner-a", "sklep", "f-2", "missing field `fulfillment`", "2026-03-01T10:00:00+00:00");
  save("owner-a", "sklep", "f-1", "403 Forbidden", "2026-03-01T09:00:00+00:00");
  // The same form id under another login, and below under another owner, must make rows of its own
  // and not overwrite the first.
  save("owner-a", "drugi", "f-1", "other login", "2026-03-01T09:00:00+00:00");
  save("owner-b", "sklep", "f-1", "other owner", "2026-03-01T09:00:00+00:00");
  // Tried again and still refused: the message and the last try change.
  save("owner-a", "sklep", "f-2", "missing field `delivery`", "2026-03-02T10:00:00+00:00");
  // f-1 was saved once, so its first and last times are equal. f-2 was saved twice: it keeps
  // 2026-03-01 as the first time and takes the second message and 2026-03-02 as the last.
  EXPECT_EQ(load("owner-a", "sklep"),
            (std::vector<AllegroSetAsideForm>{
                {"f-1", "403 Forbidden", "2026-03-01T09:00:00+00:00", "2026-03-01T09:00:00+00:00"},
                {"f-2", "missing field `delivery`", "2026-03-01T10:00:00+00:00", "2026-03-02T10:00:00+00:00"}}));

  {
    auto locked = database->lock();
    ASSERT_TRUE(allegro_set_aside_remove(locked.connection, "owner-a", "sklep", "f-1").has_value());
    // Removing a form that is not listed succeeds and changes nothing.
    ASSERT_TRUE(allegro_set_aside_remove(locked.connection, "owner-a", "sklep", "not-listed").has_value());
  }
  ASSERT_EQ(load("owner-a", "sklep").size(), 1u);
  EXPECT_EQ(load("owner-a", "sklep")[0].form_id, "f-2");
  {
    auto locked = database->lock();
    // Removal by account is bounded by owner and login together: the rows of drugi and of owner-b
    // must survive it.
    ASSERT_TRUE(allegro_set_aside_remove_account(locked.connection, "owner-a", "sklep").has_value());
  }
  EXPECT_TRUE(load("owner-a", "sklep").empty());
  EXPECT_EQ(load("owner-a", "drugi").size(), 1u);
  EXPECT_EQ(load("owner-b", "sklep").size(), 1u);
}

}  // namespace
}  // namespace kx::integration_state
