// support/settings.h
//
// Every outside base address and the data folder, with production defaults
// compiled in and each overridable by a KARTONIX_* environment variable, so
// tests and the demo point the application at loopback stand-ins. Read once
// at start-up into an immutable record; code takes the record, never getenv.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kx {

inline constexpr const char* kAppIdentifier = "com.halvik.dorvantel2";
// The version this program reports, set when building (the project's version
// in CMakeLists.txt, or KARTONIX_VERSION): defined in a generated source of
// its own, so that a build of another version recompiles one file.
extern const char* const kAppVersion;

struct AppSettings {
  // Empty means: the XDG data folder joined with the application identifier.
  std::optional<std::filesystem::path> data_dir;  // KARTONIX_DATA_DIR
  std::string account_server_url;                 // KARTONIX_ACCOUNT_SERVER_URL
  std::string allegro_api_url;                    // KARTONIX_ALLEGRO_API_URL
  std::string allegro_upload_url;                 // KARTONIX_ALLEGRO_UPLOAD_URL
  std::string allegro_site_url;                   // KARTONIX_ALLEGRO_SITE_URL
  std::string erli_api_url;                       // KARTONIX_ERLI_API_URL
  std::string erli_site_url;                      // KARTONIX_ERLI_SITE_URL
  std::string shipx_api_url;                      // KARTONIX_SHIPX_API_URL
  std::string inpost_merchant_api_url;            // KARTONIX_INPOST_MERCHANT_API_URL
  std::string nbp_api_url;                        // KARTONIX_NBP_API_URL
  std::string google_accounts_url;                // KARTONIX_GOOGLE_ACCOUNTS_URL
  // The maker's page named in the client identification text.
  std::string maker_site_url;  // KARTONIX_MAKER_SITE_URL
  // Test and demo builds only: a PEM file replacing the compiled-in key that
  // checks integration-token bundles (stand-ins sign with their own key).
  std::optional<std::filesystem::path> integration_public_key_file;  // KARTONIX_INTEGRATION_PUBLIC_KEY_FILE
  // The updater's manifest; empty means the account server's "/update/manifest".
  std::string update_manifest_url;  // KARTONIX_UPDATE_MANIFEST_URL
  // Test and demo builds only: the minisign public key (Base64 of the key
  // record) replacing the update key configured at build time.
  std::optional<std::string> update_public_key;  // KARTONIX_UPDATE_PUBLIC_KEY
  // Test and demo builds only: "1" lets the image fetch of offer copies
  // reach loopback addresses, where the stand-ins serve. Every other build
  // refuses loopback whatever this says.
  bool test_image_fetch_allow_loopback = false;  // KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK
  // Test and demo builds only: loopback origins ("http://127.0.0.1:PORT",
  // separated by spaces) whose pictures the page may show, where the
  // stand-ins serve the demo's pictures. Every other build shows pictures of
  // none of them whatever this says.
  std::string test_picture_origins;  // KARTONIX_TEST_PICTURE_ORIGINS

  // Development builds only: the Vite development server whose page the
  // window shows; empty means the configuration's address.
  std::string dev_server_url;  // KARTONIX_DEV_SERVER_URL

  // Production defaults only.
  static AppSettings defaults();
  // Defaults overridden by the given variables (tests pass their own map).
  static AppSettings from_environment(const std::map<std::string, std::string>& environment);
  // Defaults overridden by the process environment.
  static AppSettings from_process_environment();
};

}  // namespace kx
