#include "platform/folders.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

struct DataDirCase {
  const char* name;
  std::optional<std::string> kartonix_data_dir;
  FolderEnvironment environment;
  std::optional<std::string> expected;  // nullopt: resolving fails
};

TEST(Folders, DataDirFollowsSettingsThenXdgThenHome) {
  const std::string app = "/com.halvik.dorvantel2";
  const DataDirCase cases[] = {
      {"XDG variable", std::nullopt, {"/xdg/data", std::nullopt, std::nullopt, "/home/u"}, "/xdg/data" + app},
      {"home fallback", std::nullopt, {std::nullopt, std::nullopt, std::nullopt, "/home/u"},
       "/home/u/.local/share" + app},
      // The XDG rules ignore an empty or relative value.
      {"empty XDG", std::nullopt, {"", std::nullopt, std::nullopt, "/home/u"}, "/home/u/.local/share" + app},
      {"relative XDG", std::nullopt, {"rel/data", std::nullopt, std::nullopt, "/home/u"},
       "/home/u/.local/share" + app},
      // KARTONIX_DATA_DIR names the folder itself, not its parent.
      {"setting wins", "/tmp/kx-data", {"/xdg/data", std::nullopt, std::nullopt, "/home/u"}, "/tmp/kx-data"},
      {"setting without home", "/tmp/kx-data", {}, "/tmp/kx-data"},
      {"nothing known", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    AppSettings settings = AppSettings::defaults();
    if (c.kartonix_data_dir) settings.data_dir = *c.kartonix_data_dir;
    auto resolved = resolve_data_dir(settings, c.environment);
    if (c.expected) {
      ASSERT_TRUE(resolved) << c.name;
      EXPECT_EQ(resolved->string(), *c.expected) << c.name;
    } else {
      ASSERT_FALSE(resolved) << c.name;
      EXPECT_EQ(resolved.error().event, kDataDirUnresolvedEvent) << c.name;
    }
  }
}

TEST(Folders, ConfigAndCacheFollowTheirOwnVariables) {
  FolderEnvironment environment{std::nullopt, "/xdg/config", std::nullopt, "/home/u"};
  auto folders = resolve_app_folders(AppSettings::from_environment({{"KARTONIX_DATA_DIR", "/d"}}), environment);
  ASSERT_TRUE(folders);
  EXPECT_EQ(folders->data, "/d");
  EXPECT_EQ(folders->config, "/xdg/config/com.halvik.dorvantel2");
  EXPECT_EQ(folders->cache, "/home/u/.cache/com.halvik.dorvantel2");
  EXPECT_FALSE(resolve_cache_dir(FolderEnvironment{}));
}

}  // namespace
}  // namespace kx
