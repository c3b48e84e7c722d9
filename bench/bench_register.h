// Where the register benchmarks start from: a migrated register in a new
// temporary folder with the owner "owner-a" signed in, and for the
// synchronisation benchmarks one connected account of that owner.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"

namespace kx::bench {

struct FreshRegister {
  std::filesystem::path folder;
  std::shared_ptr<Database> database;  // none when the register did not open
};

struct BenchAccount {
  std::string integration_id;
  std::string login;
  std::string platform;
  std::string access_token;
};

// The folder is named `prefix` and six random characters.
inline FreshRegister fresh_register(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  FreshRegister fresh{mkdtemp(pattern.data()), nullptr};
  auto database = db_open_and_migrate(fresh.folder / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return fresh;
  }
  fresh.database = *database;
  app_settings_set(*fresh.database, "srv_user_id", "owner-a");
  return fresh;
}

inline FreshRegister fresh_register(const std::string& prefix, const BenchAccount& account) {
  FreshRegister fresh = fresh_register(prefix);
  if (!fresh.database) return fresh;
  auto locked = fresh.database->lock();
  auto added = db_execute(locked.connection,
                          "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                          "refresh_token, expires_at) VALUES (?1, ?2, 'owner-a', ?3, ?4, 'r', 99999999999)",
                          account.integration_id, account.login, account.platform, account.access_token);
  if (!added) std::fprintf(stderr, "account not added\n");
  return fresh;
}

}  // namespace kx::bench
