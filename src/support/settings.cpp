/*
 * Builds the settings record in layers: compiled-in addresses first, then overrides from a map of
 * variables. The process route only gathers matching entries of environ into such a map and passes
 * it on, so a map made by a test goes through the same rules. Values are stored as given; no
 * address is parsed and no file is opened here.
 */
#include "support/settings.h"

#include <unistd.h>  // environ

#include <cstdlib>
#include <utility>

namespace kx {

// Fields not assigned here stay empty, or false for the loopback flag, until a variable sets them.
AppSettings AppSettings::defaults() {
  AppSettings settings;
  settings.account_server_url = "https://konto.kartonix.pl";
  settings.allegro_api_url = "https://api.allegro.pl";
  settings.allegro_upload_url = "https://upload.allegro.pl";
  settings.allegro_site_url = "https://allegro.pl";
  settings.erli_api_url = "https://erli.pl/svc/shop-api";
  settings.erli_site_url = "https://erli.pl";
  settings.shipx_api_url = "https://api-shipx-pl.easypack24.net";
  settings.inpost_merchant_api_url = "https://api.inpost-group.com";
  settings.nbp_api_url = "https://api.nbp.pl";
  settings.google_accounts_url = "https://accounts.google.com";
  settings.maker_site_url = "https://kartonix.pl";
  return settings;
}

AppSettings AppSettings::from_environment(const std::map<std::string, std::string>& environment) {
  AppSettings settings = defaults();
  auto take = [&](const char* name, std::string& field) {
    auto found = environment.find(name);
    if (found != environment.end() && !found->second.empty()) field = found->second;
  };
  if (auto found = environment.find("KARTONIX_DATA_DIR"); found != environment.end() && !found->second.empty())
    settings.data_dir = std::filesystem::path(found->second);
  take("KARTONIX_ACCOUNT_SERVER_URL", settings.account_server_url);
  take("KARTONIX_ALLEGRO_API_URL", settings.allegro_api_url);
  take("KARTONIX_ALLEGRO_UPLOAD_URL", settings.allegro_upload_url);
  take("KARTONIX_ALLEGRO_SITE_URL", settings.allegro_site_url);
  take("KARTONIX_ERLI_API_URL", settings.erli_api_url);
  take("KARTONIX_ERLI_SITE_URL", settings.erli_site_url);
  take("KARTONIX_SHIPX_API_URL", settings.shipx_api_url);
  take("KARTONIX_INPOST_MERCHANT_API_URL", settings.inpost_merchant_api_url);
  take("KARTONIX_NBP_API_URL", settings.nbp_api_url);
  take("KARTONIX_GOOGLE_ACCOUNTS_URL", settings.google_accounts_url);
  take("KARTONIX_MAKER_SITE_URL", settings.maker_site_url);
  take("KARTONIX_DEV_SERVER_URL", settings.dev_server_url);
  take("KARTONIX_TEST_PICTURE_ORIGINS", settings.test_picture_origins);
  if (auto found = environment.find("KARTONIX_INTEGRATION_PUBLIC_KEY_FILE");
      found != environment.end() && !found->second.empty())
    settings.integration_public_key_file = std::filesystem::path(found->second);
  take("KARTONIX_UPDATE_MANIFEST_URL", settings.update_manifest_url);
  // The field is an optional, which the string reference of `take` cannot bind to; it stays
  // nullopt unless a non-empty value is given.
  if (auto found = environment.find("KARTONIX_UPDATE_PUBLIC_KEY"); found != environment.end() && !found->second.empty())
    settings.update_public_key = found->second;
  // Exactly "1" turns this on; "true" or an empty value gives false.
  if (auto found = environment.find("KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK"); found != environment.end())
    settings.test_image_fetch_allow_loopback = found->second == "1";
  return settings;
}

AppSettings AppSettings::from_process_environment() {
  std::map<std::string, std::string> environment;
  // The array ends with a null pointer, and environ itself can be null once the environment is
  // cleared.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    if (!text.starts_with("KARTONIX_")) continue;
    // Splits at the first '=', so a value may contain more of them:
    // "KARTONIX_UPDATE_PUBLIC_KEY=abc=" gives "abc=", keeping Base64 padding.
    auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return from_environment(environment);
}

}  // namespace kx
