// The account list reply and the sign-in start path.

#include "integrations/allegro/commands.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"

namespace kx {
namespace {

// Checks that the start path gives lang=en just for the exact text "en", so that "EN" and no value
// both give lang=pl, and that the account list holds the rows of the user named by the srv_user_id
// setting. The tests share no state; the list test opens its own migrated database and has to
// store the owner before a list can be expected.
TEST(AllegroStartPath, OnlyExactEnglishIsEnglish) {
  EXPECT_EQ(allegro_start_path(std::string("en")), "/api/integrations/allegro/start?lang=en");
  EXPECT_EQ(allegro_start_path(std::string("EN")), "/api/integrations/allegro/start?lang=pl");
  EXPECT_EQ(allegro_start_path(std::nullopt), "/api/integrations/allegro/start?lang=pl");
}

TEST(AllegroAccountsList, RowsOfTheOwnerWithDisplayNameFallback) {
  kx::testing::TempFolder folder;
  auto database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  // Called before srv_user_id is stored, so the result is the ServerNoSession error and not an
  // empty list.
  auto nobody = allegro_accounts_list(*database);
  ASSERT_FALSE(nobody.has_value());
  EXPECT_EQ(nobody.error().key, AppErrorKey::ServerNoSession);

  app_settings_set(*database, "srv_user_id", "owner-a");
  EXPECT_EQ(allegro_accounts_list(*database)->dump(), R"({"accounts":[]})");
  // i3 has another owner and i4 another platform, so i1 and i2 remain. The display_name of i1 is
  // empty, so its accountName falls back to the login "sklep", while i2 shows "Drugi sklep".
  kx::testing::exec(*database,
                    "INSERT INTO integrations (integration_id, login, first_name, owner, platform, access_token, "
                    "refresh_token, expires_at, display_name) VALUES "
                    "('i1', 'sklep', 'Anna', 'owner-a', 'allegro', 'a', 'r', 0, ''),"
                    "('i2', 'drugi', NULL, 'owner-a', 'allegro', 'a', 'r', 0, 'Drugi sklep'),"
                    "('i3', 'obcy', NULL, 'owner-b', 'allegro', 'a', 'r', 0, NULL),"
                    "('i4', 'erli', NULL, 'owner-a', 'erli', 'a', 'r', 0, NULL)");
  auto list = allegro_accounts_list(*database);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->dump(),
            R"({"accounts":[{"integrationId":"i1","allegroId":"i1","login":"sklep","firstName":"Anna","lastName":null,)"
            R"("email":null,"accountName":"sklep"},{"integrationId":"i2","allegroId":"i2","login":"drugi",)"
            R"("firstName":null,"lastName":null,"email":null,"accountName":"Drugi sklep"}]})");
}

}  // namespace
}  // namespace kx
