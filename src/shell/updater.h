// shell/updater.h
//
// The updater plug-in of the window shell. Its manifest (a JSON document at
// the configured address) offers one version per platform:
//   {"version": "1.3.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../kartonix-1.3.0-linux-x86_64.tar.gz",
//                                   "signature": "<Base64 of the .minisig text>"}}}
// (a manifest without "platforms" may carry "url" and "signature" at its
// top). A reply 204, a version not above the running one or no entry for
// this platform mean: nothing to install.
//
// Installing (download_and_install) runs, in this order and stopping at the
// first failure: the key and the signature must be present; the package is
// downloaded into memory with progress events; its minisign signature is
// checked with the configured key; only then is it unpacked and the launcher
// switched (platform/update/package_install.h). Nothing of a package is
// written or run before its signature has verified.
//
// Plug-in commands (see provide_updater_plugins):
//   plugin:updater|check                 -> null or {rid, currentVersion, version, date, body, rawJson}
//   plugin:updater|download_and_install  {onEvent: channel, rid} -> null; events on the channel:
//       {"event":"Started","data":{"contentLength":N}}   (contentLength absent when unknown)
//       {"event":"Progress","data":{"chunkLength":N}}
//       {"event":"Finished"}
//   plugin:resources|close               {rid} releases an update handle
// Failures reply "i18n:err_" + the failure's event with "_" for "." (for
// example "i18n:err_update_signature_invalid"), which the interface's
// dictionary turns into a sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/update/package_install.h"
#include "support/app_error.h"

namespace kx {

class Bridge;
class Runtime;
struct AppContext;
struct AppConfig;

struct UpdaterSettings {
  std::string manifest_url;
  std::string public_key;  // Base64 of a minisign public-key record; empty: every package is refused
  std::string current_version;
  std::string platform;  // the manifest's platform key, e.g. "linux-x86_64"
  // Where versions are installed; asked when installing, since the data
  // folder is known only after the set-up step.
  std::function<std::filesystem::path()> install_root;
  std::size_t max_package_bytes = std::size_t{512} << 20;
};

struct UpdateOffer {
  std::string version;
  std::string date;
  std::string notes;
  std::string url;
  std::string signature;  // empty when the manifest gave none
  nlohmann::json raw;
};

// "linux-" and the processor of this build ("x86_64", "aarch64", ...).
std::string update_platform_key();

// Dotted numbers compared part by part, missing parts as 0; with equal
// numbers a version with a "-" suffix is the lower one. <0, 0 or >0.
int compare_versions(std::string_view left, std::string_view right);

// The plug-in's failure text for an error: "i18n:err_" + event with "_" for ".".
std::string update_failure_text(const AppError& error);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // Reads the manifest; none when nothing newer is offered for this platform.
  [[nodiscard]] Result<std::optional<UpdateOffer>> check() const;

  // Downloads, verifies and installs; `on_event` gets the progress events.
  [[nodiscard]] Result<InstalledUpdate> download_and_install(
      const UpdateOffer& offer, const std::function<void(const nlohmann::json& event)>& on_event) const;

  // Update handles, released by plugin:resources|close.
  std::uint32_t keep(UpdateOffer offer);
  std::optional<UpdateOffer> find(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, UpdateOffer> handles_;
  std::uint32_t next_rid_ = 1;
};

// The settings of this process: the configuration's endpoint (or
// KARTONIX_UPDATE_MANIFEST_URL), the update key, the data folder's "app".
UpdaterSettings updater_settings_for(const AppConfig& config, const AppContext& context);

// Provides the updater's plug-in commands and the resources plug-in's close.
// Network work runs on the runtime's blocking pool; `updater` and `runtime`
// outlive the bridge.
void provide_updater_plugins(Bridge& bridge, Updater& updater, Runtime& runtime);

// The program of the update installed by this process, for the process
// plug-in's restart; none when nothing was installed.
std::optional<std::filesystem::path> installed_update_program();

}  // namespace kx
