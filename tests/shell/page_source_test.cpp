// Where the window's page comes from: the embedded assets in a production
// build, the development server (loopback only) in a development build.
#include "shell/page_source.h"

#include <gtest/gtest.h>

#include "shell/app_config.h"
#include "support/settings.h"

namespace kx {
namespace {

TEST(PageSource, AProductionBuildShowsOnlyTheEmbeddedAssets) {
  AppConfig config;
  config.dev_server_url = "http://127.0.0.1:5173/";  // ignored outside development builds
  auto page = page_source_for(config);
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_EQ(page->start_url, "kartonix://localhost/index.html");
  EXPECT_FALSE(page->development_server);
  EXPECT_EQ(page->user_script_pattern(), "kartonix://localhost/*");
  EXPECT_TRUE(page->is_page("kartonix://localhost/index.html"));
  EXPECT_TRUE(page->is_page("kartonix://localhost"));
  EXPECT_FALSE(page->is_page("kartonix://localhost.example.com/"));
  EXPECT_FALSE(page->is_page("http://127.0.0.1:5173/"));
}

TEST(PageSource, ADevelopmentBuildShowsTheDevelopmentServer) {
  AppConfig config;
  config.development = true;
  auto page = page_source_for(config);
  ASSERT_TRUE(page) << page.error().text;
  EXPECT_EQ(page->start_url, "http://127.0.0.1:1420/");
  EXPECT_TRUE(page->development_server);
  EXPECT_EQ(page->user_script_pattern(), "http://127.0.0.1/*");
  EXPECT_TRUE(page->is_page("http://127.0.0.1:1420/index.html?x"));
  // Only that origin gets the channel key: no other port, host or the embedded scheme.
  EXPECT_FALSE(page->is_page("http://127.0.0.1:14200/"));
  EXPECT_FALSE(page->is_page("http://127.0.0.1:142"));
  EXPECT_FALSE(page->is_page("kartonix://localhost/index.html"));
  EXPECT_EQ(embedded_page_source(config).start_url, "kartonix://localhost/index.html");
}

TEST(PageSource, TheDevelopmentAddressIsASettingOnTheLoopbackHost) {
  const std::pair<const char*, const char*> accepted[] = {
      {"http://localhost:5173", "http://localhost:5173/"},
      {"http://[::1]:1420/app/", "http://[::1]:1420/app/"},
      {"http://127.0.0.1/", "http://127.0.0.1/"},
      {"https://localhost:1420/", "https://localhost:1420/"},
  };
  for (const auto& [address, start] : accepted) {
    AppConfig config = build_app_config(AppSettings::from_environment({{"KARTONIX_DEV_SERVER_URL", address}}));
    config.development = true;
    auto page = page_source_for(config);
    ASSERT_TRUE(page) << address << ": " << page.error().text;
    EXPECT_EQ(page->start_url, start);
  }
  // The served page is handed the channel key: nothing off the machine, and
  // nothing that is not an http or https address.
  const char* refused[] = {"http://192.168.1.5:1420/", "http://localhost.example.com/",  "ws://127.0.0.1:1420/",
                           "file:///tmp/index.html",   "http://user:pw@127.0.0.1:1420/", "not an address"};
  for (const char* address : refused) {
    AppConfig config;
    config.development = true;
    config.dev_server_url = address;
    auto page = page_source_for(config);
    ASSERT_FALSE(page) << address;
    EXPECT_TRUE(page.error().text.starts_with(std::string("development server address ") + address))
        << page.error().text;
  }
}

}  // namespace
}  // namespace kx
